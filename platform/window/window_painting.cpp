// Invalidation and painting, window device contexts, and the composition of a window's picture.

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/window/internal/window_manager.h"
#include "platform/window/internal/window_tree.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"

using namespace platform::internal;

namespace {

// Created by the first GetDC(nullptr) and then reused for later screen requests; it draws on
// g_screen_surface.
HDC g_screen_dc = nullptr;  // guarded by the WM mutex
std::unique_ptr<Surface> g_screen_surface;

// A window its parent painted over shows the parent's pixels, not its own, until it draws into
// itself again; its own children may have drawn since, and show.
void ComposeInto(Window& window, int origin_x, int origin_y, const RECT& clip,
                 std::vector<uint32_t>& pixels, int width, int height, bool covered = false) {
  // `origin_x` and `origin_y` place this window in the target picture, and `clip` is the part its
  // parent shows, in the same coordinates. Intersecting with the picture bounds keeps the copy
  // below inside `pixels`.
  Surface& surface = *window.surface;
  RECT area{origin_x, origin_y, origin_x + surface.width, origin_y + surface.height};
  RECT visible{};
  const RECT bounds{0, 0, width, height};
  IntersectRect(&visible, &area, &clip);
  IntersectRect(&visible, &visible, &bounds);
  // A covered window skips only its own pixels; the loop over its children still runs.
  if (!IsRectEmpty(&visible) && !covered) {
    std::lock_guard lock(surface.mutex);
    for (int y = visible.top; y < visible.bottom; ++y) {
      // Target coordinates are turned back into surface ones: with origin_x at -5 and visible.left
      // at 0, copying starts at surface column 5.
      const uint32_t* row = surface.Row(y - origin_y) + (visible.left - origin_x);
      std::copy_n(row, visible.right - visible.left,
                  pixels.data() + static_cast<size_t>(y) * width + visible.left);
    }
  }
  // Children are stored top first, so going backwards paints the lowest first and lets higher
  // siblings overwrite it. Passing `visible` as the clip keeps a child from spilling out of its
  // parent.
  for (auto child = window.children.rbegin(); child != window.children.rend(); ++child) {
    Window* found = FindWindowLocked(*child);
    if (found == nullptr || (found->style & WS_VISIBLE) == 0 || IsRectEmpty(&visible)) continue;
    ComposeInto(*found, origin_x + found->rect.left, origin_y + found->rect.top, visible, pixels,
                width, height, found->surface->covered_by_parent);
  }
}

// A parent without WS_CLIPCHILDREN paints over its visible descendants where they overlap its
// update area: each of them shows the parent's pixels until it draws into itself again, and is
// invalidated there, as the system includes them all in the parent's update.
void CoverChildrenLocked(Window& parent, const RECT& update, bool erase) {
  for (HWND handle : parent.children) {
    Window* child = FindWindowLocked(handle);
    if (child == nullptr || (child->style & WS_VISIBLE) == 0) continue;
    RECT overlap{};
    // `update` and the child's rectangle are both in the parent's coordinates here. An update of
    // {0, 0, 50, 50} over a child at {30, 30, 80, 80} overlaps in {30, 30, 50, 50}, which the
    // OffsetRect below turns into {0, 0, 20, 20} for the child.
    if (!IntersectRect(&overlap, &update, &child->rect)) continue;
    child->surface->covered_by_parent = true;
    OffsetRect(&overlap, -child->rect.left, -child->rect.top);
    // Without a pending update the overlap is joined with itself, so an old rectangle cannot leak
    // into the new one.
    UnionRect(&child->update, child->has_update ? &child->update : &overlap, &overlap);
    child->has_update = true;
    if (erase) child->erase = true;
    if (ThreadQueue* queue = FindQueueLocked(child->thread_id)) queue->wake.notify_all();
    // The recursion passes the overlap, not the whole update, so a grandchild is touched only
    // where the painted area reaches it.
    CoverChildrenLocked(*child, overlap, erase);
  }
}

// The pictures of `window` and of its descendants.
int64_t PictureCountLocked(const Window& window) {
  int64_t count = window.surface != nullptr ? window.surface->pictures.load() : 0;
  for (HWND child : window.children) {
    if (const Window* found = FindWindowLocked(child)) count += PictureCountLocked(*found);
  }
  return count;
}

}  // namespace

