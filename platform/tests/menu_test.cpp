// Popup menus: items and states, templates, and the tracking loop driven through the idle hook
// the way the container drives it (mouse, keys, a chosen command), owner-drawn items through
// the owner and the menu kit, and no GDI object left behind.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/controls/bc_menu.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/resources.h"
#include "platform/window/cwnd.h"
#include "platform/window/input.h"
#include "platform/window/menu.h"
#include "platform/window/message_queue.h"

namespace {

// Runs real popup menus inside their blocking loop and checks how they end. The fixture builds a
// four-item menu and an owner window; Track then enters TrackPopupMenu, and scripted steps feed it
// input from the idle hook. What happened is read from three places: the return value, the log
// OwnerProc fills through g_owner_log, and the item list given to the menu hook. That global
// points into the running fixture, so the owner window may only receive the messages it logs
// between SetUp and TearDown.
struct OwnerLog {
  int measured = 0;
  int drawn = 0;
  std::vector<UINT> commands;
  LRESULT menu_char = 0;
};
// A window procedure is a plain function with no fixture to reach, so the log travels through this
// global. OwnerProc dereferences it unchecked, which is why TearDown clears it only after the
// owner window is destroyed.
OwnerLog* g_owner_log = nullptr;

LRESULT OwnerProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_MEASUREITEM: {
      auto* measure = reinterpret_cast<LPMEASUREITEMSTRUCT>(lparam);
      measure->itemWidth = 100;
      measure->itemHeight = 30;
      ++g_owner_log->measured;
      return TRUE;
    }
    case WM_DRAWITEM:
      if (reinterpret_cast<LPDRAWITEMSTRUCT>(lparam)->CtlType == ODT_MENU) ++g_owner_log->drawn;
      return TRUE;
    case WM_COMMAND:
      g_owner_log->commands.push_back(LOWORD(wparam));
      return 0;
    // The low word of the reply is an item index, the high word the action. The initial 0 is
    // MNC_IGNORE, so an unmatched character does nothing unless a test sets a reply.
    case WM_MENUCHAR:
      return g_owner_log->menu_char;
    default:
      return DefWindowProc(window, message, wparam, lparam);
  }
}

class MenuTest : public testing::Test {
 protected:
  void SetUp() override {
    g_owner_log = &log_;
    WNDCLASS owner_class{};
    owner_class.lpfnWndProc = &OwnerProc;
    owner_class.lpszClassName = "MenuTestOwner";
    // Runs for each test while the class stays registered, so later calls may find the name taken;
    // the result is not examined.
    RegisterClass(&owner_class);
    owner_ = CreateWindowEx(0, "MenuTestOwner", "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                            nullptr, nullptr, nullptr);
    SetFocus(owner_);  // typed keys reach the open menu through the focus window's queue
    menu_ = CreatePopupMenu();
    // Positions 0 to 3 hold ids 10, 11, 0 (the separator) and 12. The ampersands mark F and i as
    // the characters that choose an item.
    AppendMenuA(menu_, MF_STRING, 10, "&First");
    AppendMenuW(menu_, MF_STRING | MF_GRAYED, 11, u"Grayed");
    AppendMenuA(menu_, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu_, MF_STRING | MF_CHECKED, 12, "Th&ird");
  }
  void TearDown() override {
    // Hooks go first: they capture locals of the test body, which no longer exist when TearDown
    // runs.
    platform::SetIdleHook(nullptr);
    platform::SetMenuHook(nullptr);
    DestroyMenu(menu_);
    DestroyWindow(owner_);
    g_owner_log = nullptr;
  }
  // Runs TrackPopupMenu at (50, 50) while the idle hook plays `steps`, one per idle call,
  // each given the menu window; returns the result.
  BOOL Track(UINT flags, std::vector<std::function<void(HWND)>> steps) {
    size_t next = 0;
    platform::SetIdleHook([&]() {
      // False means there is nothing left to feed, and the menu is then cancelled. A script that
      // chooses nothing therefore still ends instead of blocking.
      if (next >= steps.size()) return false;
      steps[next++](platform::OpenMenuWindow());
      return true;
    });
    const BOOL result = TrackPopupMenu(menu_, flags, 50, 50, 0, owner_, nullptr);
    // The hook refers to next and steps, so it must not outlive this call.
    platform::SetIdleHook(nullptr);
    // Drains what tracking left queued, so that a posted WM_COMMAND is in the log before the
    // caller compares it and cannot spill into the next run.
    MSG message{};
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&message);
    return result;
  }
  // The middle of item `index` in the menu window's client coordinates (items of 20 pixels
  // below a 3-pixel border; separators 9).
  static POINT ItemPoint(int top) { return POINT{30, top}; }

