// The image file read straight into base64: the limit, and pieces that join up exactly.
#include "ocr/image_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <random>
#include <thread>

#include "base/text.hpp"
#include "pki.hpp"

namespace pendrake::test {
namespace {

using pendrake_lib::ocr::base64_length;
using pendrake_lib::ocr::ImageError;
using pendrake_lib::ocr::ImageFile;

std::string random_bytes(std::size_t size) {
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (auto& b : bytes) b = static_cast<char>(random());
  return bytes;
}

void write_file(const std::string& path, const std::string& bytes,
                std::ios::openmode mode = std::ios::trunc) {
  std::ofstream(path, std::ios::binary | mode) << bytes;
}

pendrake::Result<std::string, ImageError> encoded(const std::string& path, std::uint64_t limit) {
  auto image = ImageFile::open(path, limit);
  if (!image) return pendrake::Err{image.error()};
  std::string out = "head:";
  if (auto read = image->append_base64(out); !read) return pendrake::Err{read.error()};
  return out;
}

// Sizes around the piece length and its multiples of three, where a piece joined up wrongly
// would put "=" fill in the middle or lose a byte.
TEST(ImageFile, EncodesLikeTheWholeFileAtOnce) {
  const TempDir dir;
  for (const std::size_t size : {0u, 1u, 2u, 3u, 49151u, 49152u, 49153u, 98305u, 1000001u}) {
    const std::string bytes = random_bytes(size);
    write_file(dir.file("image.png"), bytes);
    const auto got = encoded(dir.file("image.png"), pendrake_lib::ocr::kImageLimit);
    ASSERT_TRUE(got) << size;
    EXPECT_EQ(*got, "head:" + pendrake::text::base64_encode(bytes)) << size;
    EXPECT_EQ(got->size() - 5, base64_length(size)) << size;
  }
}

TEST(ImageFile, ShortReadsFromAPipeJoinUpToo) {
  const TempDir dir;
  const std::string fifo = dir.file("image.png");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string bytes = random_bytes(100'003);
  std::thread writer([&] {
    std::ofstream out(fifo, std::ios::binary);
    for (std::size_t at = 0; at < bytes.size(); at += 7) {
      out << bytes.substr(at, 7) << std::flush;
    }
  });
  const auto got = encoded(fifo, 1 << 20);
  writer.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "head:" + pendrake::text::base64_encode(bytes));
}

TEST(ImageFile, TheLimit) {
  const TempDir dir;
  const std::string path = dir.file("image.png");
  write_file(path, std::string(10, 'x'));
  EXPECT_TRUE(encoded(path, 10));
  // Refused when opened, from its size alone.
  const auto opened = ImageFile::open(path, 9);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, ImageError::Kind::too_large);
  EXPECT_EQ(opened.error().size, 10u);

  // A file that grows past the limit after it was opened.
  auto growing = ImageFile::open(path, 15);
  ASSERT_TRUE(growing);
  write_file(path, std::string(20, 'y'), std::ios::app);
  std::string out;
  const auto read = growing->append_base64(out);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, ImageError::Kind::too_large);
  EXPECT_EQ(read.error().size, 30u);

  // A device has no size to check: reading stops just past the limit.
  const auto endless = encoded("/dev/zero", 1000);
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error().kind, ImageError::Kind::too_large);
  EXPECT_EQ(endless.error().size, 0u);
}

TEST(ImageFile, SystemErrors) {
  const TempDir dir;
  const struct {
    std::string path;
    int error_number;
  } cases[] = {
      {dir.file("missing.png"), ENOENT},
      {dir.path(), EISDIR},
      {std::string("/etc\0/passwd", 12), EINVAL},
  };
  for (const auto& c : cases) {
    const auto got = encoded(c.path, 1000);
    ASSERT_FALSE(got) << c.path;
    EXPECT_EQ(got.error().kind, ImageError::Kind::os) << c.path;
    EXPECT_EQ(got.error().error_number, c.error_number) << c.path;
  }
}

}  // namespace
}  // namespace pendrake::test
