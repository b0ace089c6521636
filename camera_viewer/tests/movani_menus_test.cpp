// The control's popup menus in process: the menu button's menu as BuildPopupMenu fills it, by
// view mode, AudioMode, the statistics dialog's state and the language; the right-click menu
// over the picture and not over the side panel; the page commands.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera_viewer/built_in_texts.h"
#include "camera_viewer/connection_context.h"
#include "camera_viewer/language_tag.h"
#include "camera_viewer/movani_ctrl.h"
#include "camera_viewer/tests/control_page.h"
#include "camera_viewer/tests/movani_test_support.h"
#include "platform/com/persist.h"
#include "platform/controls/bc_menu.h"
#include "platform/tests/registry_sandbox.h"
#include "platform/window/input.h"
#include "platform/window/menu.h"
#include "platform/window/message_queue.h"

namespace {

using lumivo_test::MenuPage;
using lumivo_test::Pump;

// One menu row as the menu API reports it. Items builds these so both tests that send
// kMsgBuildPopupMenu can compare id, caption and MF_ flags without touching the menu again.
struct ShownItem {
  UINT id;
  std::u16string text;
  UINT state;
};

// Reads by position, because a separator has no command id to look it up with. The zeroed buffer
// leaves its caption empty, and captions are cut at 127 characters. An invalid menu gives a count
// of -1, so the result is empty.
std::vector<ShownItem> Items(HMENU menu) {
  std::vector<ShownItem> items;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    char16_t text[128] = {};
    GetMenuStringW(menu, i, text, 128, MF_BYPOSITION);
    items.push_back({GetMenuItemID(menu, i), text, GetMenuState(menu, i, MF_BYPOSITION)});
  }
  return items;
}

TEST(MovaniMenus, ButtonMenuFollowsViewModeAudioModeStatisticsAndLanguage) {
  RegistrySandbox sandbox;
  const char* const kLanguages[] = {"TC", "German", "Persian", "SC", "german"};
  // The page item checked per view mode 0 to 7 (32771 has no item: nothing shows checked).
  constexpr UINT kChecked[8] = {0, 32769, 0, 0, 32772, 32773, 32768, 0};
  for (const char* language : kLanguages) {
    const std::string tag = LanguageTagFor(language);
    // Persian is the one tag whose items are expected as plain strings; the other languages expect
    // MF_OWNERDRAW on each item except the separator.
    const bool persian = tag == "ResourcePersian.DLL";
    for (const bool audio : {false, true}) {
      MenuPage page(
          MenuPage::Params{{"Language", language}, {"AudioMode", audio ? "true" : "false"}});
      for (uint8_t mode = 0; mode < 8; ++mode) {
        for (const uint8_t statistics : {0, 1}) {
          SCOPED_TRACE(std::string(language) + " audio " + std::to_string(audio) + " mode " +
                       std::to_string(mode) + " statistics " + std::to_string(statistics));
          page.control().view().viewMode = mode;
          page.control().connection().statisticsShown = statistics;
          BCMenu menu;
          // A stale item goes in first to prove that the handler empties the menu before filling
          // it. Were it kept, there would be 7 rows instead of 6 without audio, and the size check
          // would fail.
          ASSERT_TRUE(menu.AppendMenu(MF_STRING, 7, u"left over"));
          // SendMessage returns only after the handler has run, so passing the address of the
          // local menu is sound and its rows can be read straight away.
          SendMessage(page.control().m_hWnd, kMsgBuildPopupMenu, reinterpret_cast<WPARAM>(&menu),
                      0);
          std::vector<std::pair<UINT, TextItem>> expected = {{32772, TextItem::kMenuDigitalZoom},
                                                             {32773, TextItem::kMenuSnapshot},
                                                             {32768, TextItem::kMenuRecord}};
          if (audio) expected.push_back({32769, TextItem::kMenuVolume});
          // TextItem::kCount names no text here; it marks the separator's place, and the loop
          // below then tests only MF_SEPARATOR for that row.
          expected.push_back({0, TextItem::kCount});  // the separator
          expected.push_back({1000, TextItem::kMenuStatistics});
          expected.push_back({1001, TextItem::kMenuAbout});
          const std::vector<ShownItem> items = Items(menu.m_hMenu);
          // Must be an ASSERT: the loop indexes expected with positions from items, so unequal
          // sizes could read past its end.
          ASSERT_EQ(items.size(), expected.size());
          for (size_t i = 0; i < items.size(); ++i) {
            const ShownItem& item = items[i];
            if (expected[i].second == TextItem::kCount) {
              EXPECT_TRUE(item.state & MF_SEPARATOR);
              continue;
            }
            EXPECT_EQ(item.id, expected[i].first);
            EXPECT_TRUE(item.text == BuiltInText(expected[i].second, tag)) << item.id;
            EXPECT_EQ((item.state & MF_OWNERDRAW) != 0, !persian) << item.id;
            // Item 1000 follows the statistics flag alone, while the page items follow the view
            // mode. In mode 1 without audio, 32769 is not in the menu, so no page item is checked;
            // with audio it is.
            const bool checked = item.id == 1000 ? statistics != 0 : item.id == kChecked[mode];
            EXPECT_EQ((item.state & MF_CHECKED) != 0, checked) << item.id;
          }
        }
      }
    }
  }
}