  OwnerLog log_;
  HWND owner_ = nullptr;
  HMENU menu_ = nullptr;
};

TEST_F(MenuTest, ItemsStatesAndRemoval) {
  EXPECT_EQ(GetMenuItemCount(menu_), 4);
  EXPECT_EQ(GetMenuItemID(menu_, 3), 12u);
  // The return value is the state before the change: MF_CHECKED here, although the item is now
  // unchecked.
  EXPECT_EQ(CheckMenuItem(menu_, 12, MF_UNCHECKED | MF_BYCOMMAND), MF_CHECKED);
  EXPECT_EQ(GetMenuState(menu_, 12, MF_BYCOMMAND) & MF_CHECKED, 0u);
  EXPECT_EQ(EnableMenuItem(menu_, 11, MF_ENABLED | MF_BYCOMMAND), MF_GRAYED);
  EXPECT_EQ(CheckMenuItem(menu_, 99, MF_CHECKED), 0xFFFFFFFF);
  char text[32] = {};
  // The length counts the ampersand but not the terminating null: "&First" gives 6.
  EXPECT_EQ(GetMenuStringA(menu_, 10, text, sizeof text, MF_BYCOMMAND), 6);
  EXPECT_STREQ(text, "&First");
  EXPECT_TRUE(RemoveMenu(menu_, 2, MF_BYPOSITION));
  EXPECT_EQ(GetMenuItemCount(menu_), 3);
  EXPECT_FALSE(RemoveMenu(menu_, 99, MF_BYCOMMAND));
}

TEST_F(MenuTest, TemplatesLoadWithTheirPopups) {
  HINSTANCE module = platform::RegisterResourceModule("menu-test");
  platform::RegisterMenuTemplate(
      module, 220,
      {{0,
        "&Tool",
        MF_POPUP,
        {{5, "&A", MF_STRING, {}}, {0, "", MF_SEPARATOR, {}}, {6, "B", MF_STRING, {}}}}});
  HMENU loaded = LoadMenu(module, MAKEINTRESOURCE(220));
  ASSERT_NE(loaded, nullptr);
  HMENU tool = GetSubMenu(loaded, 0);
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(GetMenuItemCount(tool), 3);
  EXPECT_EQ(GetMenuItemID(tool, 2), 6u);
  EXPECT_EQ(LoadMenu(module, MAKEINTRESOURCE(221)), nullptr);
  // A removed item by command is found inside the pop-up.
  EXPECT_TRUE(DeleteMenu(loaded, 5, MF_BYCOMMAND));
  EXPECT_EQ(GetMenuItemCount(tool), 2);
  EXPECT_TRUE(DestroyMenu(loaded));
  // The popup belongs to the menu that holds it, so destroying loaded has already destroyed tool;
  // it needs no DestroyMenu of its own.
  EXPECT_FALSE(IsMenu(tool));
}

