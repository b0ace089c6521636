#pragma once
// CVideoRenderer: draws the decoded pictures into the video window, stretched to it. When the
// display offers the six DirectDraw capabilities, pictures arrive as packed YUY2 and go through
// a YUY2 off-screen surface blitted onto the primary surface (the surface reads the picture
// buffer itself; with the deinterlace filter on, the filter writes into the surface's own
// pixels); otherwise they arrive as bottom-up 24-bit BGR and are drawn with StretchDIBits. The
// choice is made once, at Init.
//
// Threads: Init and the destructor on the container's thread while the decode thread is not
// running; everything else on the decode thread.

#include <cstddef>
#include <cstdint>

#include "platform/base_types.h"
#include "platform/directdraw/ddraw.h"
#include "platform/gdi/gdi.h"

struct RendererOptions {
  int32_t deinterlace = 0;  // non-zero: CopyYUY2 runs the line-blend filter
};

// Row sizes of the two picture formats the decoder writes: a YUY2 row of `width` pixels and a
// bottom-up 24-bit device-independent bitmap row, each padded to 4 bytes.
constexpr size_t Yuy2Stride(int width) { return static_cast<size_t>((16 * width + 31) / 32) * 4; }
constexpr size_t Bgr24Stride(int width) { return static_cast<size_t>((24 * width + 31) / 32) * 4; }

// The line-blend deinterlace filter over a packed YUY2 picture of `width` x `height`: rows are
// copied, and each odd row 2k - 1 (k = 1 .. height / 2 - 1) is rebuilt from the source rows
// around it: a unit (luma byte and the chroma byte after it) whose luma combs against its
// neighbours, D = (P - C)(N - C) - 625 ((P - N)^2 >> 12) > 73 with P, C, N the luma of above,
// current and below shifted right by one, becomes the byte-wise average (above >> 1) +
// (below >> 1); other units are copied. Every unit is handled, also beyond the last whole
// group of four.
void DeinterlaceYuy2(const uint8_t* source, size_t source_stride, uint8_t* destination,
                     size_t destination_stride, int width, int height);

class CVideoRenderer {
 public:
  CVideoRenderer() = default;
  virtual ~CVideoRenderer();
  CVideoRenderer(const CVideoRenderer&) = delete;
  CVideoRenderer& operator=(const CVideoRenderer&) = delete;

  // Keeps the window and options, probes DirectDraw and makes the surfaces. 1.
  BOOL Init(HWND window, const RendererOptions* options);
  // Keeps `picture` when given (null keeps the previous one); a new size re-makes the
  // surfaces; then draws.
  void Update(int width, int height, const uint8_t* picture);
  void SetSourceRect(LONG left, LONG top, LONG right, LONG bottom);
  // Drops the picture, which is about to be freed: nothing is drawn until the next one.
  void ForgetPicture() { picture_ = nullptr; }
  // 1 on the DirectDraw path (the decoder writes YUY2), 0 on the GDI path (bottom-up BGR).
  BOOL UsesDirectDraw() const { return direct_draw_; }

 private:
  void ProbeDirectDraw();
  void CreateSurfaces();
  void Draw();
  void CopyYUY2(uint8_t* surface, LONG pitch);
  bool ReadPictureInPlace();
  void ReleaseSurfaces();

  BOOL direct_draw_ = FALSE;
  HWND window_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  BITMAPINFO header_{};
  const RendererOptions* options_ = nullptr;
  const uint8_t* picture_ = nullptr;  // not owned: the video window's picture buffer
  // The picture buffer the video surface reads in place of its own pixels; null: its own.
  const uint8_t* surface_memory_ = nullptr;
  RECT source_{};
  IDirectDraw7* pm_DD7 = nullptr;
  IDirectDrawSurface7* pm_DD7SPrimary = nullptr;
  IDirectDrawSurface7* pm_DD7SVideo = nullptr;
  IDirectDrawClipper* pm_DD7Clipper = nullptr;
};
