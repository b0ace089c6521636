/*
 * Shows COM property pages for a set of objects in one modal dialog, with a tab per page and OK,
 * Cancel and Apply buttons. OleCreatePropertyFrame creates the pages and gives them the objects,
 * then passes them to PropertyFrame, which sizes itself around them and activates them in
 * OnInitDialog. A page reports edits through OnStatusChange, which asks the pages again whether
 * they are dirty; OK and Apply both write through ApplyAll. Pages are deactivated while the window
 * is being destroyed, and detached and released in the frame's destructor.
 */
#include "platform/dialogs/property_frame.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/creation.h"
#include "platform/com/property_pages.h"
#include "platform/controls/controls.h"
#include "platform/dialogs/dialog.h"
#include "platform/gdi/gdi.h"

namespace {

constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kButtonGap = 6;

// Copying this struct does not add a reference; the one reference is given back by PropertyFrame's
// destructor, so a page must end up in exactly one frame.
struct FramePage {
  IPropertyPage* page;  // one reference
  std::string title;
  SIZE size;
};

// The frame's template is made for each frame; held in a base so that it exists before the
// dialog keeps its address.
struct FrameTemplate {
  DialogTemplate frame_template;
};

// Bases are built in the order listed and destroyed in reverse, so FrameTemplate has to stay ahead
// of CDialog, which holds a reference to the template for its whole life.
class PropertyFrame final : private FrameTemplate, public CDialog, public IPropertyPageSite {
 public:
  PropertyFrame(const std::string& caption, std::vector<FramePage> pages, POINT origin, HWND owner)
      : FrameTemplate{MakeTemplate(caption)},
        CDialog(frame_template, owner != nullptr ? CWnd::FromHandle(owner) : nullptr),
        pages_(std::move(pages)),
        origin_(origin) {}

  // DoModal has already destroyed the window, so the pages are inactive by now. Each must drop its
  // site pointer before the frame goes: the frame's reference count is not real, and a page that
  // outlives it would be left with a dangling pointer.
  ~PropertyFrame() override {
    for (FramePage& page : pages_) {
      page.page->SetPageSite(nullptr);
      page.page->SetObjects(0, nullptr);
      page.page->Release();
    }
  }

  // The frame lives on its caller's stack: the pages' references to it are not counted.
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IPropertyPageSite) {
      *object = static_cast<IPropertyPageSite*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }

  HRESULT OnStatusChange(DWORD /*flags*/) override {
    EnableApply();
    return S_OK;
  }