TEST_F(MenuTest, TrackingEndsByMouseKeysOrChoice) {
  struct Case {
    const char* name;
    UINT flags;
    std::vector<std::function<void(HWND)>> steps;
    // With TPM_RETURNCMD this is the chosen id and the owner gets no command; without it, it is
    // TRUE or FALSE and the id arrives in commands.
    BOOL result;
    std::vector<UINT> commands;
  };
  const auto mouse = [](UINT message, POINT point) {
    // Captured by value, since the step runs long after this lambda's arguments are gone.
    return [message, point](HWND window) { platform::InjectMouse(window, message, point); };
  };
  const auto key = [](UINT message, WPARAM code) {
    return [message, code](HWND) { platform::InjectKey(message, code); };
  };
  // Items: First at y 3-23, Grayed 23-43, separator 43-52, Third 52-72.
  std::vector<Case> cases = {
      {"release over the first item", 0, {mouse(WM_LBUTTONUP, ItemPoint(10))}, TRUE, {10}},
      {"release over a grayed item does nothing, Escape cancels",
       0,
       {mouse(WM_LBUTTONUP, ItemPoint(30)), key(WM_KEYDOWN, VK_ESCAPE)},
       FALSE,
       {}},
      {"press outside cancels", 0, {mouse(WM_LBUTTONDOWN, POINT{-20, -20})}, FALSE, {}},
      {"right button only with TPM_RIGHTBUTTON",
       TPM_RETURNCMD,
       {mouse(WM_RBUTTONUP, ItemPoint(60)), [](HWND) { platform::ChooseOpenMenuItem(10); }},
       10,
       {}},
      {"right button chooses",
       TPM_RETURNCMD | TPM_RIGHTBUTTON,
       {mouse(WM_RBUTTONUP, ItemPoint(60))},
       12,
       {}},
      {"arrows skip the grayed item and Enter chooses",
       TPM_RETURNCMD,
       {key(WM_KEYDOWN, VK_DOWN), key(WM_KEYDOWN, VK_DOWN), key(WM_KEYDOWN, VK_RETURN)},
       12,
       {}},
      {"a marked character chooses", TPM_RETURNCMD, {key(WM_CHAR, 'i')}, 12, {}},
      {"by text", 0, {[](HWND) { platform::ChooseOpenMenuItemByText("Third"); }}, TRUE, {12}},
      {"no more steps cancels", 0, {}, FALSE, {}},
  };
  // Two traces: the first Down lands on First, the second passes Grayed and the separator to
  // Third, so Enter gives 12. Without TPM_RIGHTBUTTON the right release over Third is ignored, so
  // the next step's 10 is returned rather than 12.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.commands.clear();
    EXPECT_EQ(Track(c.flags, c.steps), c.result);
    EXPECT_EQ(log_.commands, c.commands);
    // A menu window or mouse capture left over would distort the next case.
    EXPECT_EQ(platform::OpenMenuWindow(), nullptr);
    EXPECT_EQ(GetCapture(), nullptr);
  }
}

TEST_F(MenuTest, OwnerAnswersMenuCharAndDrawsOwnerDrawnItems) {
  // For an owner-drawn item the last argument is a data value handed to the owner, not text, so
  // the item has no marked character.
  AppendMenuA(menu_, MF_OWNERDRAW, 13, reinterpret_cast<LPCSTR>(0x1234));
  // No item marks 'z', so the owner is asked; it answers "execute position 4", the item just
  // appended, hence the result 13.
  log_.menu_char = MAKELONG(4, MNC_EXECUTE);
  std::vector<platform::OpenMenuItem> shown;
  platform::SetMenuHook([&](HWND window, const std::vector<platform::OpenMenuItem>& items, UINT) {
    // Calls with a null window are skipped, so shown keeps the items from while the menu was open.
    if (window != nullptr) shown = items;
  });
  EXPECT_EQ(Track(TPM_RETURNCMD, {[](HWND) { platform::InjectKey(WM_CHAR, 'z'); }}), 13);
  EXPECT_EQ(log_.measured, 1);
  // Painting may happen more than once, so only a lower bound is certain.
  EXPECT_GE(log_.drawn, 1);
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_TRUE(shown[4].owner_drawn);
  EXPECT_TRUE(shown[3].checked);
  EXPECT_TRUE(shown[1].grayed);
  EXPECT_TRUE(shown[2].separator);
  EXPECT_EQ(shown[0].text, "&First");
}

