#pragma once
// DirectDraw-style surfaces: a display object, primary and off-screen surfaces in memory, and
// clippers bound to windows. An off-screen YUY2 surface is filled through Lock/Unlock; a Blt
// onto the primary surface converts it (ITU-R BT.601, studio range, by the controls' integer
// equations) and stretches it with nearest-pixel mapping into the clipper's window, drawing
// there like any other drawing into the window (it shows in the window's picture and in the
// drawing journal).
//
// The driver's capabilities are all six blit and overlay bits unless narrowed by
// platform::SetDirectDrawCaps or the environment variable PLATFORM_DIRECTDRAW_CAPS (a mask,
// decimal or 0x hex, read at each DirectDrawCreateEx). Tests can make surface creation fail
// and lose every surface.
//
// Threads: the objects may be used from any thread (one thread at a time per object); a
// Blt draws into the window from the calling thread.

#include <cstdint>
#include <optional>

#include "platform/base_types.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"

#pragma GCC visibility push(default)

inline constexpr DWORD DDSCL_NORMAL = 0x00000008;

inline constexpr DWORD DDCAPS_BLT = 0x00000040;
inline constexpr DWORD DDCAPS_BLTFOURCC = 0x00000100;
inline constexpr DWORD DDCAPS_BLTSTRETCH = 0x00000200;
inline constexpr DWORD DDCAPS_OVERLAY = 0x00000800;
inline constexpr DWORD DDCAPS_BLTCOLORFILL = 0x04000000;
inline constexpr DWORD DDCAPS_BLTDEPTHFILL = 0x10000000;

inline constexpr DWORD DDSD_CAPS = 0x00000001;
inline constexpr DWORD DDSD_HEIGHT = 0x00000002;
inline constexpr DWORD DDSD_WIDTH = 0x00000004;
inline constexpr DWORD DDSD_PITCH = 0x00000008;
inline constexpr DWORD DDSD_LPSURFACE = 0x00000800;
inline constexpr DWORD DDSD_PIXELFORMAT = 0x00001000;

inline constexpr DWORD DDSCAPS_OFFSCREENPLAIN = 0x00000040;
inline constexpr DWORD DDSCAPS_PRIMARYSURFACE = 0x00000200;

inline constexpr DWORD DDPF_FOURCC = 0x00000004;
inline constexpr DWORD kFourCcYuy2 = 0x32595559;  // "YUY2"

inline constexpr DWORD DDLOCK_WAIT = 0x00000001;

inline constexpr HRESULT DD_OK = S_OK;
inline constexpr HRESULT DDERR_INVALIDPARAMS = MakeHresult(0x80070057u);
inline constexpr HRESULT DDERR_OUTOFMEMORY = MakeHresult(0x8007000Eu);
inline constexpr HRESULT DDERR_INVALIDOBJECT = MakeHresult(0x887600A0u);
inline constexpr HRESULT DDERR_NOCLIPPERATTACHED = MakeHresult(0x887600CDu);
inline constexpr HRESULT DDERR_SURFACELOST = MakeHresult(0x887601C2u);
inline constexpr HRESULT DDERR_INVALIDPIXELFORMAT = MakeHresult(0x88760091u);
inline constexpr HRESULT DDERR_NOTLOCKED = MakeHresult(0x887601ACu);
inline constexpr HRESULT DDERR_SURFACEBUSY = MakeHresult(0x887601AEu);

struct DDCAPS {
  DWORD dwSize;
  DWORD dwCaps;
  DWORD dwCaps2;
  DWORD dwCKeyCaps;
  DWORD dwFXCaps;
  DWORD dwReserved[90];  // the rest of the driver's figures, reported as 0
};

struct DDPIXELFORMAT {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwFourCC;
  DWORD dwRGBBitCount;
  DWORD dwRBitMask;
  DWORD dwGBitMask;
  DWORD dwBBitMask;
  DWORD dwRGBAlphaBitMask;
};

struct DDSCAPS2 {
  DWORD dwCaps;
  DWORD dwCaps2;
  DWORD dwCaps3;
  DWORD dwCaps4;
};

struct DDSURFACEDESC2 {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwHeight;
  DWORD dwWidth;
  LONG lPitch;
  DWORD dwBackBufferCount;
  DWORD dwMipMapCount;
  DWORD dwAlphaBitDepth;
  DWORD dwReserved;
  void* lpSurface;
  DWORD dwColorKeys[8];
  DDPIXELFORMAT ddpfPixelFormat;
  DDSCAPS2 ddsCaps;
  DWORD dwTextureStage;
};

