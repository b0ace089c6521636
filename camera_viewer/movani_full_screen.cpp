#include "camera_viewer/movani_full_screen.h"

#include <mutex>

#include "camera_viewer/movani_ctrl.h"

namespace {
constexpr char kFullScreenClass[] = "LumivoFullScreen";
}  // namespace

BEGIN_MESSAGE_MAP(MyFrameWnd, CWnd)
ON_WM_KEYDOWN()
ON_WM_LBUTTONDOWN()
ON_WM_CHAR()
END_MESSAGE_MAP()

MyFrameWnd::~MyFrameWnd() = default;

void MyFrameWnd::OnLeaveFullScreen() {
  // No change notification and no modified mark: the page did not ask for it.
  if (m_fullScreen != nullptr) *m_fullScreen = FALSE;
  if (m_shown != nullptr) m_shown->store(FALSE);
  ShowWindow(SW_HIDE);
}

void MyFrameWnd::OnKeyDown(UINT /*key*/, UINT /*repeat*/, UINT /*flags*/) { OnLeaveFullScreen(); }

void MyFrameWnd::OnLButtonDown(UINT /*flags*/, CPoint /*point*/) { OnLeaveFullScreen(); }

void MyFrameWnd::OnChar(UINT /*character*/, UINT /*repeat*/, UINT /*flags*/) {}

void CMovaniCtrl::TearDownFullScreen() {
  if (m_fullScreenWindow == nullptr) return;
  HWND window = m_fullScreenWindow->m_hWnd;
  HDC dc = nullptr;
  {
    // The presenter draws into the window under this lock: it never sees it half gone.
    std::lock_guard<std::mutex> hold(m_view.lock);
    m_view.fullScreenWindow = nullptr;
    dc = m_view.fullScreenDeviceContext;
    m_view.fullScreenDeviceContext = nullptr;
    m_fullScreenShown = FALSE;
    // The renderer's surfaces belong to this window: released with it.
    if (m_view.renderer != nullptr) {
      m_view.renderer->Present(nullptr, 0, nullptr, BITMAPINFOHEADER{}, RECT{}, false);
    }
  }
  if (window != nullptr) {
    if (dc != nullptr) ::ReleaseDC(window, dc);
    m_fullScreenWindow->DestroyWindow();
  }
  m_fullScreenWindow.reset();
}

void CMovaniCtrl::ApplyFullScreen() {
  // Only once a picture has arrived on this connection.
  m_view.fullScreen.store(&m_fullScreenShown);
  if (!m_view.firstPictureSent.load()) m_fullScreen = FALSE;
  if (m_fullScreen && m_hWnd != nullptr) {
    // A window already there goes completely first.
    TearDownFullScreen();
    // A borderless window over the whole screen, on a black ground.
    m_fullScreenWindow = std::make_unique<MyFrameWnd>(&m_fullScreen, &m_fullScreenShown);
    const int width = ::GetSystemMetrics(SM_CXSCREEN);
    const int height = ::GetSystemMetrics(SM_CYSCREEN);
    WNDCLASS existing{};
    if (!::GetClassInfo(nullptr, kFullScreenClass, &existing)) {
      WNDCLASS window_class{};
      window_class.lpfnWndProc = &::DefWindowProc;
      window_class.hbrBackground = static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
      window_class.lpszClassName = kFullScreenClass;
      ::RegisterClass(&window_class);
    }
    if (!m_fullScreenWindow->CreateEx(0, kFullScreenClass, "", WS_POPUP, 0, 0, width, height,
                                      m_hWnd, nullptr)) {
      m_fullScreenWindow.reset();
      m_fullScreen = FALSE;
    } else {
      // The presenter draws into it from the next picture on; it takes the keyboard, so a key
      // leaves full screen.
      m_fullScreenWindow->ShowWindow(SW_SHOW);
      HDC dc = ::GetDC(m_fullScreenWindow->m_hWnd);
      ::SetStretchBltMode(dc, COLORONCOLOR);
      {
        std::lock_guard<std::mutex> hold(m_view.lock);
        m_view.fullScreenDeviceContext = dc;
        m_view.screenWidth = width;
        m_view.screenHeight = height;
        m_view.fullScreenWindow = m_fullScreenWindow->m_hWnd;
        m_fullScreenShown = TRUE;
      }
      m_fullScreenWindow->MoveWindow(0, 0, width, height, TRUE);
      m_fullScreenWindow->SetFocus();
    }
  } else if (!m_fullScreen) {
    TearDownFullScreen();
  }
  SetModifiedFlag();
}

void CMovaniCtrl::CleanUpFullScreen() {
  if (!m_fullScreen && m_fullScreenWindow != nullptr) TearDownFullScreen();
}
