/*
 * Owns one dynamic-loader handle at a time and reports failures as text. Open and Symbol clear the
 * loader's pending error before calling it, so a failure reports its own cause and not an older
 * one. Moving hands the handle over and leaves the source empty, so exactly one object closes it.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

#include <utility>

namespace vk {
namespace {

// The loader's last error; a fallback when it has none to give.
std::string LoaderError(const std::string& fallback) {
  const char* why = dlerror();
  // An empty message counts as none.
  return why && *why ? std::string(why) : fallback;
}

}  // namespace

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  if (this != &other) {
    // Releases the library this object held before taking the other's.
    Close();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

bool SharedLibrary::Open(const std::string& path, std::string& error, bool keepMapped) {
  Close();
  dlerror();
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | (keepMapped ? RTLD_NODELETE : 0));
  if (!handle_) {
    error = LoaderError(path + ": cannot be loaded");
    return false;
  }
  return true;
}

void SharedLibrary::Close() {
  if (handle_) dlclose(std::exchange(handle_, nullptr));
}

void* SharedLibrary::Symbol(const char* name, std::string& error) const {
  if (!handle_) {
    error = std::string(name) + ": no library loaded";
    return nullptr;
  }
  dlerror();
  void* address = dlsym(handle_, name);
  if (!address) error = LoaderError(std::string(name) + ": not found");
  return address;
}

}  // namespace vk
