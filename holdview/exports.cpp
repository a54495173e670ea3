// The library's one exported function and its dispatch function.

#include "holdview/dll_interface.h"
#include "holdview/holdview_module.h"
#include "holdview/x11_box_window.h"

namespace {

holdview::HoldviewModule& TheModule() {
  // Destroyed when the library is unloaded or the process ends; a box still
  // shown then is closed first.
  static holdview::HoldviewModule module(&holdview::MakeX11BoxWindow);
  return module;
}

int HoldviewDispatch(const char* module, const char* code, DllParamList* params, char* result,
                     int resultSize) {
  try {
    return TheModule().Dispatch(module, code, params, result, resultSize);
  } catch (...) {
    return 0;
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int CreateDllInterface(
    DllDispatchFunc host, DllDispatchFunc* own, const char* name, void* /*unused1*/,
    void* /*unused2*/) {
  try {
    TheModule().CreateInterface(host, name);
    if (own != nullptr) *own = &HoldviewDispatch;
    return 1;
  } catch (...) {
    return 0;
  }
}
