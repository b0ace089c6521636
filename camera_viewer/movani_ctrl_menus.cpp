// CMovaniCtrl's popup menus and view commands: the menu button's menu, rebuilt in the current
// language each time it opens, the right-click menu over the picture, and the page commands
// that switch the side panel's page.

#include <cstdio>
#include <mutex>
#include <string>

#include "camera_viewer/about_box.h"
#include "camera_viewer/built_in_texts.h"
#include "camera_viewer/movani_ctrl.h"
#include "platform/gdi/resources.h"
#include "platform/text/utf.h"
#include "platform/window/menu.h"

namespace {

// Commands of the control window.
constexpr UINT kCommandRecordPage = 32768;
constexpr UINT kCommandVolumePage = 32769;
constexpr UINT kCommandMotionPage = 32770;
constexpr UINT kCommandUnused = 32771;
constexpr UINT kCommandDigitalZoomPage = 32772;
constexpr UINT kCommandSnapshotPage = 32773;
constexpr UINT kCommandStatistics = 1000;
constexpr UINT kCommandAbout = 1001;

// Menu 220 of the control: the menu button's menu.
constexpr UINT kMenuTool = 220;

constexpr char kPersianTag[] = "ResourcePersian.DLL";

}  // namespace

void RegisterMovaniMenus(HINSTANCE module) {
  using Item = platform::MenuTemplateItem;
  platform::RegisterMenuTemplate(
      module, kMenuTool,
      {Item{0,
            "&Tool",
            MF_POPUP,
            {Item{kCommandDigitalZoomPage, "&Digital Zoom", MF_STRING, {}},
             Item{kCommandRecordPage, "&Record", MF_STRING, {}},
             Item{kCommandSnapshotPage, "&Snapshot", MF_STRING, {}},
             Item{kCommandVolumePage, "&Volume", MF_STRING, {}}, Item{0, "", MF_SEPARATOR, {}},
             Item{kCommandStatistics, "S&tatistics", MF_STRING, {}},
             Item{kCommandAbout, "&About", MF_STRING, {}}}}});
}

LRESULT CMovaniCtrl::BuildPopupMenu(WPARAM menu_object, LPARAM /*unused*/) {
  auto* menu = reinterpret_cast<BCMenu*>(menu_object);
  if (menu == nullptr || menu->m_hMenu == nullptr) return 0;
  // Every item goes, from the last to the first.
  for (int position = static_cast<int>(menu->GetMenuItemCount()) - 1; position >= 0; --position) {
    menu->RemoveMenu(static_cast<UINT>(position), MF_BYPOSITION);
  }
  // The items in the language of the tag. Persian is drawn by the system, so its items
  // are plain system items.
  const std::string tag = m_languageTag.str();
  const bool persian = tag == kPersianTag;
  const auto add = [&](UINT id, TextItem item) {
    const std::u16string text(BuiltInText(item, tag));
    if (persian) {
      ::AppendMenuW(menu->m_hMenu, MF_STRING, id, text.c_str());
    } else {
      menu->AppendMenu(MF_STRING, id, text.c_str(), -1);
    }
  };
  add(kCommandDigitalZoomPage, TextItem::kMenuDigitalZoom);
  add(kCommandSnapshotPage, TextItem::kMenuSnapshot);
  add(kCommandRecordPage, TextItem::kMenuRecord);
  if (m_audioMode) add(kCommandVolumePage, TextItem::kMenuVolume);
  if (persian) {
    ::AppendMenuW(menu->m_hMenu, MF_SEPARATOR, 0, nullptr);
  } else {
    menu->AppendMenu(MF_SEPARATOR, 0, "", -1);
  }
  add(kCommandStatistics, TextItem::kMenuStatistics);
  add(kCommandAbout, TextItem::kMenuAbout);
  // The page shown is checked.
  for (UINT id : {kCommandVolumePage, kCommandUnused, kCommandMotionPage, kCommandDigitalZoomPage,
                  kCommandSnapshotPage, kCommandRecordPage}) {
    menu->CheckMenuItem(id, MF_UNCHECKED | MF_BYCOMMAND);
  }
  UINT checked = 0;
  switch (m_view.viewMode.load()) {
    case kViewModeVolume:
      checked = kCommandVolumePage;
      break;
    case 2:
      checked = kCommandUnused;
      break;
    case kViewModeMotion:
      checked = kCommandMotionPage;
      break;
    case kViewModeDigitalZoom:
      checked = kCommandDigitalZoomPage;
      break;
    case kViewModeSnapshot:
      checked = kCommandSnapshotPage;
      break;
    case kViewModeRecord:
      checked = kCommandRecordPage;
      break;
    default:
      break;
  }
  if (checked != 0) menu->CheckMenuItem(checked, MF_CHECKED | MF_BYCOMMAND);
  // The statistics item shows whether the dialog is shown.
  menu->CheckMenuItem(kCommandStatistics,
                      (m_connection.statisticsShown ? MF_CHECKED : MF_UNCHECKED) | MF_BYCOMMAND);
  return 0;
}

