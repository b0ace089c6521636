#include "camera_viewer/video/direct_draw_renderer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "camera_viewer/convert/i420_converters.h"
#include "camera_viewer/video/debug_print.h"
#include "platform/gdi/gdi.h"
#include "platform/window/window.h"

namespace {

// The copy form CopyLines asks for: the widest block copy the processor offers.
constexpr int kCopyWidest = 3;

// Rows of a 24-bit device-independent bitmap are padded to four bytes.
size_t Bgr24Stride(int32_t width) { return (static_cast<size_t>(width) * 3 + 3) / 4 * 4; }

template <typename Interface>
void ReleaseInterface(Interface** object) {
  if (*object != nullptr) (*object)->Release();
  *object = nullptr;
}

}  // namespace

DirectDrawRenderer::DirectDrawRenderer() { m_directDrawUsable = ProbeCaps(); }

DirectDrawRenderer::~DirectDrawRenderer() {
  ReleaseSurfaces();
  m_staging.Free();
  m_rgbBuffer.Free();
}

BOOL DirectDrawRenderer::ProbeCaps() {
  // A display object made only to ask it; the surfaces get their own when pictures come.
  IDirectDraw7* pl_DD7 = nullptr;
  if (DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&pl_DD7), IID_IDirectDraw7, nullptr) !=
      DD_OK) {
    DebugPrint("if( DD_OK == DirectDrawCreateEx(NULL, (VOID**)&pl_DD7, IID_IDirectDraw7, NULL) )");
    return FALSE;
  }
  BOOL usable = TRUE;
  if (pl_DD7->SetCooperativeLevel(nullptr, DDSCL_NORMAL) != DD_OK) {
    DebugPrint("if( DD_OK == pl_DD7->SetCooperativeLevel(0, DDSCL_NORMAL) )");
    usable = FALSE;
  } else {
    // The driver's (hardware) capabilities only.
    DDCAPS vl_DDCaps{};
    vl_DDCaps.dwSize = sizeof(vl_DDCaps);
    static_assert(sizeof(DDCAPS) == 380);
    if (FAILED(pl_DD7->GetCaps(&vl_DDCaps, nullptr))) {
      DebugPrint("if( FAILED( vl_nHR = pl_DD7->GetCaps( &vl_DDCaps, NULL ) ) )");
      usable = FALSE;
    } else {
      // Every bit is looked at, so the texts name all that are missing.
      struct Needed {
        DWORD bit;
        const char* text;
      };
      static constexpr Needed kNeeded[] = {
          {DDCAPS_BLTFOURCC, "if(!(vl_DDCaps.dwCaps & DDCAPS_BLTFOURCC) )"},
          {DDCAPS_BLT, "if(!(vl_DDCaps.dwCaps & DDCAPS_BLT ) )"},
          {DDCAPS_BLTCOLORFILL, "if(!(vl_DDCaps.dwCaps & DDCAPS_BLTCOLORFILL) )"},
          {DDCAPS_BLTSTRETCH, "if(!(vl_DDCaps.dwCaps & DDCAPS_BLTSTRETCH   ) )"},
      };
      for (const Needed& needed : kNeeded) {
        if ((vl_DDCaps.dwCaps & needed.bit) == 0) {
          DebugPrint("%s", needed.text);
          usable = FALSE;
        }
      }
    }
  }
  pl_DD7->Release();
  return usable;
}

void DirectDrawRenderer::ReleaseSurfaces() {
  // The display object goes first; each surface and the clipper hold their own references.
  ReleaseInterface(&pm_DD7);
  ReleaseInterface(&pm_DD7SPrimary);
  ReleaseInterface(&pm_DD7SVideo);
  ReleaseInterface(&m_clipper);
}

