/*
 * Finds the TeX programs, probes xetex and the LaTeX sources, and derives a digest and a cache
 * folder. default_bundle locates xetex, xdvipdfmx and bibtex, then asks probe for the version line
 * and the paths of latex.ltx and xelatex.ini. probe caches its answer for the process, keyed by
 * the xetex path and stamp. The version line and the modification time and size of the three files
 * are hashed into a 16-digit hex digest, so a change to any of them gives a new one.
 * format_cache_path creates "formats" under cache_folder.
 */
#include "platform/tex/bundle.hpp"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <sstream>
#include <system_error>

#include "platform/tex/process.hpp"
#include "platform/tex/texts.hpp"

namespace pendrake::tex {
namespace {

// Equality is defaulted, so both time and size must match.
struct FileStamp {
  std::int64_t mtime_ns = 0;
  std::int64_t size = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

std::optional<FileStamp> stamp_of(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  // stat follows symlinks. Example: tv_sec 2 and tv_nsec 5 give 2000000005.
  return FileStamp{info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec, info.st_size};
}

// What asking xetex and kpsewhich costs a few subprocesses; the answer stays valid as
// long as the xetex binary is the same file.
struct Probe {
  std::filesystem::path xetex;
  FileStamp xetex_stamp;
  std::string version_line;
  std::filesystem::path latex_ltx;
  std::filesystem::path latex_ini;
};

// probe holds this lock while it runs its subprocesses, so concurrent callers wait and then share
// one result.
std::mutex g_probe_mutex;
std::optional<Probe> g_probe;  // guarded by g_probe_mutex

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

Result<Probe, EngineError> probe(const std::filesystem::path& xetex, const FileStamp& stamp) {
  const std::lock_guard lock(g_probe_mutex);
  // A hit needs the same path and the same stamp, so a replaced binary is probed again.
  if (g_probe && g_probe->xetex == xetex && g_probe->xetex_stamp == stamp) return *g_probe;

  auto version = run_process({xetex, {"--version"}, {}, {}});
  // Fails when xetex can't be started or does not succeed.
  if (!version || !version->succeeded()) {
    return Err{EngineError(texts::engine_unusable(xetex.string()))};
  }
  const auto kpsewhich = find_program("kpsewhich");
  if (kpsewhich.empty()) return Err{EngineError(texts::missing_program("kpsewhich"))};
  auto found = run_process({kpsewhich, {"-progname=xelatex", "latex.ltx", "xelatex.ini"}, {}, {}});
  // Only a failure to start is caught here. A run that found nothing is caught by the empty-line
  // checks below.
  if (!found) return Err{EngineError(texts::missing_latex())};
  std::istringstream lines(found->out);
  std::string ltx;
  std::string ini;
  // The first two output lines are taken, in argument order, as latex.ltx and xelatex.ini. Both
  // must name existing regular files.
  std::getline(lines, ltx);
  std::getline(lines, ini);
  if (ltx.empty() || ini.empty() || !stamp_of(ltx) || !stamp_of(ini)) {
    return Err{EngineError(texts::missing_latex())};
  }
  // Only a successful probe is stored, so a failure is retried on the next call.
  g_probe = Probe{xetex, stamp, first_line(version->out), ltx, ini};
  return *g_probe;
}

// Mixes each byte by xor and multiply. The 0xff mixed after each field ends it, so the fields
// "ab","c" and "a","bc" hash differently.
void mix(std::uint64_t& hash, std::string_view bytes) {
  for (const unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  hash ^= 0xff;
  hash *= 1099511628211ULL;
}

void mix(std::uint64_t& hash, const FileStamp& stamp) {
  // Numbers are mixed as their decimal text.
  mix(hash, std::to_string(stamp.mtime_ns));
  mix(hash, std::to_string(stamp.size));
}

std::optional<std::filesystem::path> absolute_variable(const char* name) {
  const char* value = std::getenv(name);
  // An unset or empty variable gives nullopt. Any other value, relative too, is returned, and
  // callers check it where that matters.
  if (value == nullptr || value[0] == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

}  // namespace

Result<Bundle, EngineError> Config::default_bundle(bool /*only_cached*/) const {
  Bundle bundle;
  for (const auto& [name, slot] :
       {std::pair{"xetex", &bundle.xetex}, std::pair{"xdvipdfmx", &bundle.xdvipdfmx},
        std::pair{"bibtex", &bundle.bibtex}}) {
    *slot = find_program(name);
    // The first program not found stops the search, and the error names it.
    if (slot->empty()) return Err{EngineError(texts::missing_program(name))};
  }
  const auto xetex_stamp = stamp_of(bundle.xetex);
  if (!xetex_stamp) return Err{EngineError(texts::missing_program("xetex"))};
  auto found = probe(bundle.xetex, *xetex_stamp);
  if (!found) return Err{std::move(found).error()};

  // Stamps are read afresh even when the probe came from the cache, so the digest follows the
  // LaTeX files' current state.
  const auto ltx_stamp = stamp_of(found->latex_ltx);
  const auto ini_stamp = stamp_of(found->latex_ini);
  if (!ltx_stamp || !ini_stamp) return Err{EngineError(texts::missing_latex())};
  bundle.latex_ini = found->latex_ini;

  std::uint64_t hash = 14695981039346656037ULL;
  mix(hash, found->version_line);
  mix(hash, *xetex_stamp);
  mix(hash, *ltx_stamp);
  mix(hash, *ini_stamp);
  // Holds 16 zero-padded hex digits and the terminating NUL.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  bundle.digest = hex;
  return bundle;
}

Result<std::filesystem::path, EngineError> cache_folder() {
  // Unlike the XDG value, a relative value of this variable is made absolute against the current
  // folder.
  if (auto own = absolute_variable(kCacheDirVariable)) return std::filesystem::absolute(*own);
  // The XDG rules ignore a relative value.
  if (auto xdg = absolute_variable("XDG_CACHE_HOME"); xdg && xdg->is_absolute()) {
    return *xdg / "pendrake";
  }
  // Without a usable XDG_CACHE_HOME, HOME gives "~/.cache/pendrake".
  if (auto home = absolute_variable("HOME"); home && home->is_absolute()) {
    return *home / ".cache" / "pendrake";
  }
  return Err{EngineError(texts::no_cache_folder())};
}

Result<std::filesystem::path, EngineError> Config::format_cache_path() const {
  auto base = cache_folder();
  if (!base) return base;
  const auto formats = *base / "formats";
  std::error_code ec;
  // create_directories succeeds when the folder already exists. is_directory then catches a
  // non-folder in the way, and the error code's message goes into the text.
  std::filesystem::create_directories(formats, ec);
  if (ec || !std::filesystem::is_directory(formats, ec)) {
    return Err{EngineError(texts::cache_not_creatable(formats.string(), ec.message()))};
  }
  return formats;
}

}  // namespace pendrake::tex