  // Works from the inside out: page area, tab control around it, buttons below, then the frame.
  // CDialog's version is not called, as the frame has no members to exchange with controls.
  BOOL OnInitDialog() override {
    // The area takes the largest width and the largest height separately, so every page fits and
    // switching tabs moves nothing: pages of 300 by 200 and 250 by 260 give 300 by 260.
    SIZE area{0, 0};
    for (const FramePage& page : pages_) {
      area.cx = std::max(area.cx, page.size.cx);
      area.cy = std::max(area.cy, page.size.cy);
    }
    const RECT display{platform::kPropertyFramePageX, platform::kPropertyFramePageY,
                       platform::kPropertyFramePageX + area.cx,
                       platform::kPropertyFramePageY + area.cy};
    // TCM_ADJUSTRECT with TRUE goes from the wanted display area to the tab control's full
    // rectangle, adding room for the tabs and borders.
    RECT tab = display;
    HWND tabs = ::GetDlgItem(m_hWnd, AFX_IDC_TAB_CONTROL);
    ::SendMessage(tabs, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&tab));
    // The three buttons need a width of their own when the pages are narrow.
    const int buttons_width = 3 * kButtonWidth + 2 * kButtonGap;
    // Three buttons of 75 and two gaps of 6 need 237 pixels.
    tab.right = std::max<LONG>(tab.right, tab.left + buttons_width);
    ::MoveWindow(tabs, tab.left, tab.top, tab.right - tab.left, tab.bottom - tab.top, FALSE);
    const int button_top = tab.bottom + platform::kPropertyFrameMargin;
    const int ids[] = {IDOK, IDCANCEL, ID_APPLY_NOW};
    for (int i = 0; i < 3; ++i) {
      // Buttons are aligned to the right edge. With tab.right at 300 they start at 63, 144 and
      // 225, and the last one ends at 300.
      const int left = tab.right - (3 - i) * kButtonWidth - (2 - i) * kButtonGap;
      ::MoveWindow(::GetDlgItem(m_hWnd, ids[i]), left, button_top, kButtonWidth, kButtonHeight,
                   FALSE);
    }
    // Tabs are added in the order of pages_, because ShowSelectedPage uses the tab index as an
    // index into it. The site is set before Activate so that a page can already report to the
    // frame while it is being shown.
    for (FramePage& page : pages_) {
      TCITEMA item{};
      item.mask = TCIF_TEXT;
      item.pszText = page.title.data();
      ::SendMessage(tabs, TCM_INSERTITEMA, pages_.size(), reinterpret_cast<LPARAM>(&item));
      page.page->SetPageSite(this);
      // A failure is only logged: the page keeps its tab, which keeps the indices in step.
      if (FAILED(page.page->Activate(m_hWnd, &display, TRUE))) {
        std::fprintf(stderr, "property frame: the page \"%s\" cannot show itself\n",
                     page.title.c_str());
      }
    }
    if (!pages_.empty()) pages_[0].page->Show(SW_SHOW);
    EnableApply();
    // The frame's size follows its pages; its corner goes where the caller asked.
    RECT owner_rect{0, 0, 0, 0};
    // The asked position is relative to the owner's top left corner, or to the screen's without an
    // owner: an owner at (200, 100) and an origin of (10, 20) put the frame at (210, 120). This
    // replaces the centring done at creation.
    if (HWND owner = ::GetWindow(m_hWnd, GW_OWNER)) ::GetWindowRect(owner, &owner_rect);
    SetWindowPos(nullptr, owner_rect.left + origin_.x, owner_rect.top + origin_.y,
                 tab.right + platform::kPropertyFrameMargin,
                 button_top + kButtonHeight + platform::kPropertyFrameMargin, SWP_NOZORDER);
    return TRUE;
  }

  // A page that refuses its changes keeps the frame open, but pages that accepted theirs have
  // already written them.
  void OnOK() override {
    if (!ApplyAll()) return;
    EndDialog(IDOK);
  }

  BOOL OnWndMsg(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) override {
    if (message == WM_COMMAND && LOWORD(wparam) == ID_APPLY_NOW && HIWORD(wparam) == BN_CLICKED) {
      ApplyAll();
      *result = 0;
      return TRUE;
    }
    // Falls through to CDialog afterwards, which still has to take the frame off the list of open
    // dialogs.
    if (message == WM_DESTROY) {
      // Each page is told before its window goes with the frame's.
      for (FramePage& page : pages_) page.page->Deactivate();
    }
    if (message == WM_NOTIFY) {
      const auto* header = reinterpret_cast<const NMHDR*>(lparam);
      if (header != nullptr && header->idFrom == AFX_IDC_TAB_CONTROL &&
          header->code == TCN_SELCHANGE) {
        ShowSelectedPage(static_cast<int>(::SendMessage(header->hwndFrom, TCM_GETCURSEL, 0, 0)));
        *result = 0;
        return TRUE;
      }
    }
    return CDialog::OnWndMsg(message, wparam, lparam, result);
  }

 private:
  // Static because it runs before any base of the frame exists. The controls have no positions or
  // sizes here; OnInitDialog sets them once the page sizes are known.
  static DialogTemplate MakeTemplate(const std::string& caption) {
    DialogTemplate made{
        .id = 0,
        .caption = caption + " Properties",
        .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
        .controls = {
            {.class_name = WC_TABCONTROL, .id = AFX_IDC_TAB_CONTROL, .style = WS_VISIBLE},
            {.class_name = WC_BUTTON,
             .id = IDOK,
             .text = "OK",
             .style = WS_VISIBLE | BS_DEFPUSHBUTTON},
            {.class_name = WC_BUTTON, .id = IDCANCEL, .text = "Cancel", .style = WS_VISIBLE},
            {.class_name = WC_BUTTON, .id = ID_APPLY_NOW, .text = "Apply", .style = WS_VISIBLE},
        }};
    return made;
  }

  // The other pages are hidden before the selected one is shown, so two never overlap. A selection
  // of -1, meaning no tab, hides them all.
  void ShowSelectedPage(int selected) {
    for (size_t i = 0; i < pages_.size(); ++i) {
      if (static_cast<int>(i) != selected) pages_[i].page->Show(SW_HIDE);
    }
    if (selected >= 0 && selected < static_cast<int>(pages_.size())) {
      pages_[selected].page->Show(SW_SHOW);
    }
  }

  // Apply is offered while a page has changes.
  void EnableApply() {
    bool dirty = false;
    // IsPageDirty answers S_FALSE for an unchanged page, which is also a success code, so the test
    // is for S_OK exactly. Once one page is dirty the rest are not asked.
    for (const FramePage& page : pages_) dirty = dirty || page.page->IsPageDirty() == S_OK;
    ::EnableWindow(::GetDlgItem(m_hWnd, ID_APPLY_NOW), dirty ? TRUE : FALSE);
  }

  // Every changed page writes its changes; false when one of them refused.
  bool ApplyAll() {
    // One refusal does not stop the loop: the remaining changed pages still get to write.
    bool applied = true;
    for (FramePage& page : pages_) {
      if (page.page->IsPageDirty() == S_OK && FAILED(page.page->Apply())) applied = false;
    }
    // Asks the pages again, so Apply stays enabled for as long as one of them still reports
    // changes.
    EnableApply();
    return applied;
  }

  std::vector<FramePage> pages_;
  POINT origin_;
};

}  // namespace

