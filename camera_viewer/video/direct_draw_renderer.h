#pragma once
// DirectDrawRenderer: the full-screen window's renderer. When the display offers FOURCC
// blits with stretching, a YUV picture is converted to YUY2, copied into an off-screen YUY2
// surface and blitted onto the primary surface inside the window, scaled by the blitter; every
// other picture (BGR pictures, and all pictures on a display without those capabilities) is
// converted to 24-bit BGR where needed and stretched into the window with GDI.
//
// Threads: built (and DirectDraw probed) on the UI thread; Present runs on the session thread
// with the view's drawing lock held, which is what keeps the window alive while it draws.

#include <cstdint>

#include "camera_viewer/video/fast_copy_buffer.h"
#include "camera_viewer/video/video_view.h"
#include "platform/debug/diagnostic_limiter.h"
#include "platform/directdraw/ddraw.h"

// The four-character code of packed YUY2 pictures (the same as the surface format).
inline constexpr DWORD kCompressionYuy2 = kFourCcYuy2;

class DirectDrawRenderer final : public FullScreenRenderer {
 public:
  // Probes DirectDraw once; surfaces and buffers are made at the first picture.
  DirectDrawRenderer();
  // Releases the DirectDraw objects, then the buffers.
  ~DirectDrawRenderer() override;
  DirectDrawRenderer(const DirectDrawRenderer&) = delete;
  DirectDrawRenderer& operator=(const DirectDrawRenderer&) = delete;

  // Shows one picture in `window`'s client area, shrunk by `border` on every side. `header`
  // gives width, height and compression: BI_RGB (24-bit bottom-up BGR, rows padded to four
  // bytes), I420 (unpadded planes one after the other) or YUY2. A null window releases the
  // surfaces and forgets the window; a null picture or an empty size draws nothing.
  // `deinterlace` is not used.
  void Present(HWND window, int border, const uint8_t* picture, const BITMAPINFOHEADER& header,
               RECT source, bool deinterlace) override;

  // TRUE when the display offers blits with FOURCC conversion, colour fill and stretching.
  BOOL ProbeCaps();
  BOOL DirectDrawUsable() const { return m_directDrawUsable; }
  // Surface sets made so far (each window or format change makes one).
  int SurfaceSetsMade() const { return m_surfaceSetsMade; }

 private:
  void ReleaseSurfaces();
  BOOL CreateSurfaces();
  void AllocateBuffers(const BITMAPINFOHEADER& header, bool direct_draw);
  void ConvertToYuy2(const uint8_t* data, const BITMAPINFOHEADER& header);
  // Into the RGB buffer as a bottom-up 24-bit picture with rows padded to four bytes.
  void ConvertToRgb24(const uint8_t* data, const BITMAPINFOHEADER& header);
  void CopyLines(const DDSURFACEDESC2& surface, const uint8_t* data,
                 const BITMAPINFOHEADER& header);
  void PresentDirectDraw(HWND window, int border, const uint8_t* picture,
                         const BITMAPINFOHEADER& header, RECT source);
  void PresentGdi(HWND window, int border, const uint8_t* picture, const BITMAPINFOHEADER& header,
                  RECT source);

  // Format the surfaces and buffers were made for (width, height, compression).
  BITMAPINFOHEADER m_sourceHeader{};
  HWND vm_hWnd = nullptr;
  BOOL m_directDrawUsable = FALSE;
  FastCopyBuffer m_staging;    // YUY2 picture for the surface
  FastCopyBuffer m_rgbBuffer;  // 24-bit picture for GDI
  IDirectDraw7* pm_DD7 = nullptr;
  IDirectDrawSurface7* pm_DD7SPrimary = nullptr;
  IDirectDrawSurface7* pm_DD7SVideo = nullptr;
  IDirectDrawClipper* m_clipper = nullptr;
  int m_surfaceSetsMade = 0;
  // Without surfaces every picture the camera sends would print its own line.
  platform::DiagnosticLimiter m_diagnostics;
};