BOOL DirectDrawRenderer::CreateSurfaces() {
  // The old set goes whole: its sizes and window may be stale.
  ReleaseSurfaces();
  if (!m_directDrawUsable) return TRUE;
  ++m_surfaceSetsMade;
  if (FAILED(DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&pm_DD7), IID_IDirectDraw7,
                                nullptr))) {
    DebugPrint(
        "if( FAILED( vl_nHR = DirectDrawCreateEx( NULL, (VOID**)&pm_DD7, IID_IDirectDraw7, NULL "
        ") ) )");
    return FALSE;
  }
  if (FAILED(pm_DD7->SetCooperativeLevel(vm_hWnd, DDSCL_NORMAL))) {
    DebugPrint("if( FAILED(vl_nHR = pm_DD7->SetCooperativeLevel(vm_hWnd, DDSCL_NORMAL)) )");
    return FALSE;
  }
  // The primary surface, which the picture is blitted onto.
  DDSURFACEDESC2 vl_DDSD{};
  vl_DDSD.dwSize = sizeof(vl_DDSD);
  vl_DDSD.dwFlags = DDSD_CAPS;
  vl_DDSD.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  if (FAILED(pm_DD7->CreateSurface(&vl_DDSD, &pm_DD7SPrimary, nullptr))) {
    DebugPrint("if( FAILED( vl_nHR = pm_DD7->CreateSurface( &vl_DDSD, &pm_DD7SPrimary, NULL ) ) )");
    return FALSE;
  }
  // The results are not examined: without a clipper the next picture reports it.
  if (SUCCEEDED(pm_DD7->CreateClipper(0, &m_clipper, nullptr))) {
    m_clipper->SetHWnd(0, vm_hWnd);
    pm_DD7SPrimary->SetClipper(m_clipper);
  }
  // An off-screen YUY2 surface of the picture's size, which the hardware scales from.
  vl_DDSD = DDSURFACEDESC2{};
  vl_DDSD.dwSize = sizeof(vl_DDSD);
  vl_DDSD.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  vl_DDSD.dwWidth = static_cast<DWORD>(m_sourceHeader.biWidth);
  vl_DDSD.dwHeight = static_cast<DWORD>(m_sourceHeader.biHeight);
  vl_DDSD.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
  vl_DDSD.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
  vl_DDSD.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
  vl_DDSD.ddpfPixelFormat.dwFourCC = kFourCcYuy2;
  if (FAILED(pm_DD7->CreateSurface(&vl_DDSD, &pm_DD7SVideo, nullptr))) {
    DebugPrint("if ( FAILED( vl_nHR = pm_DD7->CreateSurface(&vl_DDSD, &pm_DD7SVideo, NULL) ) )");
    return FALSE;
  }
  return TRUE;
}

void DirectDrawRenderer::AllocateBuffers(const BITMAPINFOHEADER& header, bool direct_draw) {
  m_staging.Free();
  m_rgbBuffer.Free();
  const size_t width = static_cast<size_t>(header.biWidth);
  const size_t height = static_cast<size_t>(header.biHeight);
  size_t size = 0;
  FastCopyBuffer* buffer = nullptr;
  if (direct_draw) {
    if (!m_directDrawUsable || header.biCompression != kCompressionI420) return;
    size = width * height * 2;
    buffer = &m_staging;
  } else {
    // NOTE: rows padded to four bytes, as the 24-bit header that draws them says.
    size = Bgr24Stride(header.biWidth) * height;
    buffer = &m_rgbBuffer;
  }
  // A failed allocation leaves the buffer empty, and the pictures that need it are dropped.
  if (size > 0 && size <= UINT32_MAX) (void)buffer->Allocate(static_cast<uint32_t>(size));
}

void DirectDrawRenderer::ConvertToYuy2(const uint8_t* data, const BITMAPINFOHEADER& header) {
  const int32_t width = header.biWidth;
  const int32_t height = header.biHeight;
  const size_t luma = static_cast<size_t>(width) * height;
  const uint8_t* u = data + luma;
  const uint8_t* v = u + luma / 4;
  ConvertI420ToYuy2Frame(m_staging.Data(), data, u, v, width, height);
}

void DirectDrawRenderer::ConvertToRgb24(const uint8_t* data, const BITMAPINFOHEADER& header) {
  const int32_t width = header.biWidth;
  const int32_t height = header.biHeight;
  const size_t luma = static_cast<size_t>(width) * height;
  const uint8_t* u = data + luma;
  const uint8_t* v = u + luma / 4;
  // Read bottom-up, so that the picture is bottom-up as its header says.
  uint8_t* out = m_rgbBuffer.Data();
  ConvertI420ToRgb24Frame(out, data, u, v, width, -height);
  // The converter writes rows of width x 3 bytes; spread them to the padded stride, last row
  // first so that no row is overwritten before it moved.
  const size_t packed = static_cast<size_t>(width) * 3;
  const size_t stride = Bgr24Stride(width);
  if (stride == packed) return;
  for (int32_t row = height - 1; row > 0; --row) {
    std::memmove(out + row * stride, out + row * packed, packed);
  }
}

void DirectDrawRenderer::CopyLines(const DDSURFACEDESC2& surface, const uint8_t* data,
                                   const BITMAPINFOHEADER& header) {
  auto* memory = static_cast<uint8_t*>(surface.lpSurface);
  if (memory == nullptr) return;
  // The surface was made for this header; bounded by it all the same.
  const uint32_t rows =
      std::min<uint32_t>(static_cast<uint32_t>(header.biHeight), surface.dwHeight);
  const uint32_t row_bytes = static_cast<uint32_t>(header.biWidth) * 2;
  const uint32_t copy_bytes = std::min<uint32_t>(row_bytes, surface.dwWidth * 2);
  for (uint32_t row = 0; row < rows; ++row) {
    m_staging.Copy(memory + static_cast<size_t>(row) * surface.lPitch, data, copy_bytes,
                   kCopyWidest);
    data += row_bytes;
  }
}

