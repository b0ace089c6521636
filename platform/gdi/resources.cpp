/*
 * Keeps PNG pictures registered under a module and a numeric id, and turns them into bitmaps,
 * icons and cursors on request. A module is registered first, then its pictures; a load looks the
 * bytes up, decodes them to 0xAARRGGBB pixels and passes these on to become a GDI object. Shared
 * icons and system cursors are cached in the registry for later calls, while other loads make a
 * new object each time. The registry and the GDI handle table have separate mutexes, and no
 * function here holds both at once.
 */
#include "platform/gdi/resources.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/gdi/gdi.h"
#include "platform/gdi/internal/gdi_access.h"

using namespace platform::internal;

namespace platform {
namespace {

struct Module {
  std::string name;
  std::map<std::pair<ResourceType, UINT>, std::span<const uint8_t>> pictures;
  std::map<std::pair<ResourceType, UINT>, HICON> shared;
};

// Process-wide: modules are registered once per process by each library.
struct Registry {
  std::mutex mutex;
  std::map<uintptr_t, Module> modules;  // guarded by mutex
  std::map<int, HCURSOR> system_cursors;
  // Starts above zero, so a null module never matches a registered one.
  uintptr_t next = 0x1000;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

thread_local HINSTANCE t_current_module = nullptr;

std::span<const uint8_t> FindPicture(HINSTANCE module, ResourceType type, LPCSTR name) {
  // The name must be an integer id stored in the pointer; a real string finds nothing. An empty
  // span stands for every miss, and DecodePng turns it into a failure.
  if (!IS_INTRESOURCE(name)) return {};
  const UINT id = static_cast<UINT>(reinterpret_cast<uintptr_t>(name));
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  auto found = registry.modules.find(reinterpret_cast<uintptr_t>(module));
  if (found == registry.modules.end()) return {};
  auto picture = found->second.pictures.find({type, id});
  return picture == found->second.pictures.end() ? std::span<const uint8_t>{} : picture->second;
}

std::vector<uint32_t> Scale(const std::vector<uint32_t>& argb, int width, int height, int new_width,
                            int new_height) {
  std::vector<uint32_t> out(static_cast<size_t>(new_width) * new_height);
  for (int y = 0; y < new_height; ++y) {
    // Rounds down to a source row, which stays below height because y is below new_height. Scaling
    // 4 rows to 2 takes rows 0 and 2; scaling 2 to 4 takes 0, 0, 1, 1.
    const int source_y = static_cast<int>(static_cast<int64_t>(y) * height / new_height);
    for (int x = 0; x < new_width; ++x) {
      const int source_x = static_cast<int>(static_cast<int64_t>(x) * width / new_width);
      out[static_cast<size_t>(y) * new_width + x] =
          argb[static_cast<size_t>(source_y) * width + source_x];
    }
  }
  return out;
}

HICON MakeIcon(HINSTANCE module, ResourceType type, LPCSTR name, int width, int height) {
  int picture_width = 0;
  int picture_height = 0;
  std::vector<uint32_t> argb;
  if (!DecodePng(FindPicture(module, type, name), &picture_width, &picture_height, &argb)) {
    return nullptr;
  }
  // A size outside the limits, or with a side of zero, keeps the picture's own size instead of
  // failing.
  if (width > 0 && height > 0 && width <= kMaxSurfaceSide && height <= kMaxSurfaceSide &&
      (width != picture_width || height != picture_height)) {
    argb = Scale(argb, picture_width, picture_height, width, height);
    picture_width = width;
    picture_height = height;
  }
  return CreateIconFromPixels(picture_width, picture_height, std::move(argb),
                              type == ResourceType::kCursor);
}

HICON SharedIcon(HINSTANCE module, ResourceType type, LPCSTR name) {
  if (!IS_INTRESOURCE(name)) return nullptr;
  const UINT id = static_cast<UINT>(reinterpret_cast<uintptr_t>(name));
  Registry& registry = TheRegistry();
  {
    std::lock_guard lock(registry.mutex);
    auto found = registry.modules.find(reinterpret_cast<uintptr_t>(module));
    if (found == registry.modules.end()) return nullptr;
    auto shared = found->second.shared.find({type, id});
    if (shared != found->second.shared.end()) return shared->second;
  }
  // Made with the registry unlocked, because MakeIcon locks the same non-recursive mutex through
  // FindPicture and would deadlock.
  HICON icon = MakeIcon(module, type, name, 0, 0);
  if (icon == nullptr) return nullptr;
  {
    // Marked as stock before it enters the cache, so no other thread can get the shared handle
    // unmarked.
    std::lock_guard lock(GdiTableMutex());
    if (auto* object = FindAs<IconObject>(icon, ObjectKind::kIcon)) object->stock = true;
  }
  std::lock_guard lock(registry.mutex);
  auto& shared = registry.modules[reinterpret_cast<uintptr_t>(module)].shared;
  auto [it, inserted] = shared.emplace(std::make_pair(type, id), icon);
  return it->second;  // a racing thread's icon wins; ours stays alive, unreferenced but bounded
}

}  // namespace

HINSTANCE RegisterResourceModule(const char* name) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  const std::string key = name == nullptr ? "" : name;
  // A name already known gets its existing handle back, with the pictures registered so far; a
  // null name counts as empty.
  for (auto& [handle, module] : registry.modules) {
    if (module.name == key) return reinterpret_cast<HINSTANCE>(handle);
  }
  const uintptr_t handle = registry.next;
  registry.next += 0x1000;
  registry.modules[handle].name = key;
  return reinterpret_cast<HINSTANCE>(handle);
}

BOOL RegisterResource(HINSTANCE module, ResourceType type, UINT id, std::span<const uint8_t> png) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  auto found = registry.modules.find(reinterpret_cast<uintptr_t>(module));
  if (found == registry.modules.end()) return FALSE;
  // Keeps a view of the caller's bytes, not a copy: they must stay valid as long as the picture
  // may be loaded. A repeated type and id replaces the view, but an icon already shared from the
  // old one stays cached.
  found->second.pictures[{type, id}] = png;
  return TRUE;
}

