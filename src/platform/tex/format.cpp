/*
 * Makes sure a cached "latex" format file exists for a bundle, named after the bundle's digest.
 * When it is missing, xetex runs in ini mode under the safe environment, inside a private build
 * folder beside the cache, and the result is renamed into place. The BuildFolder destructor
 * removes that folder and anything the run left in it on every way out. Each failure is reported
 * to the sink and also returned, wrapped under the common format-failure text.
 */
#include "platform/tex/format.hpp"

#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/tex/environment.hpp"
#include "platform/tex/live_runs.hpp"
#include "platform/tex/process.hpp"
#include "platform/tex/texts.hpp"

namespace pendrake::tex {
namespace {

// A build folder next to the formats, so the final rename stays on one file system.
class BuildFolder {
 public:
  // When make_owned_folder fails (for example once end_all_runs has run), the path stays empty,
  // and ensure_format checks for that.
  explicit BuildFolder(const std::filesystem::path& formats) {
    if (auto made = make_owned_folder(formats, kBuildFolderPrefix)) m_path = std::move(*made);
  }
  BuildFolder(const BuildFolder&) = delete;
  BuildFolder& operator=(const BuildFolder&) = delete;
  ~BuildFolder() {
    if (!m_path.empty()) remove_owned_folder(m_path);
  }
  [[nodiscard]] const std::filesystem::path& path() const noexcept { return m_path; }

 private:
  std::filesystem::path m_path;
};

// Nests the specific cause under the general format-failure message.
EngineError format_error(std::string cause) {
  return EngineError(texts::format_failed(), EngineError(std::move(cause)));
}

}  // namespace

std::size_t remove_abandoned_build_folders(const std::filesystem::path& formats) {
  return remove_abandoned_folders(formats, kBuildFolderPrefix);
}

Result<std::filesystem::path, EngineError> ensure_format(const Bundle& bundle,
                                                         const std::filesystem::path& formats,
                                                         StatusSink& sink) {
  // A digest "ab12" gives "<formats>/latex-ab12.fmt".
  const auto target = formats / ("latex-" + bundle.digest + ".fmt");
  std::error_code ec;
  // An empty file counts as missing and is built again.
  if (std::filesystem::is_regular_file(target, ec) && std::filesystem::file_size(target, ec) > 0) {
    return target;
  }

  sink.report(MessageKind::note, texts::generating_format(), nullptr);
  const BuildFolder build(formats);
  if (build.path().empty()) {
    auto error = format_error(texts::cache_not_creatable(formats.string(), "mkdtemp failed"));
    sink.report_error(error);
    return Err{std::move(error)};
  }
  // -jobname=xelatex names the output xelatex.fmt, the name the rename below expects, and
  // -output-directory keeps that file inside the build folder.
  ProcessSpec spec{bundle.xetex,
                   {"-ini", "-etex", "-interaction=batchmode", "-halt-on-error", "-no-shell-escape",
                    "-jobname=xelatex", "-progname=xelatex",
                    "-output-directory=" + build.path().string(), bundle.latex_ini.string()},
                   build.path(),
                   safe_environment()};
  auto output = run_process(spec);
  // Either the process could not be started, and its error text is used, or it ran and failed, and
  // its exit code or signal is described.
  if (!output || !output->succeeded()) {
    auto error = format_error(
        output ? texts::exit_description("xetex -ini", output->exit_code, output->signal)
               : output.error());
    sink.report_error(error);
    return Err{std::move(error)};
  }
  // If another caller has put the target in place meanwhile, the rename replaces it with this
  // complete file.
  std::filesystem::rename(build.path() / "xelatex.fmt", target, ec);
  if (ec) {
    auto error = format_error(texts::cache_not_creatable(formats.string(), ec.message()));
    sink.report_error(error);
    return Err{std::move(error)};
  }
  return target;
}

}  // namespace pendrake::tex
