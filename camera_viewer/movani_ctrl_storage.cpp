// CMovaniCtrl keeps what it shows: the storage folders (their Browse buttons and the
// default-folder question), JPEG snapshots and AVI recordings split into pieces.
// Everything here runs on the container's UI thread.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "camera_viewer/movani_ctrl.h"
#include "camera_viewer/movani_window_layout.h"
#include "camera_viewer/storage_settings.h"
#include "platform/host_services/host_services.h"
#include "platform/image/image.h"
#include "platform/window/clock.h"

namespace {

constexpr LONG kRecordFailedCode = 1282;
constexpr LONG kSnapshotFailedCode = 1283;
// Red, in COLORREF order (0x00BBGGRR): the "REC" mark while recording.
constexpr COLORREF kRecordMarkColor = 0x0000FF;

struct RecordCaption {
  std::string_view tag;
  std::u16string_view recording;
  std::u16string_view idle;
};

// The Record button's captions by language tag; the first match wins, any other tag gets
// the English ones.
constexpr RecordCaption kRecordCaptions[] = {
    {"ResourceTC.DLL", u"停止", u"錄影"},
    {"ResourceJapanese.DLL", u"停止", u"録画"},
    {"ResourceFrench.DLL", u"arrêt enregistrement", u"enregistrer"},
    {"ResourceKorea.DLL", u"녹화정지", u"녹화시작"},
    {"ResourceCzech.DLL", u"Ukončit nahrávání", u"Nahrávat"},
    {"ResourcePortuguese.DLL", u"Parar Gravação", u"Gravar"},
    {"ResourceSpanish.DLL", u"Parar de graba", u"grabando"},
    {"ResourcePolish.DLL", u"Zatrzymaj Nagrywanie", u"Nagrywanie"},
    {"ResourceCroatian.DLL", u"Prestanak snimanja", u"Snimaj"},
    {"ResourceGerman.DLL", u"Aufnahme stoppen", u"Aufnahme"},
    {"ResourceHungarian.DLL", u"Rögz.Leállít", u"Rögzítés"},
    {"ResourceExYU.DLL", u"Stop Snimanje", u"Snimanje"},
    {"ResourcePersian.DLL", u"توقف ضبط كردن", u"ضبط"},
    {"ResourceFinnish.DLL", u"Pysäytä", u"Nauhoitus"},
};
constexpr RecordCaption kEnglishRecordCaption = {"", u"Stop Rec", u"Record"};

const RecordCaption& RecordCaptionFor(std::string_view tag) {
  for (const RecordCaption& caption : kRecordCaptions) {
    if (caption.tag == tag) return caption;
  }
  return kEnglishRecordCaption;
}

// The folder a file goes into: made first (one level) when it is missing. The process's
// current directory is never changed. Only an empty folder means "the name alone".
// NOTE: a folder that is set but cannot be used is not replaced by the current directory;
// the file's creation then fails and is reported.
std::string StorageFolder(const std::string& folder) {
  if (!folder.empty() && !IsUsableDirectory(folder, 1)) mkdir(folder.c_str(), 0755);
  return folder;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Recording

void CMovaniCtrl::SetRecordCaption(bool recording) {
  if (m_recordButton.m_hWnd == nullptr) return;
  const RecordCaption& caption = RecordCaptionFor(m_languageTag.str());
  const std::u16string text(recording ? caption.recording : caption.idle);
  m_recordButton.SetWindowText(text.c_str());
}

bool CMovaniCtrl::CloseRecordingFile() {
  std::lock_guard<std::mutex> hold(m_view.recordingLock);
  m_view.recordingOpen = 0;
  m_view.videoStream = nullptr;
  const bool failed = m_recording != nullptr && m_recording->writeFailed();
  // A piece whose write failed still closes into a file with what was written before.
  if (m_recording != nullptr) m_recording->Close(m_recordSeconds);
  m_recording.reset();
  return failed;
}

void CMovaniCtrl::ToggleRecord() {
  // A new base name at the start of a recording, and at the first split.
  if (m_recordFileIndex == 0) {
    m_view.recordingBaseName = "Video_" + FormatTimeStamp(platform::WallClockNow(), "%Y%m%d%H%M%S");
  }
  // Pieces of one recording share the base name and count up from _000.
  char name[160];
  std::snprintf(name, sizeof name, "%s_%03d.avi", m_view.recordingBaseName.c_str(),
                static_cast<int>(m_recordFileIndex));
  // Stopping: a suspended recording has no file open and only changes state.
  if (m_view.recordingState.load() == 1) {
    m_view.recordingState = 0;
    SetRecordCaption(false);
    m_closedPieceFailed = CloseRecordingFile();
    if (m_closedPieceFailed) m_recordingFailureUnreported = true;
    return;
  }
  m_closedPieceFailed = false;

  // The folder; the name alone (in the current directory) when none is set.
  const std::string folder = StorageFolder(m_recordDir.str());
  m_view.recordingState = 1;

  RecordingVideoSetup setup;
  {
    std::lock_guard<std::mutex> hold(m_view.pictureLock);
    setup.width = m_view.frameHeader.bmiHeader.biWidth;
    setup.height = m_view.frameHeader.bmiHeader.biHeight;
  }
  setup.codec = m_connection.statistics.videoCodec.load();
  setup.frameRate = m_connection.statistics.frameRate.load();

  bool opened = false;
  {
    // NOTE: held from claiming the name to the file's opening, so the session thread sees
    // either no piece or a whole one.
    std::lock_guard<std::mutex> hold(m_view.recordingLock);
    m_view.recordingOpen = 0;
    // The name is claimed, never replaced: a name taken (a piece of the same second)
    // gets "_1", "_2" ... before its extension.
    const std::string path = CreateUniqueFile(folder, name);
    if (!path.empty()) {
      // The recording reads the stream's codec and size itself, asks the window for the next
      // piece when a split is due and tells it when a write fails.
      RecordingSources sources;
      sources.videoCodec = &m_connection.statistics.videoCodec;
      sources.width = &m_connection.statistics.width;
      sources.height = &m_connection.statistics.height;
      sources.window = m_hWnd;
      auto recording = std::make_unique<AviRecording>(sources);
      if (recording->Open(path, setup)) {
        m_recording = std::move(recording);
        m_view.videoStream = m_recording.get();
        m_view.recordingOpen = 1;
        opened = true;
      } else {
        unlink(path.c_str());
      }
    }
  }
  if (!opened) {
    // The failure: reported, the question asked, the recording stays off and the
    // caption as it was.
    m_view.recordingState = 0;
    ReportFailure(kRecordFailedCode, "Not have enough privilege to record on this directory!",
                  "Error", MB_OK | MB_ICONERROR, "Could not create recording file.");
    AskForDefaultFolder(/*snapshot=*/false);
    return;
  }
  SetRecordCaption(true);
  m_recordSeconds = 1;
}

void CMovaniCtrl::RecordCommand() {
  m_recordFileIndex = 0;
  {
    std::lock_guard<std::mutex> hold(m_view.lock);
    if (m_view.backBuffer != nullptr) SelectOverlayFont(m_view.backBuffer, kRecordMarkColor);
  }
  ToggleRecord();
  m_recordSeconds = 1;
}

void CMovaniCtrl::SplitRecording() {
  ToggleRecord();
  // A piece whose write failed ends the recording, as a start that fails does; its report
  // is on its way (kMsgRecordingWriteFailed).
  if (m_closedPieceFailed) {
    m_recordSeconds = 1;
    return;
  }
  ++m_recordFileIndex;
  ToggleRecord();
  m_recordSeconds = 1;
}

LRESULT CMovaniCtrl::OnRecordingSplitDue(WPARAM, LPARAM) {
  // The piece nears the file size limit: split now rather than at the period's end.
  if (m_view.recordingState.load() == 1 && m_view.recordingOpen.load() != 0) SplitRecording();
  return 0;
}

LRESULT CMovaniCtrl::OnRecordingWriteFailed(WPARAM, LPARAM) {
  bool open_piece_failed = false;
  {
    std::lock_guard<std::mutex> hold(m_view.recordingLock);
    open_piece_failed = m_recording != nullptr && m_recording->writeFailed();
  }
  // The failed piece may already be closed (by a stop or a split before this message came).
  if (open_piece_failed && m_view.recordingState.load() == 1) RecordCommand();
  if (!m_recordingFailureUnreported) return 0;
  m_recordingFailureUnreported = false;
  // A write that fails (a full disk) is the same failure to the user as a file that cannot be
  // created, and gets the same report and the same offer of the default folder, where the
  // next recording may fit.
  ReportFailure(kRecordFailedCode, "Not have enough privilege to record on this directory!",
                "Error", MB_OK | MB_ICONERROR, "Could not create recording file.");
  AskForDefaultFolder(/*snapshot=*/false);
  return 0;
}

void CMovaniCtrl::OnRecordButton() { RecordCommand(); }

// ---------------------------------------------------------------------------------------
// Folders

void CMovaniCtrl::AskForDefaultFolder(bool snapshot) {
  if (::MessageBox(m_hWnd, "Do you want to chage to the default directory?", "Directory",
                   MB_YESNO) != IDYES) {
    return;
  }
  const std::string profile = ProfileFolder();
  if (snapshot) {
    m_snapDir = profile.c_str();
    m_view.snapshotFolder = profile;
    if (m_snapDirEdit.m_hWnd != nullptr) m_snapDirEdit.SetWindowText(profile.c_str());
    WriteSnapDirSetting(profile.c_str());
  } else {
    m_recordDir = profile.c_str();
    m_view.recordFolder = profile;
    if (m_recordDirEdit.m_hWnd != nullptr) m_recordDirEdit.SetWindowText(profile.c_str());
    WriteRecDirSetting(profile.c_str());
  }
}

namespace {

// Shows the folder browser; the chosen folder's path, or "" after cancel (or for a path
// that is not an acceptable folder).
std::string BrowseForFolder(HWND owner, LPCSTR title) {
  char display[MAX_PATH] = {};
  BROWSEINFO info{};
  info.hwndOwner = owner;
  info.pszDisplayName = display;
  info.lpszTitle = title;
  LPITEMIDLIST list = SHBrowseForFolder(&info);
  if (list == nullptr) return std::string();
  char path[MAX_PATH] = {};
  const bool found = SHGetPathFromIDList(list, path) != FALSE;
  ILFree(list);
  return found && IsAcceptableFolder(path) ? std::string(path) : std::string();
}

}  // namespace

void CMovaniCtrl::OnChooseSnapDir() {
  const std::string chosen = BrowseForFolder(m_hWnd, "Select folder to store snapshots");
  if (!chosen.empty()) {
    m_snapDirEdit.SetWindowText(chosen.c_str());
    m_snapDir = chosen.c_str();
  }
  // Written also after cancel; an unusable folder leaves the property empty while the edit
  // box and the registry keep the path.
  WriteSnapDirSetting(m_snapDir.str().c_str());
  if (!IsUsableDirectory(StorageFolder(m_snapDir.str()), 1)) m_snapDir = "";
  m_view.snapshotFolder = m_snapDir.str();
}

void CMovaniCtrl::OnChooseRecordDir() {
  const std::string chosen = BrowseForFolder(m_hWnd, "Select folder to store videos");
  if (!chosen.empty()) {
    m_recordDirEdit.SetWindowText(chosen.c_str());
    m_recordDir = chosen.c_str();
  }
  WriteRecDirSetting(m_recordDir.str().c_str());
  if (!IsUsableDirectory(StorageFolder(m_recordDir.str()), 1)) m_recordDir = "";
  m_view.recordFolder = m_recordDir.str();
}

// ---------------------------------------------------------------------------------------
// Snapshots

void CMovaniCtrl::OnSnapshot() { (void)TakeSnapshot(); }

BOOL CMovaniCtrl::TakeSnapshot() {
  // The picture shown, copied whole under the picture lock at the one size that
  // describes it, rows padded as in any bottom-up picture.
  CImage image;
  {
    std::lock_guard<std::mutex> hold(m_view.pictureLock);
    const uint8_t* picture = m_connection.currentPicture.load();
    if (picture == nullptr) return FALSE;
    const int width = m_view.frameHeader.bmiHeader.biWidth;
    const int height = m_view.frameHeader.bmiHeader.biHeight;
    if (!image.Create(width, height, 24)) return FALSE;
    // Both are bottom-up with rows of the same padded length.
    const size_t stride = static_cast<size_t>(-image.GetPitch());
    auto* top = static_cast<uint8_t*>(image.GetBits());
    std::memcpy(top - stride * static_cast<size_t>(height - 1), picture,
                stride * static_cast<size_t>(height));
  }
  m_view.snapshotInProgress = 1;
  // The folder (the name alone when none is set); the name from the wall clock.
  const std::string folder = StorageFolder(m_snapDir.str());
  const std::string name =
      "Image_" + FormatTimeStamp(platform::WallClockNow(), "%Y%m%d%H%M%S") + ".jpg";
  // The name is claimed, never replaced; the JPEG is encoded straight into it.
  const std::string path = CreateUniqueFile(folder, name);
  BOOL saved = FALSE;
  if (!path.empty()) {
    saved = SUCCEEDED(image.Save(path.c_str())) ? TRUE : FALSE;
    if (!saved) unlink(path.c_str());  // a failed snapshot leaves no file
  }
  m_view.snapshotInProgress = 0;
  if (!saved) {
    // No file could be made there, or it could not be written whole (a full disk): reported,
    // and the user is offered the default folder.
    ReportFailure(kSnapshotFailedCode, "Not have enough privilege to snapshot on this directory!.",
                  "Error", MB_OK | MB_ICONERROR, "Could not create snapshot file.");
    AskForDefaultFolder(/*snapshot=*/true);
  }
  return saved;
}
