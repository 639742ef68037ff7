/*
 * Locates the native library, opens it with the dynamic loader and binds its C exports into a
 * table of function pointers. `defaultLibrarySearch` yields up to two folders, `find` tries them
 * in order through `open`, and the first that opens with all its exports wins. Failures travel as
 * text, so a caller can show why each place was turned down. A successful load lasts as long as
 * the process, which keeps the bound pointers valid.
 */
#include "ui/bridge/native_lib_wire.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/core/base/files.h"
#include "app/core/base/tool_path.h"

namespace vexo::ui::bridge {
namespace {

// Looks up one export and casts it to the type of the field it fills. On failure `out` keeps its
// old value and `missing` records the name only if it is still empty, so after a run of calls it
// holds the first absent export.
template <class F>
bool bind(void* handle, const char* name, F& out, std::string& missing) {
  void* symbol = ::dlsym(handle, name);
  if (symbol == nullptr) {
    if (missing.empty()) missing = name;
    return false;
  }
  out = reinterpret_cast<F>(symbol);
  return true;
}

// Reads the running program's real path from the kernel, independent of the working directory. The
// `error_code` overload makes a failed read an empty string instead of an exception.
std::string programDir() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

}  // namespace

LibrarySearch defaultLibrarySearch() {
  LibrarySearch search;
#ifdef VEXO_NATIVE_DEVELOPMENT_DIR
  // Only a program in the build tree it was built in looks there; an installed app never does.
  if (runs_from_build_tree()) {
    // A variable that is set but empty counts as unset; otherwise the search would start at "/"
    // plus the library name.
    const char* dir = std::getenv("VEXO_NATIVE_DIR");
    search.developmentDir = dir != nullptr && *dir != '\0' ? dir : VEXO_NATIVE_DEVELOPMENT_DIR;
  }
#endif
  const std::string program = programDir();
  // With an unknown program folder this stays empty, which `find` takes as "skip this place". A
  // program in /a/MacOS gives /a/MacOS/../Frameworks.
  if (!program.empty()) search.frameworksDir = program + "/../Frameworks";
  return search;
}

Result<NativeLibWire, std::string> NativeLibWire::open(const std::string& path) {
  ::dlerror();
  // RTLD_NOW resolves the library's undefined functions here, so a broken library fails at this
  // call and not at a later first use. RTLD_LOCAL keeps its symbols from serving libraries loaded
  // afterwards.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) {
    // The text belongs to the loader and a later dl call may overwrite it, so it is copied into a
    // string at once.
    const char* why = ::dlerror();
    return Err(std::string(why != nullptr ? why : "the library could not be opened"));
  }
  NativeExports e;
  std::string missing;
  bind(handle, "bridge_dispatcher_primary", e.dispatcherPrimary, missing);
  bind(handle, "bridge_dispatcher_sync", e.dispatcherSync, missing);
  bind(handle, "bridge_content_hash", e.contentHash, missing);
  bind(handle, "bridge_buffer_new", e.bufferNew, missing);
  bind(handle, "bridge_buffer_resize", e.bufferResize, missing);
  bind(handle, "bridge_buffer_free", e.bufferFree, missing);
  bind(handle, "bridge_result_free", e.resultFree, missing);
  bind(handle, "bridge_register_poster", e.registerPoster, missing);
  bind(handle, "bridge_init_engine_api", e.initEngineApi, missing);
  bind(handle, "bridge_create_shutdown_callback", e.createShutdownCallback, missing);
  // The handle stays open: the library is never unloaded.
  if (!missing.empty()) return Err(path + " has no export " + missing);
  return NativeLibWire(e);
}

Result<NativeLibWire, std::string> NativeLibWire::find(const LibrarySearch& search) {
  std::vector<std::string> tried;
  if (search.developmentDir) {
    const std::string path = *search.developmentDir + "/" + kLibraryName;
    if (::access(path.c_str(), F_OK) == 0) {
      // Held to the rule of the tools: nothing another user could change is loaded.
      if (auto owned = files::check_owned(path, /*allow_sticky=*/true); !owned) {
        tried.push_back(path + ": " + owned.error());
      } else if (auto wire = open(path)) {
        return wire;
      } else {
        // A development file that fails to open does not end the search; its reason is kept and
        // the Frameworks folder is tried next.
        tried.push_back(path + ": " + wire.error());
      }
    } else {
      tried.push_back(path + ": no such file");
    }
  }
  // Stands as the main error when there is no Frameworks folder to try.
  std::string last = "the application's Frameworks folder is unknown";
  if (!search.frameworksDir.empty()) {
    const std::string path = search.frameworksDir + "/" + kLibraryName;
    auto wire = open(path);
    if (wire) return wire;
    last = wire.error();
  }
  std::string message = last;
  if (!tried.empty()) {
    message += " (also tried:";
    for (const std::string& t : tried) message += " " + t + ";";
    // Each entry ends in ";", so the final one is replaced by the closing bracket: "(also tried:
    // /b/x: no such file;" becomes "(also tried: /b/x: no such file)".
    message.back() = ')';
  }
  return Err(message);
}

}  // namespace vexo::ui::bridge
