// Dialogs from C++ templates: sizes in dialog units, controls by id, WM_INITDIALOG and data
// exchange, the modal loop and the keys and buttons that end it, the library's colours; and
// a window's device context that another thread holds past the window's end.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/afx/module.h"
#include "platform/controls/controls.h"
#include "platform/dialogs/dialog.h"
#include "platform/gdi/gdi.h"
#include "platform/host_services/host_services.h"
#include "platform/tests/dib_header.h"
#include "platform/window/input.h"
#include "platform/window/menu.h"
#include "platform/window/message_queue.h"

namespace {

constexpr int kNameId = 1001;
constexpr int kCountId = 1002;
constexpr int kDefaultId = 1003;

// The default button is Apply, not OK, so a test can tell whether Enter follows the
// BS_DEFPUSHBUTTON style or simply presses IDOK. The label's id of -1 is never looked up.
const DialogTemplate kForm = {
    .id = 300,
    .caption = "Form",
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
    .cx = 160,
    .cy = 80,
    .controls =
        {
            {.class_name = WC_STATIC,
             .id = -1,
             .text = "Name:",
             .style = WS_VISIBLE,
             .x = 7,
             .y = 7,
             .cx = 40,
             .cy = 8},
            {.class_name = WC_EDIT,
             .id = kNameId,
             .style = WS_VISIBLE | WS_BORDER,
             .x = 50,
             .y = 7,
             .cx = 100,
             .cy = 12},
            {.class_name = WC_EDIT,
             .id = kCountId,
             .style = WS_VISIBLE | WS_BORDER,
             .x = 50,
             .y = 24,
             .cx = 40,
             .cy = 12},
            {.class_name = WC_BUTTON,
             .id = IDOK,
             .text = "OK",
             .style = WS_VISIBLE,
             .x = 7,
             .y = 59,
             .cx = 50,
             .cy = 14},
            {.class_name = WC_BUTTON,
             .id = kDefaultId,
             .text = "Apply",
             .style = WS_VISIBLE | BS_DEFPUSHBUTTON,
             .x = 60,
             .y = 59,
             .cx = 50,
             .cy = 14},
        },
};

const DialogTemplate kBlackChild = {.id = 301,
                                    .style = WS_CHILD | WS_VISIBLE,
                                    .x = 10,
                                    .y = 10,
                                    .cx = 40,
                                    .cy = 20,
                                    .font_face = "System",
                                    .font_points = 10};

// Two members travel to and from the two edits through DoDataExchange, and the counters record how
// often the dialog was initialised and its default button pressed. The class never calls on_idle
// itself; the modal test does so from the platform's idle hook.
class FormDialog : public CDialog {
 public:
  explicit FormDialog(CWnd* parent = nullptr) : CDialog(kForm, parent) {}
  CString name = "first";
  int count = 7;
  int init_calls = 0;
  int default_presses = 0;
  std::function<void(FormDialog*)> on_idle;

