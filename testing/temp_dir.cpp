/*
 * Makes a uniquely named folder with mkdtemp, aborting on failure. Removes it recursively on
 * destruction.
 */
#include "testing/temp_dir.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace vk::testing {

TempDir::TempDir(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp rewrites the XXXXXX in pattern itself.
  if (!mkdtemp(pattern.data())) {
    std::perror(("mkdtemp " + pattern).c_str());
    std::abort();
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Uses the error_code overload, so the destructor never throws.
  std::filesystem::remove_all(path_, ec);
}

}  // namespace vk::testing