struct IDirectDrawClipper : IUnknown {
  // Binds the clipper to a window: blits through it draw inside that window only.
  virtual HRESULT SetHWnd(DWORD flags, HWND window) = 0;
  virtual HRESULT GetHWnd(HWND* window) = 0;

 protected:
  ~IDirectDrawClipper() = default;
};

struct IDirectDrawSurface7 : IUnknown {
  // Off-screen surfaces: the whole surface (`rect` must be null), its memory and pitch in
  // `desc`. DDERR_SURFACELOST while lost; DDERR_SURFACEBUSY when already locked.
  virtual HRESULT Lock(RECT* rect, DDSURFACEDESC2* desc, DWORD flags, HANDLE event) = 0;
  virtual HRESULT Unlock(RECT* rect) = 0;
  // Makes a lost surface usable again (its contents are undefined, here kept).
  virtual HRESULT Restore() = 0;
  virtual HRESULT IsLost() = 0;
  // Onto a primary surface from a YUY2 off-screen one: `destination` in screen coordinates
  // (null: the clipper's window), `source_rect` within the source (null: all of it).
  // DDERR_NOCLIPPERATTACHED without a clipper bound to a window.
  virtual HRESULT Blt(RECT* destination, IDirectDrawSurface7* source, RECT* source_rect,
                      DWORD flags, void* effects) = 0;
  virtual HRESULT SetClipper(IDirectDrawClipper* clipper) = 0;
  virtual HRESULT GetSurfaceDesc(DDSURFACEDESC2* desc) = 0;
  // Off-screen surfaces: from now on the surface's pixels are the caller's memory
  // (`desc->lpSurface`, rows `desc->lPitch` bytes apart; dwFlags DDSD_LPSURFACE | DDSD_PITCH,
  // `flags` 0): Lock hands it out and Blt reads it. The caller keeps at least lPitch x height
  // bytes alive there for as long as the surface may be locked or blitted. DDERR_INVALIDPARAMS
  // for a primary surface, other flags, null memory or a pitch shorter than a row;
  // DDERR_SURFACEBUSY while locked.
  virtual HRESULT SetSurfaceDesc(DDSURFACEDESC2* desc, DWORD flags) = 0;

 protected:
  ~IDirectDrawSurface7() = default;
};

struct IDirectDraw7 : IUnknown {
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
  // The driver's capabilities into `driver` (dwSize must be set); `emulation` may be null.
  virtual HRESULT GetCaps(DDCAPS* driver, DDCAPS* emulation) = 0;
  // A primary surface (DDSCAPS_PRIMARYSURFACE) or an off-screen YUY2 surface
  // (DDSCAPS_OFFSCREENPLAIN with width, height and the YUY2 FOURCC; width 1 to 4096 and
  // height 1 to 4096). The cooperative level must be set first.
  virtual HRESULT CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface7** surface,
                                IUnknown* outer) = 0;
  virtual HRESULT CreateClipper(DWORD flags, IDirectDrawClipper** clipper, IUnknown* outer) = 0;

 protected:
  ~IDirectDraw7() = default;
};

inline constexpr IID IID_IDirectDraw7 = {
    0x15E65EC0, 0x3B9C, 0x11D2, {0xB9, 0x2F, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x5B}};
inline constexpr IID IID_IDirectDrawSurface7 = {
    0x06675A80, 0x3B9B, 0x11D2, {0xB9, 0x2F, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x5B}};
inline constexpr IID IID_IDirectDrawClipper = {
    0x6C14DB85, 0xA733, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};

// The display object of the default device (`driver` null) as IID_IDirectDraw7.
HRESULT DirectDrawCreateEx(GUID* driver, void** object, REFIID iid, IUnknown* outer);

namespace platform {

// All six capability bits.
inline constexpr DWORD kDirectDrawFullCaps = DDCAPS_BLT | DDCAPS_BLTFOURCC | DDCAPS_BLTSTRETCH |
                                             DDCAPS_OVERLAY | DDCAPS_BLTCOLORFILL |
                                             DDCAPS_BLTDEPTHFILL;
// Narrows the driver's capabilities for display objects made from now on; overrides the
// environment variable until called with std::nullopt.
void SetDirectDrawCaps(std::optional<DWORD> caps);
// Makes the `n`-th CreateSurface from now fail with DDERR_OUTOFMEMORY (0 disarms).
void DirectDrawTestFailCreateSurface(int n);
// Loses every surface that exists now, as a display mode change does.
void DirectDrawTestLoseSurfaces();
// Surfaces alive in the process.
int DirectDrawSurfaceCount();
// Blits drawn into a window since the process started.
int64_t DirectDrawBltCount();

}  // namespace platform

#pragma GCC visibility pop
