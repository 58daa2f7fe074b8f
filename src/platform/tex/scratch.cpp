#include "platform/tex/scratch.hpp"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/tex/texts.hpp"

namespace pendrake::tex {

bool is_memory_filesystem(const std::filesystem::path& dir) {
  struct statfs info {};
  if (::statfs(dir.c_str(), &info) != 0) return false;
  return info.f_type == TMPFS_MAGIC || info.f_type == RAMFS_MAGIC;
}

bool is_plain_path(std::string_view path) {
  for (const char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '.' || c == '_' || c == '-' || c == '+';
    if (!plain) return false;
  }
  return true;
}

Result<ScratchFolder> ScratchFolder::create() {
  std::vector<std::filesystem::path> bases;
  if (const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
      runtime_dir != nullptr && runtime_dir[0] == '/') {
    bases.emplace_back(runtime_dir);
  }
  bases.emplace_back("/dev/shm");
  return create_in(bases);
}

Result<ScratchFolder> ScratchFolder::create_in(const std::vector<std::filesystem::path>& bases) {
  for (const auto& base : bases) {
    if (!is_plain_path(base.string()) || !is_memory_filesystem(base)) continue;
    std::string templ = (base / "pendrake-run-XXXXXX").string();
    // mkdtemp creates the folder with mode 0700.
    if (::mkdtemp(templ.data()) != nullptr) return ScratchFolder(std::filesystem::path(templ));
  }
  return err(texts::no_memory_folder());
}

ScratchFolder::ScratchFolder(ScratchFolder&& other) noexcept
    : m_path(std::exchange(other.m_path, std::nullopt)) {}

ScratchFolder& ScratchFolder::operator=(ScratchFolder&& other) noexcept {
  if (this != &other) {
    remove();
    m_path = std::exchange(other.m_path, std::nullopt);
  }
  return *this;
}

ScratchFolder::~ScratchFolder() { remove(); }

void ScratchFolder::remove() noexcept {
  if (!m_path) return;
  std::error_code ignored;
  std::filesystem::remove_all(*m_path, ignored);
  m_path.reset();
}

}  // namespace pendrake::tex
