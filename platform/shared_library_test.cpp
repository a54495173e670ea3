/*
 * Exercises SharedLibrary against a missing path and the system math library. Failures must carry
 * the path or symbol name, a found function must be callable, and a move must leave the source
 * closed.
 */
#include "platform/shared_library.h"

#include <gtest/gtest.h>

#include <utility>

namespace vk {
namespace {

TEST(SharedLibrary, LoadsFindsAndReportsWhatFails) {
  std::string error;
  SharedLibrary missing;
  EXPECT_FALSE(missing.Open("/nonexistent/libNothing.so", error));
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_NE(error.find("libNothing.so"), std::string::npos) << error;
  error.clear();
  // Asking an unopened object for a symbol fails with a message instead of reaching the loader.
  EXPECT_EQ(missing.Symbol("cos", error), nullptr);
  EXPECT_FALSE(error.empty());

  SharedLibrary libm;
  ASSERT_TRUE(libm.Open("libm.so.6", error)) << error;
  auto cosine = libm.Function<double (*)(double)>("cos", error);
  ASSERT_NE(cosine, nullptr) << error;
  EXPECT_EQ(cosine(0.0), 1.0);
  error.clear();
  EXPECT_EQ(libm.Symbol("NoSuchEntryPoint", error), nullptr);
  EXPECT_NE(error.find("NoSuchEntryPoint"), std::string::npos) << error;

  // Ownership moves with the object; the old one holds nothing.
  SharedLibrary moved(std::move(libm));
  EXPECT_FALSE(libm.IsOpen());
  EXPECT_TRUE(moved.IsOpen());
  EXPECT_NE(moved.Symbol("sin", error), nullptr) << error;
  moved.Close();
  EXPECT_FALSE(moved.IsOpen());
}

}  // namespace
}  // namespace vk
