#pragma once
// A shared library loaded at run time (the login module, the waiting box),
// closed when the object goes. Failures come back as the loader's own text
// so the caller can log it; nothing throws.
#include <string>

namespace vk {

class SharedLibrary {
 public:
  SharedLibrary() = default;
  ~SharedLibrary() { Close(); }
  SharedLibrary(SharedLibrary&& other) noexcept;
  SharedLibrary& operator=(SharedLibrary&& other) noexcept;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // Loads `path` with every symbol bound now and none shared with later
  // loads. `keepMapped` leaves the code mapped after Close (for libraries
  // whose own dependencies keep state until the process ends). Closes a
  // library held before. False with the loader's text in `error`.
  bool Open(const std::string& path, std::string& error, bool keepMapped = false);
  bool IsOpen() const { return handle_ != nullptr; }
  void Close();

  // The address of `name`, or null with the loader's text in `error`.
  void* Symbol(const char* name, std::string& error) const;
  // The same, as a function pointer of type F.
  template <typename F>
  F Function(const char* name, std::string& error) const {
    return reinterpret_cast<F>(Symbol(name, error));
  }

 private:
  void* handle_ = nullptr;
};

}  // namespace vk
