#include "platform/shell/plugins/fs_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "base/fd.hpp"
#include "base/file.hpp"
#include "base/text.hpp"
#include "platform/shell/percent.hpp"
#include "platform/shell/plugins/fs_scope.hpp"
#include "platform/shell/plugins/texts.hpp"

namespace pendrake::shell {
namespace {

// Removes a temporary file unless it was renamed into place.
class TempFile {
 public:
  explicit TempFile(std::string path) : m_path(std::move(path)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (!m_kept) ::unlink(m_path.c_str());
  }
  [[nodiscard]] const std::string& path() const { return m_path; }
  void keep() { m_kept = true; }

 private:
  std::string m_path;
  bool m_kept = false;
};

using Step = file::Error::Step;

file::Error failure(Step step, int error_number) { return {step, error_number}; }

// The process's umask, read without changing it (umask(2) can only read by setting).
mode_t current_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
  }
  return 022;
}

// The file a path finally names, following symlinks (a dangling link names the file that
// writing through it would create). Errno on a loop.
Result<std::string, int> final_target(std::string path) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const auto length = ::readlink(path.c_str(), link.data(), link.size());
    if (length < 0) return Err<int>{errno};
    link.resize(static_cast<std::size_t>(length));
    if (link.empty()) return Err<int>{ENOENT};
    if (link.front() != '/') link = std::string(file::parent_folder(path)) + "/" + link;
    const auto canonical = canonical_scope_path(link);
    if (!canonical) return Err<int>{ENOENT};
    path = *canonical;
  }
  return Err<int>{ELOOP};
}

Status<file::Error> write_in_place(const std::string& path, std::span<const std::uint8_t> bytes) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.valid()) return Err{failure(Step::open, errno)};
  if (const int e = write_all(fd.get(), std::as_bytes(bytes)); e != 0)
    return Err{failure(Step::write, e)};
  if (const int e = fd.close_checked(); e != 0) return Err{failure(Step::write, e)};
  return Unit{};
}

// The work of replace_file_contents, its failures still as steps and errno values.
Status<file::Error> replace(const std::string& path, std::span<const std::uint8_t> bytes) {
  const auto target = final_target(path);
  if (!target) return Err{failure(Step::open, target.error())};

  struct stat st {};
  const bool exists = ::stat(target->c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return Err{failure(Step::open, EISDIR)};
  if (exists && !S_ISREG(st.st_mode)) return write_in_place(*target, bytes);
  if (exists) {
    // Replacing by rename needs only the folder's permission: refuse a file that could not
    // be written in place, as a plain write would.
    const Fd probe(::open(target->c_str(), O_WRONLY | O_CLOEXEC));
    if (!probe.valid()) return Err{failure(Step::open, errno)};
  }

  const std::string folder(file::parent_folder(*target));
  std::string temp_name = (folder == "/" ? std::string() : folder) + "/.pendrake-save-XXXXXX";
  Fd fd(::mkostemp(temp_name.data(), O_CLOEXEC));
  if (!fd.valid()) return Err{failure(Step::open, errno)};
  TempFile temp(temp_name);

  if (exists) {
    if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
      // Only possible with the rights to do so; otherwise the new file is ours.
      (void)::fchown(fd.get(), st.st_uid, st.st_gid);
    }
    (void)::fchmod(fd.get(), st.st_mode & 07777);
  } else {
    (void)::fchmod(fd.get(), 0666 & ~current_umask());
  }

  if (const int e = write_all(fd.get(), std::as_bytes(bytes)); e != 0)
    return Err{failure(Step::write, e)};
  if (::fsync(fd.get()) != 0) return Err{failure(Step::write, errno)};
  if (const int e = fd.close_checked(); e != 0) return Err{failure(Step::write, e)};
  if (::rename(temp.path().c_str(), target->c_str()) != 0) {
    return Err{failure(Step::write, errno)};
  }
  temp.keep();
  // Make the rename itself durable; a failure here no longer risks the content.
  const Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) (void)::fsync(dir.get());
  return Unit{};
}

}  // namespace

Result<std::string> percent_decode_path(std::string_view encoded) {
  auto result = percent_decode_strict(encoded);
  if (!result) return err(texts::invalid_path_header(result.error()));
  const std::string& decoded = *result;
  if (decoded.find('\0') != std::string::npos) return err(texts::nul_in_path());
  if (!pendrake::text::is_valid_utf8(decoded)) return err(texts::non_utf8_path_header());
  return result;
}

std::string FileError::text() const {
  return texts::file_failed(cause.step, shown, file::os_error_text(cause.error_number));
}

Result<std::vector<std::uint8_t>, FileError> read_whole_file(const std::string& path,
                                                             std::string_view shown) {
  auto bytes = file::read_whole<std::vector<std::uint8_t>>(path);
  if (!bytes) return Err{FileError{bytes.error(), std::string(shown)}};
  return std::move(*bytes);
}

Status<FileError> replace_file_contents(const std::string& path, std::string_view shown,
                                        std::span<const std::uint8_t> bytes) {
  auto replaced = replace(path, bytes);
  if (!replaced) return Err{FileError{replaced.error(), std::string(shown)}};
  return Unit{};
}

}  // namespace pendrake::shell
