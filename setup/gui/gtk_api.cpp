#include "gtk_api.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace vtr {
namespace {

template <typename Function>
void resolve(void* handle, Function& slot, const char* name) {
  void* address = ::dlsym(handle, name);
  if (address == nullptr) throw std::runtime_error(std::string("GTK 3 API unavailable: ") + name);
  slot = reinterpret_cast<Function>(address);
}

}  // namespace

GtkApi::GtkApi() {
  // Immediate binding: a library with unresolvable dependencies fails here, not in the middle of
  // building the window.
  handle = ::dlopen("libgtk-3.so.0", RTLD_NOW);
  if (handle == nullptr) throw std::runtime_error("GTK 3 runtime is missing (install libgtk-3-0 or gtk3)");
  try {
#define VTR_GTK_RESOLVE(name, result, parameters) resolve(handle, name, #name);
    VTR_GTK_ENTRIES(VTR_GTK_RESOLVE)
#undef VTR_GTK_RESOLVE
  } catch (...) {
    ::dlclose(handle);
    handle = nullptr;
    throw;
  }
}

GtkApi::~GtkApi() {
  if (handle != nullptr) ::dlclose(handle);
}

}  // namespace vtr
