#pragma once
// A fresh folder under the system's temporary folder for one test (or one
// suite), removed with everything in it when the object goes.
#include <filesystem>
#include <string>

namespace vk::testing {

class TempDir {
 public:
  // Makes "<tmp>/<prefix>-XXXXXX"; aborts the test program if it cannot,
  // since no test can run without its folder.
  explicit TempDir(const std::string& prefix = "vk");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string string() const { return path_.string(); }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace vk::testing