  BOOL OnInitDialog() override {
    ++init_calls;
    // The base class runs the first exchange, which puts "first" and 7 into the edits; without
    // this call they would stay empty.
    return CDialog::OnInitDialog();
  }
  // One function serves both directions: the exchange object says whether the members are filled
  // from the controls or the controls from the members.
  void DoDataExchange(CDataExchange* exchange) override {
    DDX_Text(exchange, kNameId, name);
    DDX_Text(exchange, kCountId, count);
  }
  void OnApply() {
    ++default_presses;
    // The id given here becomes DoModal's result. No exchange is run, so text typed into the edits
    // does not reach the members this way.
    EndDialog(kDefaultId);
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(FormDialog, CDialog)
ON_BN_CLICKED(kDefaultId, &FormDialog::OnApply)
END_MESSAGE_MAP()

std::string TextOf(HWND window) {
  char text[256] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

TEST(Dialog, ModelessDialogIsSizedInDialogUnitsAndExchangesData) {
  FormDialog dialog;
  ASSERT_TRUE(dialog.Create());
  EXPECT_EQ(dialog.init_calls, 1);
  // The expected sizes need the base units of the font the dialog uses, so a font is made from the
  // same template and deleted once measured.
  HFONT font = CreateDialogFont(kForm);
  const SIZE units = DialogBaseUnits(font);
  DeleteObject(font);
  ASSERT_GT(units.cx, 2);
  ASSERT_GT(units.cy, 8);
  RECT client{};
  GetClientRect(dialog.GetSafeHwnd(), &client);
  // Across, four dialog units make one base width; down, eight make one base height. With base
  // units of 6 by 13 the client area would be 240 by 130 pixels.
  EXPECT_EQ(client.right, MulDiv(160, units.cx, 4));
  EXPECT_EQ(client.bottom, MulDiv(80, units.cy, 8));
  HWND edit = GetDlgItem(dialog.GetSafeHwnd(), kCountId);
  ASSERT_NE(edit, nullptr);
  RECT box{};
  GetWindowRect(edit, &box);
  POINT origin{0, 0};
  ClientToScreen(dialog.GetSafeHwnd(), &origin);
  EXPECT_EQ(box.left - origin.x, MulDiv(50, units.cx, 4));
  EXPECT_EQ(box.top - origin.y, MulDiv(24, units.cy, 8));
  // The right edge is at 50 + 40 = 90 units, and the width is the distance between the two rounded
  // edges. With a base width of 7 that is 158 - 88 = 70.
  EXPECT_EQ(box.right - box.left, MulDiv(90, units.cx, 4) - MulDiv(50, units.cx, 4));
  // Members went to the controls at WM_INITDIALOG, and come back by UpdateData.
  EXPECT_EQ(TextOf(GetDlgItem(dialog.GetSafeHwnd(), kNameId)), "first");
  EXPECT_EQ(TextOf(edit), "7");
  // Changing the controls leaves the members as they were until UpdateData(TRUE) reads the texts
  // back, converting "42" to a number.
  SetWindowTextA(edit, "42");
  SetWindowTextA(GetDlgItem(dialog.GetSafeHwnd(), kNameId), "second");
  EXPECT_TRUE(dialog.UpdateData(TRUE));
  EXPECT_EQ(dialog.count, 42);
  EXPECT_EQ(dialog.name.str(), "second");
  // The close box hides a modeless dialog.
  dialog.SendMessage(WM_CLOSE);
  EXPECT_TRUE(IsWindow(dialog.GetSafeHwnd()));
  EXPECT_FALSE(dialog.IsWindowVisible());
}

// Each way of ending a modal dialog, driven from the loop's idle hook as a container does.
struct EndCase {
  const char* name;
  std::function<void(HWND dialog)> act;
  INT_PTR result;
  int default_presses;
  const char* saved_name;  // OK saves the controls' texts; the others do not
};

TEST(Dialog, ModalLoopEndsByEachKeyAndButton) {
  // The keys are posted, not sent, because the modal loop can act only on messages it takes from
  // the queue; a sent key would go straight to the edit. The OK case changes the text first, so
  // that a saved name differs from the starting one.
  const EndCase cases[] = {
      {"escape", [](HWND d) { PostMessage(GetDlgItem(d, kNameId), WM_KEYDOWN, VK_ESCAPE, 0); },
       IDCANCEL, 0, "first"},
      {"enter presses the default button",
       [](HWND d) { PostMessage(GetDlgItem(d, kNameId), WM_KEYDOWN, VK_RETURN, 0); }, kDefaultId, 1,
       "first"},
      {"close box", [](HWND d) { PostMessage(d, WM_CLOSE, 0, 0); }, IDCANCEL, 0, "first"},
      {"OK button",
       [](HWND d) {
         SetWindowTextA(GetDlgItem(d, kNameId), "typed");
         SendMessage(GetDlgItem(d, IDOK), BM_CLICK, 0, 0);
       },
       IDOK, 0, "typed"},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, nullptr, "owner", WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr));
    FormDialog dialog(&owner);
    bool acted = false;
    bool owner_disabled_while_shown = false;
    std::vector<CDialog*> seen;
    // The hook can run many times while the dialog is open, so the flag lets the action happen
    // once. The owner's state and the open dialogs are read before acting, because the action may
    // already end the dialog.
    dialog.on_idle = [&](FormDialog* d) {
      if (acted) return;
      acted = true;
      owner_disabled_while_shown = !owner.IsWindowEnabled();
      seen = CDialog::OpenDialogs();
      c.act(d->GetSafeHwnd());
    };
    platform::SetIdleHook([&dialog] {
      dialog.on_idle(&dialog);
      return true;
    });
    // DoModal does not return until the dialog ends, so whatever ends it has to come from inside
    // its loop, through the hook set above.
    EXPECT_EQ(dialog.DoModal(), c.result);
    // The hook refers to this round's dialog, so it must be gone before that object is destroyed.
    platform::SetIdleHook(nullptr);
    EXPECT_TRUE(acted);
    EXPECT_TRUE(owner_disabled_while_shown);
    EXPECT_TRUE(owner.IsWindowEnabled());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], &dialog);
    EXPECT_TRUE(CDialog::OpenDialogs().empty());
    // The window is gone but the C++ object is not, so its members can still be checked below.
    EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);
    EXPECT_EQ(dialog.default_presses, c.default_presses);
    EXPECT_EQ(dialog.name.str(), c.saved_name);
  }
}

// A button object that counts the clicks reflected to it.
class ClickCounter : public CWnd {
 public:
  // A button's click is reported to its parent; the reflecting map entry hands it back to the
  // button's own object, which counts it here.
  int clicks = 0;
  void OnClicked() { ++clicks; }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ClickCounter, CWnd)
ON_CONTROL_REFLECT(BN_CLICKED, &ClickCounter::OnClicked)
END_MESSAGE_MAP()

