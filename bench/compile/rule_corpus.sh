#!/usr/bin/env bash
# The standard rerun decision against the reference rule on the example documents that
# TeX Live's documentation packages ship: installs those packages if missing, copies one
# document per TeX package (with its folder) into OUT/corpus, compiles each under both rules
# with bench_rule_equality (JOBS at a time) and prints the counts. With --edits it also
# runs the edit sequences on the first EDITS (40) documents that both rules built alike and
# that have no bibliography of their own.
#
#   bench/compile/rule_corpus.sh BUILD_DIR OUT [--edits] [--max N] [--nth K]
#
# --nth K takes each package's K-th document (in path order) instead of its first, for a
# corpus of other documents in OUT.
set -euo pipefail
build=$(cd "$1" && pwd)
out=$2
shift 2
edits=0
max=100000
nth=1
while [[ $# -gt 0 ]]; do
  case $1 in
    --edits) edits=1 ;;
    --max) max=$2; shift ;;
    --nth) nth=$2; shift ;;
  esac
  shift
done
tool="$build/bench/compile/bench_rule_equality"
[[ -x $tool ]] || { echo "build $tool first (a -DPENDRAKE_TEST_BUILD=ON build)" >&2; exit 2; }
jobs=${JOBS:-4}

packages=(texlive-latex-base-doc texlive-latex-recommended-doc texlive-latex-extra-doc
          texlive-pictures-doc texlive-science-doc texlive-publishers-doc)
missing=()
for p in "${packages[@]}"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
if [[ ${#missing[@]} -gt 0 ]]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

docs=/usr/share/texlive/texmf-dist/doc
mkdir -p "$out/corpus"
list="$out/documents.txt"
: >"$list"
# Complete LaTeX documents of modest size, one per TeX package, in a fixed order.
find -L "$docs" -name '*.tex' -size -100k -print0 | sort -z |
  xargs -0 grep -l --null '\\documentclass' | xargs -0 grep -l 'begin{document}' |
  awk -F/ -v max="$max" -v nth="$nth" '{ key = $7 "/" $8
    if (++seen[key] == nth && n < max) { n++; print } }' |
  while read -r tex; do
    dir=$(dirname "$tex")
    # A folder of a few documents, not a whole manual's tree.
    [[ $(du -sm "$dir" | cut -f1) -le 50 ]] || continue
    name=$(echo "${tex#"$docs"/}" | tr '/' '_')
    name=${name%.tex}
    copy="$out/corpus/$name"
    if [[ ! -d $copy ]]; then
      mkdir -p "$copy"
      cp -rL "$dir"/. "$copy"/ 2>/dev/null || true
    fi
    echo "$copy/$(basename "$tex")" >>"$list"
  done
echo "# $(wc -l <"$list") documents in $out/corpus"

# The format is built once, before the parallel runs.
[[ -s $out/results.tsv ]] || "$tool" "$(head -n1 "$list")" >/dev/null || true
results="$out/results.tsv"
# A finished run is kept: delete results.tsv to compile again.
if [[ ! -s $results ]]; then
  tr '\n' '\0' <"$list" | xargs -0 -P "$jobs" -n 4 "$tool" --time-limit 180 | grep -v '^#' >"$results.part" || true
  mv "$results.part" "$results"
fi
summarise() {
  awk -F'\t' '{ n++; c[$1]++; if ($1 == "equal" || $1 == "DIFFERENT" || $1 == "unstable") { s += $2; r += $3; ts += $4; tr += $5 } }
    END { printf "tried %d, built by both %d, equal %d, different %d, unstable %d,",
            n, c["equal"] + c["DIFFERENT"] + c["unstable"], c["equal"], c["DIFFERENT"], c["unstable"]
          printf " built by one rule only %d;", c["ONE-BUILT"]
          printf " TeX passes %d standard, %d reference; seconds %.0f standard, %.0f reference\n",
            s, r, ts, tr }' "$1"
  grep -E '^(DIFFERENT|unstable|ONE-BUILT)' "$1" || true
}
summarise "$results"

if [[ $edits -eq 1 ]]; then
  edited="$out/edits.tsv"
  awk -F'\t' '$1 == "equal" { print $6 }' "$results" |
    while read -r tex; do
      grep -qE 'bibliograph|biblatex|addbibresource' "$tex" || echo "$tex"
    done | head -n "${EDITS:-40}" | tr '\n' '\0' |
    xargs -0 -P "$jobs" -n 2 "$tool" --edits --time-limit 180 | grep -v '^#' >"$edited" || true
  summarise "$edited"
fi
