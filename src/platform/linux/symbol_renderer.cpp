// Loads quillow-render.so, which holds the drawing and its libraries, and hands it the request.
#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "base/failure.h"
#include "render/render_module.h"
#include "render/symbol_renderer.h"

namespace quillow::render {
namespace {

// Closes the library on every way out of renderSymbolFile(), exceptions included. unique_ptr does
// not call it for a null handle.
struct CloseModule {
  void operator()(void* handle) const noexcept { dlclose(handle); }
};
using Module = std::unique_ptr<void, CloseModule>;

// Next to the executable (the build tree), then in the installed layout relative to it. Both
// are fixed: nothing from the command line takes part in finding the module.
Module loadModule() {
  // Resolving the link gives the executable's real location, so a start through a symbolic link
  // still searches beside the real file.
  const std::filesystem::path directory =
      std::filesystem::canonical("/proc/self/exe").parent_path();
  const std::filesystem::path candidates[] = {
      directory / QUILLOW_RENDER_MODULE_FILE,
      (directory / QUILLOW_RENDER_MODULE_DIR / QUILLOW_RENDER_MODULE_FILE).lexically_normal(),
  };
  for (const auto& candidate : candidates) {
    // Only a path that access() cannot reach moves the search on. A file that is there but does
    // not load ends it with the loader's own reason, instead of a misleading "cannot find".
    if (::access(candidate.c_str(), F_OK) != 0) continue;
    // RTLD_NOW resolves the module's functions here, so a missing one is reported now and not in
    // the middle of drawing. RTLD_LOCAL keeps its symbols out of the lookups of libraries loaded
    // later.
    if (void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) return Module(handle);
    const char* reason = dlerror();
    throw std::runtime_error("cannot load the renderer module: " +
                             std::string(reason != nullptr ? reason : candidate.string()));
  }
  throw std::runtime_error("cannot find the renderer module " QUILLOW_RENDER_MODULE_FILE " in " +
                           candidates[0].parent_path().string() + " or " +
                           candidates[1].parent_path().string());
}

// Compares with the listed values instead of casting, so an unexpected number is reported as
// unknown and never becomes an invalid Failure. A new Failure value must be added to the list to
// get through. This never returns normally: whatever passes the loop reaches the throw.
void failWithRaw(int raw) {
  for (const Failure failure : {Failure::failed, Failure::notRunning, Failure::notTrusted,
                                Failure::notFound, Failure::timedOut, Failure::usage}) {
    if (static_cast<int>(failure) == raw) fail(failure);
  }
  throw std::runtime_error("the renderer module ended with unknown status " + std::to_string(raw));
}

// Keeps the module's error description, whole.
struct Message {
  std::string text;
  bool complete = true;  // false when memory ran out while copying it
};

// The module calls this through a function pointer, and no exception may escape into it. A failed
// copy is therefore only recorded, and renderSymbolFile() throws once the module has returned.
void keepMessage(void* context, const char* text, size_t length) noexcept {
  auto& message = *static_cast<Message*>(context);
  try {
    message.text.assign(text, length);
  } catch (...) {
    message.complete = false;
  }
}

}  // namespace

void renderSymbolFile(const RenderRequest& request) {
  // Declared first and so destroyed last: the module has to stay loaded while its function runs.
  const Module module = loadModule();
  const auto render =
      reinterpret_cast<QuillowRenderSymbol>(dlsym(module.get(), QUILLOW_RENDER_SYMBOL_FUNCTION));
  if (render == nullptr) {
    throw std::runtime_error("the renderer module lacks " QUILLOW_RENDER_SYMBOL_FUNCTION
                             "; it does not belong to this quillow");
  }
  // Zeroed, so hasBackground stays 0 unless a background is given. The pointers set below borrow
  // from `request`, which outlives the call.
  QuillowRenderRequest abi{};
  abi.name = request.name.data();
  abi.nameLength = request.name.size();
  abi.path = request.path.c_str();
  abi.pathLength = request.path.size();
  abi.size = request.size;
  const Color& color = request.color;
  abi.color[0] = color.red;
  abi.color[1] = color.green;
  abi.color[2] = color.blue;
  abi.color[3] = color.alpha;
  if (request.background) {
    abi.hasBackground = 1;
    abi.background[0] = request.background->red;
    abi.background[1] = request.background->green;
    abi.background[2] = request.background->blue;
    abi.background[3] = request.background->alpha;
  }
  Message message;
  const int result = render(&abi, keepMessage, &message);
  if (result == 0) return;
  // A positive result is a Failure value and the message is ignored; a negative one is explained
  // by the message alone.
  if (result > 0) failWithRaw(result);
  // Tested before the text, which is not whole after a failed copy.
  if (!message.complete) throw std::bad_alloc();
  throw std::runtime_error(!message.text.empty() ? message.text : "the renderer module failed");
}

}  // namespace quillow::render