class BoundDialog : public CDialog {
 public:
  BoundDialog() : CDialog(kForm) {}
  ClickCounter apply;
  void DoDataExchange(CDataExchange* exchange) override {
    // Attaches the member to the existing child window instead of creating one, so messages to
    // that button pass through the member.
    DDX_Control(exchange, kDefaultId, apply);
  }
};

TEST(Dialog, DataExchangeBindsAChildToItsMemberOnce) {
  BoundDialog dialog;
  EXPECT_EQ(dialog.apply.GetSafeHwnd(), nullptr);
  ASSERT_TRUE(dialog.Create());  // WM_INITDIALOG runs the first exchange
  HWND child = GetDlgItem(dialog.GetSafeHwnd(), kDefaultId);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(dialog.apply.GetSafeHwnd(), child);
  EXPECT_EQ(CWnd::FromHandlePermanent(child), &dialog.apply);
  // Later exchanges leave the binding as it is: each click reaches the member once.
  for (int round = 1; round <= 2; ++round) {
    // The first round saves from the controls and the second loads them, so both directions run
    // over an existing binding. The count must equal the round: 1, then 2.
    EXPECT_TRUE(dialog.UpdateData(round == 1));
    SendMessage(child, BM_CLICK, 0, 0);
    EXPECT_EQ(dialog.apply.clicks, round);
    EXPECT_EQ(CWnd::FromHandlePermanent(child), &dialog.apply);
  }
  // Without a window there is nothing to exchange with.
  CWnd plain;
  EXPECT_FALSE(plain.UpdateData(FALSE));
}

TEST(Dialog, ChildDialogPaintsInTheLibraryColours) {
  AFX_MODULE_STATE* module = AfxModuleStateOf(&kBlackChild);
  ASSERT_NE(module, nullptr);
  // These settings belong to the module and not to this dialog, so the flag is turned off again at
  // the end to keep the colours out of other tests.
  module->has_dialog_colors = true;
  module->dialog_bk_color = RGB(0, 0, 0);
  module->dialog_text_color = RGB(255, 255, 255);
  CWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, "parent", WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr));
  HDC parent_dc = GetDC(parent.GetSafeHwnd());
  // The parent is painted white first, so a black pixel in the child's area must come from the
  // child's own painting.
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  RECT all{0, 0, 300, 200};
  FillRect(parent_dc, &all, white);
  DeleteObject(white);
  ReleaseDC(parent.GetSafeHwnd(), parent_dc);

  CDialog child(kBlackChild, &parent);
  ASSERT_TRUE(child.Create());
  EXPECT_EQ(GetParent(child.GetSafeHwnd()), parent.GetSafeHwnd());
  EXPECT_TRUE(CDialog::OpenDialogs().empty());  // a child is no top-level dialog
  MSG message{};
  while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&message);
  HDC dc = GetDC(child.GetSafeHwnd());
  EXPECT_EQ(GetPixel(dc, 1, 1), RGB(0, 0, 0));
  ReleaseDC(child.GetSafeHwnd(), dc);
  EXPECT_EQ(static_cast<COLORREF>(SendMessage(child.GetSafeHwnd(), WM_CTLCOLORSTATIC,
                                              reinterpret_cast<WPARAM>(GetDC(child.GetSafeHwnd())),
                                              0)) != 0,
            true);
  module->has_dialog_colors = false;
}

TEST(WindowDc, HeldByAnotherThreadStaysUsableUntilReleased) {
  CWnd window;
  ASSERT_TRUE(window.CreateEx(0, nullptr, "drawn", WS_VISIBLE, 0, 0, 64, 48, nullptr, nullptr));
  HDC dc = GetDC(window.GetSafeHwnd());
  std::atomic<bool> go{false};
  std::atomic<bool> done{false};
  std::thread painter([&] {
    // Four pixels of three bytes make a 12-byte row, already a multiple of four as bitmap rows
    // must be, so 48 bytes hold the picture without padding.
    uint8_t pixels[4 * 4 * 3] = {};
    const BITMAPINFO info = RgbDibInfo(4, 4, 24);
    while (!go) std::this_thread::yield();
    // Drawing goes on while the window is destroyed on the other thread.
    for (int i = 0; i < 2000; ++i) {
      StretchDIBits(dc, 0, 0, 64, 48, 0, 0, 4, 4, pixels, &info, DIB_RGB_COLORS, SRCCOPY);
    }
    done = true;
  });
  // The painter waits for this flag, so its 2000 drawings start at about the moment the window is
  // destroyed.
  go = true;
  window.DestroyWindow();
  // Joining first makes sure that nobody is still drawing when the device context is released
  // below.
  painter.join();
  EXPECT_TRUE(done);
  // Still a device context until released, drawing nowhere; then gone.
  EXPECT_NE(SetStretchBltMode(dc, COLORONCOLOR), 0);
  // The window no longer exists, so none is named. SetStretchBltMode serves as the probe: it
  // returns the previous mode for a live device context and 0 on failure.
  ReleaseDC(nullptr, dc);
  EXPECT_EQ(SetStretchBltMode(dc, COLORONCOLOR), 0);
}

}  // namespace