namespace platform {

int64_t WindowPictureCount(HWND window) {
  std::lock_guard lock(WindowManagerMutex());
  const Window* found = FindWindowLocked(window);
  return found != nullptr ? PictureCountLocked(*found) : 0;
}

// Reads the counter without the WM mutex. Relaxed order gives the number alone, with no promise
// about which pixels are visible to the reader.
uint64_t WindowDrawCount() { return WindowSurfaceDraws().load(std::memory_order_relaxed); }

// Draws the window and its visible descendants into one buffer of width times height pixels, with
// the window's own corner at (0, 0). The WM mutex is held throughout, so the tree cannot change
// midway. Pixels that no surface covers stay 0, and the outputs are untouched on failure.
bool ComposeWindow(HWND window, std::vector<uint32_t>* pixels, int* width, int* height) {
  if (pixels == nullptr || width == nullptr || height == nullptr) return false;
  std::lock_guard lock(WindowManagerMutex());
  Window* found = FindWindowLocked(window);
  if (found == nullptr) return false;
  *width = found->rect.right - found->rect.left;
  *height = found->rect.bottom - found->rect.top;
  pixels->assign(static_cast<size_t>(*width) * *height, 0);
  ComposeInto(*found, 0, 0, {0, 0, *width, *height}, *pixels, *width, *height);
  return true;
}

}  // namespace platform

// Adds to the pending update rather than replacing it, and wakes the owning thread; no painting
// happens here. A null `rect` means the whole client area. In a window of 100 by 80, {-10, -10,
// 20, 20} is cut to {0, 0, 20, 20}; an area that ends up empty still counts as success.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
  std::lock_guard lock(WindowManagerMutex());
  Window* found = FindWindowLocked(window);
  if (found == nullptr) return FALSE;
  const RECT client{0, 0, found->rect.right - found->rect.left,
                    found->rect.bottom - found->rect.top};
  RECT area = client;
  if (rect != nullptr) IntersectRect(&area, rect, &client);
  if (IsRectEmpty(&area)) return TRUE;
  UnionRect(&found->update, &found->update, &area);
  found->has_update = true;
  // The erase request is sticky: a later call with FALSE does not cancel it.
  if (erase) found->erase = true;
  if (ThreadQueue* queue = FindQueueLocked(found->thread_id)) queue->wake.notify_all();
  return TRUE;
}

BOOL ValidateRect(HWND window, const RECT* rect) {
  std::lock_guard lock(WindowManagerMutex());
  Window* found = FindWindowLocked(window);
  if (found == nullptr) return FALSE;
  if (rect == nullptr) {
    found->has_update = false;
    found->erase = false;
    found->update = {};
    return TRUE;
  }
  RECT& update = found->update;
  // The update area is one rectangle: take away the part covered on a whole side.
  if (rect->left <= update.left && rect->right >= update.right) {
    if (rect->top <= update.top && rect->bottom > update.top) update.top = rect->bottom;
    if (rect->bottom >= update.bottom && rect->top < update.bottom) update.bottom = rect->top;
  } else if (rect->top <= update.top && rect->bottom >= update.bottom) {
    if (rect->left <= update.left && rect->right > update.left) update.left = rect->right;
    if (rect->right >= update.right && rect->left < update.right) update.right = rect->left;
  }
  if (IsRectEmpty(&update)) {
    found->has_update = false;
    found->erase = false;
    update = {};
  }
  return TRUE;
}