HINSTANCE CurrentResourceModule() {
  if (t_current_module != nullptr) return t_current_module;
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  // Handles grow with each registration and the map is sorted, so the fallback is the module
  // registered first.
  return registry.modules.empty() ? nullptr
                                  : reinterpret_cast<HINSTANCE>(registry.modules.begin()->first);
}

void SetCurrentResourceModule(HINSTANCE module) { t_current_module = module; }

// Scopes nest by restoring the saved value, so they must end in reverse order and on the thread
// that began them.
ScopedResourceModule::ScopedResourceModule(HINSTANCE module) : previous_(t_current_module) {
  t_current_module = module;
}

ScopedResourceModule::~ScopedResourceModule() { t_current_module = previous_; }

bool DecodePng(std::span<const uint8_t> png, int* width, int* height, std::vector<uint32_t>* argb) {
  if (png.empty() || width == nullptr || height == nullptr || argb == nullptr) return false;
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  // Reads the header only, so the sides are checked before memory for the pixels is allocated.
  if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) return false;
  if (image.width == 0 || image.height == 0 || image.width > kMaxSurfaceSide ||
      image.height > kMaxSurfaceSide) {
    png_image_free(&image);
    return false;
  }
  // BGRA bytes in memory are 0xAARRGGBB words on this little-endian system.
  image.format = PNG_FORMAT_BGRA;
  std::vector<uint32_t> pixels(static_cast<size_t>(image.width) * image.height);
  // A row stride of 0 means tightly packed rows. The outputs are set only after this succeeds, so
  // a failed decode leaves the caller's values as they were.
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return false;
  }
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  *argb = std::move(pixels);
  return true;
}

// Returns 0 for an unknown handle and also for cursors made from pictures, whose shape stays at
// its default.
int SystemCursorId(HCURSOR cursor) {
  std::lock_guard lock(GdiTableMutex());
  auto* object = FindAs<IconObject>(cursor, ObjectKind::kIcon);
  return object == nullptr ? 0 : object->cursor_shape;
}

}  // namespace platform

using namespace platform;

HBITMAP LoadBitmap(HINSTANCE module, LPCSTR name) {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;
  if (!DecodePng(FindPicture(module, ResourceType::kBitmap, name), &width, &height, &argb)) {
    return nullptr;
  }
  // Drops alpha without blending: 0x80FF0000 becomes 0x00FF0000, full red.
  for (uint32_t& pixel : argb) pixel &= 0x00FFFFFF;
  return CreateBitmap(width, height, 1, 32, argb.data());
}

HICON LoadIcon(HINSTANCE module, LPCSTR name) {
  return SharedIcon(module, ResourceType::kIcon, name);
}

HCURSOR LoadCursor(HINSTANCE module, LPCSTR name) {
  if (module != nullptr) return SharedIcon(module, ResourceType::kCursor, name);
  if (!IS_INTRESOURCE(name)) return nullptr;
  const int id = static_cast<int>(reinterpret_cast<uintptr_t>(name));
  constexpr int kKnown[] = {32512, 32513, 32514, 32515, 32642, 32643,
                            32644, 32645, 32646, 32648, 32649};
  if (std::find(std::begin(kKnown), std::end(kKnown), id) == std::end(kKnown)) return nullptr;
  Registry& registry = TheRegistry();
  {
    std::lock_guard lock(registry.mutex);
    auto found = registry.system_cursors.find(id);
    if (found != registry.system_cursors.end()) return found->second;
  }
  // System cursors carry no pixels here: the container shows them with its own cursor shapes.
  HCURSOR cursor = CreateIconFromPixels(0, 0, {}, true);
  {
    std::lock_guard lock(GdiTableMutex());
    if (auto* object = FindAs<IconObject>(cursor, ObjectKind::kIcon)) {
      object->stock = true;
      object->cursor_shape = id;
    }
  }
  std::lock_guard lock(registry.mutex);
  // If another thread stored this id meanwhile, emplace keeps that cursor and both callers get the
  // same handle.
  return registry.system_cursors.emplace(id, cursor).first->second;
}

HANDLE LoadImage(HINSTANCE module, LPCSTR name, UINT type, int width, int height, UINT flags) {
  switch (type) {
    case IMAGE_BITMAP:
      return LoadBitmap(module, name);
    case IMAGE_ICON:
    case IMAGE_CURSOR: {
      const ResourceType kind = type == IMAGE_ICON ? ResourceType::kIcon : ResourceType::kCursor;
      // The cache key holds no size, so only a shared request at the picture's own size may use
      // it; the rest get an icon of their own.
      if ((flags & LR_SHARED) != 0 && width == 0 && height == 0) {
        return SharedIcon(module, kind, name);
      }
      return MakeIcon(module, kind, name, width, height);
    }
    default:
      return nullptr;
  }
}
