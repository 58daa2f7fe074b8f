#!/usr/bin/env bash
# Runs a command in a private mount namespace where the system's CA bundle also holds a
# test CA made here, so the web view (GnuTLS) and the recognition client (libcurl) trust
# loopback stand-ins under the real host names, with no hook in the program. Outside the
# namespace the machine is untouched. The CA's folder is exported as PENDRAKE_TEST_CA_DIR
# (ca.pem, ca.key) for tests/e2e/standin.mjs, and removed when the command ends.
set -u
bundle=/etc/ssl/certs/ca-certificates.crt
if [ -z "${PENDRAKE_IN_CA_NAMESPACE:-}" ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "with-test-ca: needs root for a private mount namespace (or run it under unshare -r)" >&2
    exit 1
  fi
  ca_dir=$(mktemp -d)
  trap 'rm -rf "$ca_dir"' EXIT
  if ! openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout "$ca_dir/ca.key" -out "$ca_dir/ca.pem" -days 2 -subj "/CN=Pendrake Stand-in CA" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
    >/dev/null 2>&1; then
    echo "with-test-ca: openssl could not make the test CA" >&2; exit 1
  fi
  # The echo keeps the last system certificate and ours apart if the file lacks a final newline.
  { cat "$bundle"; echo; cat "$ca_dir/ca.pem"; } >"$ca_dir/bundle.crt"
  chmod 644 "$ca_dir/bundle.crt"
  PENDRAKE_IN_CA_NAMESPACE=1 PENDRAKE_TEST_CA_DIR="$ca_dir" \
    unshare -m --propagation private "$0" "$@"
  exit $?
fi
if ! mount --bind "$PENDRAKE_TEST_CA_DIR/bundle.crt" "$bundle"; then
  echo "with-test-ca: could not mount the test bundle over $bundle" >&2; exit 1
fi
unset PENDRAKE_IN_CA_NAMESPACE
exec "$@"