// Reports the update area without clearing it; BeginPaint or ValidateRect does that.
BOOL GetUpdateRect(HWND window, LPRECT rect, BOOL erase) {
  bool has_update = false;
  {
    std::lock_guard lock(WindowManagerMutex());
    Window* found = FindWindowLocked(window);
    if (found == nullptr) return FALSE;
    has_update = found->has_update;
    if (rect != nullptr) *rect = has_update ? found->update : RECT{0, 0, 0, 0};
  }
  // The erase message is sent with the mutex released, so the window is looked up again
  // afterwards. The erase flag is dropped whatever the procedure answers.
  if (has_update && erase) {
    HDC dc = GetDC(window);
    SendMessage(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    ReleaseDC(window, dc);
    std::lock_guard lock(WindowManagerMutex());
    if (Window* found = FindWindowLocked(window)) found->erase = false;
  }
  return has_update ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND window) {
  {
    std::lock_guard lock(WindowManagerMutex());
    Window* found = FindWindowLocked(window);
    if (found == nullptr) return FALSE;
    // Nothing pending, or a hidden window or ancestor, counts as success without a message.
    // Otherwise WM_PAINT is sent directly instead of waiting for the message loop.
    if (!found->has_update || !IsVisibleLocked(*found)) return TRUE;
  }
  SendMessage(window, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL RedrawWindow(HWND window, const RECT* rect, HRGN region, UINT flags) {
  (void)region;
  if (!IsWindow(window)) return FALSE;
  if (flags & RDW_INVALIDATE) InvalidateRect(window, rect, (flags & RDW_ERASE) ? TRUE : FALSE);
  if (flags & RDW_VALIDATE) ValidateRect(window, rect);
  if (flags & RDW_ALLCHILDREN) {
    for (HWND child : ChildrenOf(window)) {
      // Children are invalidated in full, as `rect` applies to the given window alone. The "now"
      // flags are removed so that the whole subtree is marked before anything paints.
      RedrawWindow(child, nullptr, nullptr, flags & ~RDW_UPDATENOW & ~RDW_ERASENOW);
    }
  }
  if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) {
    // Parents paint before their children: painting a parent can cover and invalidate them, and
    // their own turn then repairs that.
    UpdateWindow(window);
    if (flags & RDW_ALLCHILDREN) {
      std::vector<HWND> pending = ChildrenOf(window);
      while (!pending.empty()) {
        HWND child = pending.back();
        pending.pop_back();
        UpdateWindow(child);
        // Children are listed after the window has painted, so changes its procedure made to the
        // tree are picked up.
        for (HWND grandchild : ChildrenOf(child)) pending.push_back(grandchild);
      }
    }
  }
  return TRUE;
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
  if (paint == nullptr) return nullptr;
  *paint = {};
  RECT update{};
  bool erase = false;
  Surface* surface = nullptr;
  {
    std::lock_guard lock(WindowManagerMutex());
    Window* found = FindWindowLocked(window);
    if (found == nullptr) return nullptr;
    // The pending state is taken and cleared before any drawing, so an invalidation that arrives
    // during painting counts as a new request.
    update = found->has_update ? found->update : RECT{0, 0, 0, 0};
    erase = found->erase;
    found->has_update = false;
    found->erase = false;
    found->update = {};
    surface = found->surface.get();
    // Windows with WS_CLIPCHILDREN leave their children's pixels alone. An empty update overlaps
    // no child, so nothing is covered then.
    if ((found->style & WS_CLIPCHILDREN) == 0) CoverChildrenLocked(*found, update, erase);
  }
  HDC dc = CreateWindowDc(window, surface, DcKind::kPaint, &update);
  paint->hdc = dc;
  paint->rcPaint = update;
  paint->fErase = TRUE;
  if (erase) {
    // A nonzero reply means the procedure erased the background, so fErase tells the painter that
    // nothing is left to erase.
    paint->fErase =
        SendMessage(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) != 0 ? FALSE : TRUE;
  }
  return dc;
}

// Destroys the context BeginPaint created. The update area is left alone, since it was cleared
// there.
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
  (void)window;
  if (paint == nullptr || paint->hdc == nullptr) return FALSE;
  DestroyWindowDc(paint->hdc);
  return TRUE;
}

// Each window has one context, which TakeWindowDc claims on each call and ReleaseDC gives back.
// For a null window a shared context on a surface of one pixel stands in for the screen.
HDC GetDC(HWND window) {
  std::lock_guard lock(WindowManagerMutex());
  if (window == nullptr) {
    if (g_screen_dc == nullptr) {
      g_screen_surface = std::make_unique<Surface>();
      g_screen_surface->Resize(1, 1);
      g_screen_dc = CreateWindowDc(nullptr, g_screen_surface.get(), DcKind::kWindow, nullptr);
    }
    return g_screen_dc;
  }
  Window* found = FindWindowLocked(window);
  if (found == nullptr) return nullptr;
  TakeWindowDc(found->dc);
  return found->dc;
}

// The window rectangle and the client area have the same size here, so one context serves both.
HDC GetWindowDC(HWND window) { return GetDC(window); }

int ReleaseDC(HWND window, HDC dc) {
  (void)window;
  if (dc == nullptr) return 0;
  ReleaseWindowDc(dc);
  return 1;
}
