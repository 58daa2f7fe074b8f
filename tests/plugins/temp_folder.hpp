// A throw-away folder for one test, removed with everything in it.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace pendrake::test {

class TempFolder {
 public:
  // mkdtemp replaces XXXXXX in place within pattern's buffer and creates the folder with mode
  // 0700. Without a folder no test can run, so failure aborts.
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pendrake-fs-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    m_path = pattern;
    // Other users (the unprivileged child of the permission tests) must reach inside.
    ::chmod(m_path.c_str(), 0755);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  // Folders are first made 0755 again so that a test which removed permissions cannot stop
  // remove_all. Symlinks are skipped so that chmod never follows a link outside the folder. All
  // errors are ignored.
  ~TempFolder() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_path, ignored)) {
      if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
        ::chmod(entry.path().c_str(), 0755);
      }
    }
    std::filesystem::remove_all(m_path, ignored);
  }

  [[nodiscard]] const std::string& path() const { return m_path; }
  [[nodiscard]] std::string operator/(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

inline void write_text(const std::string& path, const std::string& text) {
  // Binary mode writes the bytes exactly, with no newline translation.
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace pendrake::test
