#pragma once
// Bitmap, icon and cursor resources. A module (a control library, the container) registers
// its pictures as PNG bytes compiled into it, each under a resource number, and loads them
// back by number as GDI bitmaps and icons. Two modules may use the same numbers: each call
// names its module, and the calls without one use the thread's current resource module.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/base_types.h"

#pragma GCC visibility push(default)

#define MAKEINTRESOURCE(id) \
  (reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(static_cast<WORD>(id))))
#define IS_INTRESOURCE(name) ((reinterpret_cast<uintptr_t>(name) >> 16) == 0)

// System cursors (LoadCursor with a null module).
#define IDC_ARROW MAKEINTRESOURCE(32512)
#define IDC_IBEAM MAKEINTRESOURCE(32513)
#define IDC_WAIT MAKEINTRESOURCE(32514)
#define IDC_CROSS MAKEINTRESOURCE(32515)
#define IDC_SIZENWSE MAKEINTRESOURCE(32642)
#define IDC_SIZENESW MAKEINTRESOURCE(32643)
#define IDC_SIZEWE MAKEINTRESOURCE(32644)
#define IDC_SIZENS MAKEINTRESOURCE(32645)
#define IDC_SIZEALL MAKEINTRESOURCE(32646)
#define IDC_NO MAKEINTRESOURCE(32648)
#define IDC_HAND MAKEINTRESOURCE(32649)

inline constexpr UINT IMAGE_BITMAP = 0;
inline constexpr UINT IMAGE_ICON = 1;
inline constexpr UINT IMAGE_CURSOR = 2;
inline constexpr UINT LR_DEFAULTCOLOR = 0;
inline constexpr UINT LR_SHARED = 0x8000;

// A new 32-bit bitmap of resource `name` (MAKEINTRESOURCE number); the caller deletes it.
// nullptr when the module has no such bitmap or its PNG does not decode.
HBITMAP LoadBitmap(HINSTANCE module, LPCSTR name);
// The module's icon, shared: one handle per module and number, never destroyed by callers.
HICON LoadIcon(HINSTANCE module, LPCSTR name);
// With a null module, a system cursor (IDC_ARROW, IDC_HAND, ...); else the module's cursor
// resource. Shared handles.
HCURSOR LoadCursor(HINSTANCE module, LPCSTR name);
// IMAGE_BITMAP: as LoadBitmap; IMAGE_ICON and IMAGE_CURSOR: a new icon the caller destroys
// (shared with LR_SHARED). Sizes other than 0 scale the picture.
HANDLE LoadImage(HINSTANCE module, LPCSTR name, UINT type, int width, int height, UINT flags);

namespace platform {

enum class ResourceType { kBitmap, kIcon, kCursor };

// Gives a module its resource table; returns the module's handle (the same for the same name).
HINSTANCE RegisterResourceModule(const char* name);
// Adds one PNG picture. The bytes are borrowed and must stay valid for the process's life
// (they are compiled-in arrays). FALSE for an unknown module.
BOOL RegisterResource(HINSTANCE module, ResourceType type, UINT id, std::span<const uint8_t> png);

// The module the calls without an explicit module use on this thread (the first module
// registered when none was set).
HINSTANCE CurrentResourceModule();
void SetCurrentResourceModule(HINSTANCE module);
// Sets the thread's current resource module for a scope and restores the previous one.
class ScopedResourceModule {
 public:
  explicit ScopedResourceModule(HINSTANCE module);
  ~ScopedResourceModule();
  ScopedResourceModule(const ScopedResourceModule&) = delete;
  ScopedResourceModule& operator=(const ScopedResourceModule&) = delete;

 private:
  HINSTANCE previous_;
};

// Decodes PNG bytes into straight-alpha 0xAARRGGBB pixels, top row first. False on any
// decoding error or a picture larger than 16384 pixels on a side.
bool DecodePng(std::span<const uint8_t> png, int* width, int* height, std::vector<uint32_t>* argb);

// The IDC_ number of a system cursor handle, 0 for other cursors and icons.
int SystemCursorId(HCURSOR cursor);

}  // namespace platform

#pragma GCC visibility pop