void DirectDrawRenderer::Present(HWND window, int border, const uint8_t* picture,
                                 const BITMAPINFOHEADER& header, RECT source,
                                 bool /*deinterlace*/) {
  // No window: the surfaces belonged to the one that goes, and are released with it.
  if (window == nullptr) {
    vm_hWnd = nullptr;
    ReleaseSurfaces();
    return;
  }
  if (picture == nullptr || header.biWidth <= 0 || header.biHeight <= 0) return;
  // YUV pictures go through the display hardware where it can; RGB pictures always through GDI.
  if (m_directDrawUsable && header.biCompression != BI_RGB) {
    PresentDirectDraw(window, border, picture, header, source);
  } else {
    PresentGdi(window, border, picture, header, source);
  }
}

void DirectDrawRenderer::PresentDirectDraw(HWND window, int border, const uint8_t* picture,
                                           const BITMAPINFOHEADER& header, RECT source) {
  // A new window, size or format makes a new set of surfaces.
  if (window != vm_hWnd || m_sourceHeader.biHeight != header.biHeight ||
      m_sourceHeader.biWidth != header.biWidth ||
      m_sourceHeader.biCompression != header.biCompression) {
    vm_hWnd = window;
    m_sourceHeader = header;
    CreateSurfaces();
    AllocateBuffers(header, /*direct_draw=*/true);
  }
  // The blit's target: the window's client area on the screen, inside the border.
  RECT screen{};
  GetClientRect(window, &screen);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  OffsetRect(&screen, origin.x, origin.y);
  if (IsRectEmpty(&screen)) return;
  InflateRect(&screen, -border, -border);
  // A set that could not be made: the window shows black.
  if (pm_DD7 == nullptr || pm_DD7SPrimary == nullptr || pm_DD7SVideo == nullptr ||
      m_clipper == nullptr) {
    m_diagnostics.Report("Lumivo pictures without DirectDraw surfaces", "DD7 ERR");
    HDC dc = GetDC(window);
    if (dc != nullptr) {
      RECT client{};
      GetClientRect(window, &client);
      FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
      ReleaseDC(window, dc);
    }
    return;
  }
  // A lost surface (the display mode changed) is restored and this picture dropped.
  DDSURFACEDESC2 locked{};
  locked.dwSize = sizeof(locked);
  if (FAILED(pm_DD7SVideo->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr))) {
    pm_DD7SVideo->Restore();
    pm_DD7SPrimary->Restore();
    pm_DD7SVideo->Unlock(nullptr);
    return;
  }
  const uint8_t* data = picture;
  if (header.biCompression != kCompressionYuy2) {
    if (header.biCompression != kCompressionI420 || m_staging.Data() == nullptr) {
      // NOTE: only I420 converts; without the staging buffer there is nothing to copy from.
      pm_DD7SVideo->Unlock(nullptr);
      return;
    }
    ConvertToYuy2(picture, header);
    data = m_staging.Data();
  }
  CopyLines(locked, data, header);
  pm_DD7SVideo->Unlock(nullptr);
  // The clipper keeps the blit inside the window; the blitter converts and scales.
  pm_DD7SPrimary->Blt(&screen, pm_DD7SVideo, &source, 0, nullptr);
}

void DirectDrawRenderer::PresentGdi(HWND window, int border, const uint8_t* picture,
                                    const BITMAPINFOHEADER& header, RECT source) {
  // NOTE: the compression is compared as well as the size: a BGR picture after an I420
  // one of the same size must not be drawn with the I420 picture's header or buffer.
  if (m_sourceHeader.biWidth != header.biWidth || m_sourceHeader.biHeight != header.biHeight ||
      m_sourceHeader.biCompression != header.biCompression) {
    m_sourceHeader = header;
    AllocateBuffers(header, /*direct_draw=*/false);
  }
  // The header that describes the data drawn.
  BITMAPINFO info{};
  info.bmiHeader = header;
  const uint8_t* data = picture;
  if (header.biCompression != BI_RGB) {
    // NOTE: a picture that cannot be converted (no RGB buffer, or not I420) is skipped rather
    // than drawn from a block smaller than its header says.
    if (header.biCompression != kCompressionI420 || m_rgbBuffer.Data() == nullptr) return;
    ConvertToRgb24(picture, header);
    data = m_rgbBuffer.Data();
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    info.bmiHeader.biSizeImage = static_cast<DWORD>(m_rgbBuffer.Size());
  }
  HDC dc = GetDC(window);
  if (dc == nullptr) return;
  RECT client{};
  GetClientRect(window, &client);
  if (!IsRectEmpty(&client)) {
    InflateRect(&client, -border, -border);
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchDIBits(dc, client.left, client.top, client.right - client.left,
                  client.bottom - client.top, source.left, source.top, source.right - source.left,
                  source.bottom - source.top, data, &info, DIB_RGB_COLORS, SRCCOPY);
  }
  ReleaseDC(window, dc);
}
