#pragma once
// CSInfoDlg: the modeless window that shows the running session's figures once a second, on
// dialog template 202. The control embeds one for its whole life and creates and destroys
// its window at each show and hide.
//
// Threads: the UI thread only. The figures are read from the session's StreamStatistics
// through the address the control's timer posts with each update; the session thread writes
// them without a lock, so one refresh may mix neighbouring seconds.

#include <string>

#include "camera_viewer/connection_context.h"
#include "platform/afx/cstring.h"
#include "platform/dialogs/dialog.h"

// The eight value texts of the dialog, in the order of its value members.
struct StatisticsTexts {
  std::string audioBitRate;
  std::string receivedPackets;
  std::string videoDataRate;
  std::string pictureSize;
  std::string videoFormat;
  std::string timeConnected;
  std::string frameRate;
  std::string audioFormat;
};

// The value texts of a statistics record: codec names, "640x480", the averaged frame rate
// rounded half up, "N Kbps" of the last second, the packet count, "dD hh:mm:ss" connected,
// the audio bit rate; " - " where a figure is not known yet.
StatisticsTexts FormatStatistics(const StreamStatistics& statistics);

class CSInfoDlg : public CDialog {
 public:
  static constexpr UINT kTemplateId = 202;
  // The value controls, then the label controls, by id.
  enum ControlId : int {
    kVideoFormat = 203,
    kPictureSize = 204,
    kFrameRate = 207,
    kDataRate = 208,
    kAudioFormat = 229,
    kBitRate = 210,
    kPackets = 211,
    kTimeConnected = 217,
    kVideoGroup = 231,
    kVideoFormatLabel = 239,
    kPictureSizeLabel = 241,
    kFrameRateLabel = 233,
    kDataRateLabel = 235,
    kAudioGroup = 237,
    kAudioFormatLabel = 238,
    kBitRateLabel = 242,
    kNetworkGroup = 243,
    kPacketsLabel = 244,
    kTimeGroup = 246,
    kTimeConnectedLabel = 247,
  };
  static constexpr int kLabelCount = 12;
  static constexpr int kValueCount = 8;

  CSInfoDlg();
  ~CSInfoDlg() override;

  static const DialogTemplate& Template();

  // Writes " - " into the eight value texts and refreshes the controls.
  void ResetFields();
  // Right-aligns the eight label statics when `language` (the Language property) is exactly
  // "Persian"; nothing changes for any other language.
  void ApplyRtlLayout(CString language);
  // Stores the twelve labels (UTF-8) in the order of the label members.
  void SetLabels(const std::string (&labels)[kLabelCount]);

  // 1 while the dialog's window exists; read and written by the control.
  int32_t m_shown = 0;
  // The control window, to which the close box posts kMsgStatisticsClosed.
  HWND m_owner = nullptr;

  const CString& valueText(int index) const { return m_values[index]; }
  const CString& labelText(int index) const { return m_labels[index]; }

 protected:
  void DoDataExchange(CDataExchange* exchange) override;
  // kMsgStatisticsUpdate: wParam is the address of the session's StreamStatistics; 0.
  LRESULT OnUpdateStatistics(WPARAM statistics, LPARAM);
  // The close box: tells the owner, which destroys the window; the window hides at once.
  void OnClose();

  DECLARE_MESSAGE_MAP()

 private:
  // Value texts: audio bit rate, received packets, video data rate, picture size, video
  // format, time connected, displayed frame rate, audio format.
  CString m_values[kValueCount];
  // Label texts: video group, video format, picture size, frame rate, data rate, audio group,
  // audio format, bit rate, network group, packets, time group, time connected.
  CString m_labels[kLabelCount];
};
