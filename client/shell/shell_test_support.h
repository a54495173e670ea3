// A data root of its own for each test: ".\res" is made below it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/paths.h"

namespace vk::shell::testing {

class DataRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name make the directory distinct for each test and each process,
    // and remove_all clears anything an earlier run left behind.
    root_ = std::filesystem::temp_directory_path() /
            ("vk_shell_" + std::to_string(getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "res");
    // Points the platform's data root at this directory, so ".\res\..." paths in the code under
    // test resolve below it.
    SetDataRoot(root_.string());
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::filesystem::path Host(const std::string& relative) const { return root_ / relative; }
  void Write(const std::string& relative, const std::string& bytes) const {
    std::filesystem::create_directories(Host(relative).parent_path());
    // Binary and truncating, so "\r\n" line ends are written byte for byte and any earlier
    // contents are replaced.
    std::ofstream out(Host(relative), std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  std::string Read(const std::string& relative) const {
    std::ifstream in(Host(relative), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  bool Exists(const std::string& relative) const { return std::filesystem::exists(Host(relative)); }

  std::filesystem::path root_;
};

// Bytes with texts placed at given offsets, the rest zero.
class ByteImage {
 public:
  explicit ByteImage(size_t size) : bytes_(size, '\0') {}
  ByteImage& Text(size_t at, const std::string& text) {
    // replace keeps the size when the text fits, extends the string when the text runs past the
    // end, and throws when at is beyond the size.
    bytes_.replace(at, text.size(), text);
    return *this;
  }
  ByteImage& U32(size_t at, uint32_t v) {
    // Little-endian, with the low byte at at: for example, 0x11223344 writes 44 33 22 11. at + 4
    // must be within the size.
    for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<char>(v >> (8 * i));
    return *this;
  }
  ByteImage& U16(size_t at, uint16_t v) {
    bytes_[at] = static_cast<char>(v);
    bytes_[at + 1] = static_cast<char>(v >> 8);
    return *this;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

}  // namespace vk::shell::testing