// The kit draws its own items; opening and closing menus leaves no GDI object behind.
TEST_F(MenuTest, KitMenusMeasureDrawAndLeakNothing) {
  class KitOwner : public CWnd {};
  KitOwner owner;
  ASSERT_TRUE(
      owner.CreateEx(0, nullptr, "", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200, nullptr, nullptr));
  BCMenu kit;
  ASSERT_TRUE(kit.AppendMenu(MF_STRING | MF_CHECKED, 21, u"Kit item"));
  ASSERT_TRUE(kit.AppendMenu(MF_SEPARATOR, 0, ""));
  ASSERT_TRUE(kit.AppendMenu(MF_STRING, 22, "&Other"));
  // The match ignores case: 'o' finds "&Other" at position 2, counting the separator.
  EXPECT_EQ(BCMenu::FindKeyboardShortcut('o', 0, &kit), MAKELONG(2, MNC_EXECUTE));
  std::vector<platform::OpenMenuItem> shown;
  platform::SetMenuHook([&](HWND window, const std::vector<platform::OpenMenuItem>& items, UINT) {
    if (window != nullptr) shown = items;
  });
  const auto run_once = [&] {
    size_t calls = 0;
    platform::SetIdleHook([&] {
      if (calls++ > 0) return false;
      std::vector<uint32_t> pixels;
      int width = 0;
      int height = 0;
      // Composing the window forces the kit to draw its items before the choice closes the menu;
      // otherwise the leak check could pass without any drawing.
      EXPECT_TRUE(platform::ComposeWindow(platform::OpenMenuWindow(), &pixels, &width, &height));
      EXPECT_GE(width, 60);
      return platform::ChooseOpenMenuItem(22) != FALSE;
    });
    return kit.TrackPopupMenu(TPM_RETURNCMD, 10, 10, &owner);
  };
  EXPECT_EQ(run_once(), 22);
  // The count is taken after one full run, so objects created once and kept do not look like
  // leaks. Three more runs must then add nothing.
  const size_t before = platform::LiveGdiObjectCount();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(run_once(), 22);
  EXPECT_EQ(platform::LiveGdiObjectCount(), before);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].text, "Kit item");
  EXPECT_TRUE(shown[0].owner_drawn);
  EXPECT_TRUE(shown[1].separator);
  EXPECT_TRUE(kit.RemoveMenu(0, MF_BYPOSITION));
  EXPECT_EQ(kit.GetMenuItemCount(), 2u);
  owner.DestroyWindow();
}

// The release of the right button asks for the context menu at the screen point; a child
// without one passes the request to its parent.
TEST_F(MenuTest, RightButtonReleaseAsksForTheContextMenu) {
  // Static because the window procedure below is a lambda turned into a function pointer, which
  // cannot capture locals.
  static POINT asked{-1, -1};
  static HWND asked_window = nullptr;
  WNDCLASS parent_class{};
  parent_class.lpfnWndProc = [](HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_CONTEXTMENU) {
      // The SHORT casts keep the sign, so a screen point left of or above the origin stays
      // negative.
      asked = POINT{static_cast<SHORT>(LOWORD(lparam)), static_cast<SHORT>(HIWORD(lparam))};
      asked_window = reinterpret_cast<HWND>(wparam);
      return LRESULT{0};
    }
    return DefWindowProc(window, message, wparam, lparam);
  };
  parent_class.lpszClassName = "MenuTestParent";
  RegisterClass(&parent_class);
  HWND parent = CreateWindowEx(0, "MenuTestParent", "", WS_POPUP | WS_VISIBLE, 100, 50, 300, 200,
                               nullptr, nullptr, nullptr, nullptr);
  HWND child = CreateWindowEx(0, "MenuTestOwner", "", WS_CHILD | WS_VISIBLE, 10, 20, 100, 100,
                              parent, nullptr, nullptr, nullptr);
  // Client point (5, 6) plus the child's offset (10, 20) plus the parent's origin (100, 50) gives
  // (115, 76). OwnerProc leaves both messages to DefWindowProc, and wparam still names the child
  // when the parent receives the request.
  SendMessage(child, WM_RBUTTONUP, 0, MAKELONG(5, 6));
  EXPECT_EQ(asked.x, 115);
  EXPECT_EQ(asked.y, 76);
  EXPECT_EQ(asked_window, child);
  // Destroying the parent takes the child with it.
  DestroyWindow(parent);
}

}  // namespace
