/*
 * Resolves the tray library's entry points into a table of typed function pointers. The outcome, a
 * full table or an error text, is kept, so a failed open is not tried again.
 */
#include "desktop/indicator_library.hpp"

#include <dlfcn.h>

#include <string>

namespace wf::shell::desktop {

namespace {

constexpr const char* library_name = "libayatana-appindicator3.so.1";

// On a miss out stays null and the name joins missing, so the caller can try every symbol and
// report them together, as "a, b".
template <class Pointer>
bool take(void* library, const char* name, Pointer& out, std::string& missing) {
  void* symbol = ::dlsym(library, name);
  if (symbol == nullptr) {
    if (!missing.empty()) missing += ", ";
    missing += name;
    return false;
  }
  out = reinterpret_cast<Pointer>(symbol);
  return true;
}

Result<IndicatorLibrary> open_library() {
  // RTLD_NODELETE: the indicator's GObject types must outlive any handle we might drop.
  void* library = ::dlopen(library_name, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (library == nullptr) {
    // Reading dlerror also clears it, so the one result is kept and tested.
    const char* why = ::dlerror();
    return fail(why != nullptr ? std::string(why) : std::string(library_name) + ": not found");
  }
  IndicatorLibrary lib;
  std::string missing;
  take(library, "app_indicator_new_with_path", lib.new_with_path, missing);
  take(library, "app_indicator_set_status", lib.set_status, missing);
  take(library, "app_indicator_set_menu", lib.set_menu, missing);
  take(library, "app_indicator_set_title", lib.set_title, missing);
  take(library, "app_indicator_set_icon_full", lib.set_icon_full, missing);
  // A partial table is never returned, so a successful result has every pointer set.
  if (!missing.empty()) {
    return fail(std::string(library_name) + ": missing " + missing);
  }
  return lib;
}

}  // namespace

const Result<IndicatorLibrary>& indicator_library() {
  static const Result<IndicatorLibrary> library = open_library();
  return library;
}

}  // namespace wf::shell::desktop