TEST(MovaniMenus, EachPageItemChosenTwiceReturnsToNoPage) {
  RegistrySandbox sandbox;
  MenuPage page(MenuPage::Params{{"AudioMode", "true"}});
  // Each pass relies on the one before having ended in kViewModeNone, since a command sent while
  // its own page is open closes it. AudioMode is on so that the menu built below also holds 32769.
  for (const UINT command : {32768u, 32769u, 32772u, 32773u}) {
    SendMessage(page.control().m_hWnd, WM_COMMAND, command, 0);
    EXPECT_NE(page.control().view().viewMode.load(), kViewModeNone) << command;
    SendMessage(page.control().m_hWnd, WM_COMMAND, command, 0);
    EXPECT_EQ(page.control().view().viewMode.load(), kViewModeNone) << command;
    EXPECT_EQ(page.control().view().digitalZoom.load(), 0) << command;
    BCMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    SendMessage(page.control().m_hWnd, kMsgBuildPopupMenu, reinterpret_cast<WPARAM>(&menu), 0);
    for (const ShownItem& item : Items(menu.m_hMenu)) {
      EXPECT_FALSE(item.state & MF_CHECKED) << command << " " << item.id;
    }
  }
  // Another page's item switches to that page.
  SendMessage(page.control().m_hWnd, WM_COMMAND, 32773, 0);
  // Sent while the page of 32773 is still open, so this covers a direct switch, without passing
  // through kViewModeNone first.
  SendMessage(page.control().m_hWnd, WM_COMMAND, 32768, 0);
  EXPECT_EQ(page.control().view().viewMode.load(), kViewModeRecord);
}

// A right click opens the one-item menu over the picture and none over the side panel; the
// item is checked while the statistics dialog is shown.
TEST(MovaniMenus, RightClickMenuOnlyOverThePicture) {
  RegistrySandbox sandbox;
  MenuPage page(MenuPage::Params{{"Language", "Persian"}});
  // A 600 x 400 picture: the side panel begins at x = 600.
  {
    // The inner block releases this non-recursive mutex before any mouse input is pumped, so the
    // handlers never run while this thread holds it.
    std::lock_guard<std::mutex> hold(page.control().view().lock);
    page.control().view().backBufferWidth = 600;
    page.control().view().backBufferHeight = 400;
  }
  std::vector<std::vector<platform::OpenMenuItem>> opened;
  // Records the items of each menu opened with a window, so the size of opened is the number of
  // menus a click produced.
  platform::SetMenuHook(
      [&](HWND window, const std::vector<platform::OpenMenuItem>& items, UINT /*chosen*/) {
        if (window != nullptr) opened.push_back(items);
      });
  // An open popup runs its own loop waiting for input that never comes here; ending it when idle
  // lets Pump return.
  platform::SetIdleHook([] { return EndMenu() != FALSE; });
  struct Case {
    POINT point;
    uint8_t statistics;
    bool opens;
  };
  // The points sit on the edges: (599, 399) is the picture's last pixel, x = 600 the first column
  // past it and y = 400 the first row below it. The space under the picture opens no menu either.
  const Case cases[] = {{{599, 399}, 0, true},
                        {{0, 0}, 1, true},
                        {{600, 0}, 0, false},
                        {{0, 400}, 0, false},
                        {{639, 479}, 0, false}};
  for (const Case& c : cases) {
    // Emptied per case so that the count checked below belongs to this click alone.
    opened.clear();
    page.control().connection().statisticsShown = c.statistics;
    platform::InjectMouse(page.page(), WM_RBUTTONDOWN, c.point);
    platform::InjectMouse(page.page(), WM_RBUTTONUP, c.point);
    Pump();
    ASSERT_EQ(opened.size(), c.opens ? 1u : 0u) << c.point.x << "," << c.point.y;
    if (!c.opens) continue;
    ASSERT_EQ(opened[0].size(), 1u);
    EXPECT_EQ(opened[0][0].id, 1000u);
    EXPECT_EQ(opened[0][0].checked, c.statistics != 0);
    EXPECT_FALSE(opened[0][0].owner_drawn);
    EXPECT_EQ(opened[0][0].text, "اطلاعات آماري مشخصه ها");
  }
  // Takes away both hooks while opened still exists, because the menu hook's lambda refers to that
  // local vector.
  platform::SetIdleHook(nullptr);
  platform::SetMenuHook(nullptr);
}

}  // namespace