void CMovaniCtrl::OnContextMenu(CWnd* /*window*/, CPoint point) {
  // Only over the picture: a click on the side panel opens nothing.
  CRect window_rect;
  GetWindowRect(&window_rect);
  int width = 0;
  int height = 0;
  {
    std::lock_guard<std::mutex> hold(m_view.lock);
    width = m_view.backBufferWidth;
    height = m_view.backBufferHeight;
  }
  const int x = point.x - window_rect.left;
  const int y = point.y - window_rect.top;
  if (x < 0 || x >= width || y < 0 || y >= height) return;
  // One item: the statistics, checked while the dialog is shown.
  HMENU menu = ::CreatePopupMenu();
  if (menu == nullptr) return;
  const std::u16string text(BuiltInText(TextItem::kContextStatistics, m_languageTag.str()));
  ::AppendMenuW(menu, MF_STRING | (m_connection.statisticsShown ? MF_CHECKED : MF_UNCHECKED),
                kCommandStatistics, text.c_str());
  ::TrackPopupMenuEx(menu, TPM_RIGHTBUTTON, point.x, point.y, m_hWnd, nullptr);
  ::DestroyMenu(menu);
}

int CMovaniCtrl::BackBufferWidth() {
  std::lock_guard<std::mutex> hold(m_view.lock);
  return m_view.backBufferWidth;
}

void CMovaniCtrl::OnVolumePage() {
  m_view.viewMode = m_view.viewMode != kViewModeVolume ? kViewModeVolume : kViewModeNone;
  LayOutPanel(BackBufferWidth());
}

void CMovaniCtrl::OnSnapshotPage() {
  m_view.viewMode = m_view.viewMode == kViewModeSnapshot ? kViewModeNone : kViewModeSnapshot;
  LayOutPanel(BackBufferWidth());
}

void CMovaniCtrl::OnRecordPage() {
  m_view.viewMode = m_view.viewMode == kViewModeRecord ? kViewModeNone : kViewModeRecord;
  LayOutPanel(BackBufferWidth());
}

void CMovaniCtrl::OnDigitalZoomPage() {
  m_view.digitalZoom = 0;
  if (m_view.viewMode == kViewModeDigitalZoom) {
    m_view.viewMode = kViewModeNone;
  } else {
    m_view.viewMode = kViewModeDigitalZoom;
    ResetZoomTracker();
  }
  LayOutPanel(BackBufferWidth());
}

void CMovaniCtrl::OnStatistics() {
  if (!m_connected) return;
  ShowStatisticsDialog(m_statisticsDialog.m_shown == 0 ? TRUE : FALSE);
}

LRESULT CMovaniCtrl::OnStatisticsClosed(WPARAM shown, LPARAM /*lparam*/) {
  ShowStatisticsDialog(shown == 0 ? TRUE : FALSE);
  return 0;
}

void CMovaniCtrl::ShowStatisticsDialog(BOOL show) {
  if (!show || m_statisticsDialog.m_shown == 1) {
    if (m_statisticsDialog.m_hWnd != nullptr) m_statisticsDialog.DestroyWindow();
    m_statisticsDialog.m_shown = 0;
    m_connection.statisticsShown = 0;
    return;
  }
  m_statisticsDialog.m_shown = 1;
  // Without a parent: the dialog is a window of its own beside the page.
  if (!m_statisticsDialog.Create(nullptr)) {
    m_statisticsDialog.m_shown = 0;
    return;
  }
  m_statisticsDialog.ResetFields();
  m_statisticsDialog.ShowWindow(SW_SHOW);
  m_statisticsDialog.ApplyRtlLayout(m_language);
  m_connection.statisticsShown = 1;
  const std::string tag = m_languageTag.str();
  constexpr TextItem kLabels[CSInfoDlg::kLabelCount] = {
      TextItem::kStatsVideoGroup,  TextItem::kStatsVideoFormat, TextItem::kStatsPictureSize,
      TextItem::kStatsFrameRate,   TextItem::kStatsDataRate,    TextItem::kStatsAudioGroup,
      TextItem::kStatsAudioFormat, TextItem::kStatsBitRate,     TextItem::kStatsNetworkGroup,
      TextItem::kStatsPackets,     TextItem::kStatsTimeGroup,   TextItem::kStatsTimeConnected};
  // The labels are kept narrow: UTF-8, which holds every language's characters.
  std::string labels[CSInfoDlg::kLabelCount];
  for (int i = 0; i < CSInfoDlg::kLabelCount; ++i) {
    labels[i] = platform::Utf16ToUtf8(BuiltInText(kLabels[i], tag));
  }
  m_statisticsDialog.SetLabels(labels);
  m_statisticsDialog.UpdateData(FALSE);
  const std::u16string caption(BuiltInText(TextItem::kStatsCaption, tag));
  ::SetWindowTextW(m_statisticsDialog.m_hWnd, caption.c_str());
}

void CMovaniCtrl::OnAbout() {
  const platform::ScopedResourceModule resources(MovaniResources());
  CCtAbout about(this);
  std::snprintf(about.m_languageTag, sizeof about.m_languageTag, "%s", m_languageTag.GetString());
  (void)about.DoModal();
}

void CMovaniCtrl::OnIgnoredCommand(UINT /*id*/) {}

void CMovaniCtrl::OnChar(UINT /*character*/, UINT /*repeat*/, UINT /*flags*/) {
  // Typed characters have no effect.
}

void CMovaniCtrl::ResetZoomTracker() {
  const int32_t width = BackBufferWidth();
  CMyRectTracker& zoom = m_view.overlay.zoomTracker;
  zoom.m_nStyle = CRectTracker::resizeInside;
  zoom.m_nHandleSize = kOverlayHandleSize;
  zoom.StoreRect(CRect(width, 80, width + 45, 110));
  DrawTrackerOnce(zoom);
}
