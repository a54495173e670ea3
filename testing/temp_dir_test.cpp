/*
 * Checks that two TempDirs get distinct, empty folders named with the prefix. Also checks that a
 * nested tree inside one is gone after its scope ends.
 */
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vk::testing {
namespace {

namespace fs = std::filesystem;

TEST(TempDir, EachIsFreshAndGoesWithItsContent) {
  fs::path kept;
  {
    TempDir a("vk_tempdir"), b("vk_tempdir");
    ASSERT_TRUE(fs::is_directory(a.path()));
    EXPECT_NE(a.path(), b.path());
    EXPECT_TRUE(fs::is_empty(a.path()));
    // rfind from position 0 tests whether the name starts with the prefix.
    EXPECT_EQ(a.path().filename().string().rfind("vk_tempdir-", 0), 0u) << a.path();
    fs::create_directories(a / "res" / "sub");
    std::ofstream(a / "res" / "sub" / "x.txt") << "x";
    kept = a.path();
  }
  EXPECT_FALSE(fs::exists(kept));
}

}  // namespace
}  // namespace vk::testing