// Blocks until the frame is closed. S_OK means that the frame was shown, whether the user chose OK
// or Cancel.
HRESULT OleCreatePropertyFrame(HWND owner, UINT x, UINT y, LPCOLESTR caption, ULONG object_count,
                               IUnknown** objects, ULONG page_count, const CLSID* pages,
                               LCID /*locale*/, DWORD /*reserved*/, LPVOID /*reserved_pointer*/) {
  if (object_count == 0 || objects == nullptr || page_count == 0 || pages == nullptr) {
    return E_INVALIDARG;
  }
  std::vector<FramePage> made;
  HRESULT first_failure = S_OK;
  for (ULONG i = 0; i < page_count; ++i) {
    IPropertyPage* page = nullptr;
    HRESULT hr = CoCreateInstance(pages[i], nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                                  reinterpret_cast<void**>(&page));
    PROPPAGEINFO info{};
    if (SUCCEEDED(hr)) hr = page->SetObjects(object_count, objects);
    if (SUCCEEDED(hr)) hr = page->GetPageInfo(&info);
    // A page that fails at any of the three steps is skipped and the frame opens with the others.
    // The first failure is kept for the case where none is left.
    if (FAILED(hr)) {
      std::fprintf(stderr, "property frame: page %s left out (0x%08X)\n",
                   com::GuidToString(pages[i]).c_str(), static_cast<unsigned>(hr));
      // Null when the creation itself failed; otherwise the reference has not yet passed to `made`
      // and must be given back here.
      if (page != nullptr) page->Release();
      if (SUCCEEDED(first_failure)) first_failure = hr;
      continue;
    }
    // The page's reference moves into the list. The title is copied as UTF-8, so the strings
    // GetPageInfo allocated for its caller can be freed right after.
    made.push_back(FramePage{page, com::Utf16ToUtf8(info.pszTitle), info.size});
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszDocString);
    CoTaskMemFree(info.pszHelpFile);
  }
  if (made.empty()) return first_failure;
  const std::string name = caption != nullptr ? com::Utf16ToUtf8(caption) : std::string();
  PropertyFrame frame(name, std::move(made), POINT{static_cast<LONG>(x), static_cast<LONG>(y)},
                      owner);
  // -1 covers a frame that could not be made and a loop that ended without EndDialog, such as on
  // WM_QUIT.
  return frame.DoModal() == -1 ? E_FAIL : S_OK;
}
