#pragma once
// CKavrinCtrl: the pull DVR control. Ten properties carry the DVR's address, the
// credentials, the camera number and the picture size; twenty-one methods show a camera,
// stop, record, steer the camera on the control channel, scale the picture and carry
// sound. It fires no events and persists no property.

#include <memory>

#include "platform/afx/ole_control.h"
#include "pull_dvr_viewer/audio_widgets.h"
#include "pull_dvr_viewer/channel/live_channel.h"
#include "pull_dvr_viewer/view_dlg.h"

class CKavrinCtrl : public COleControl {
 public:
  CKavrinCtrl();
  ~CKavrinCtrl() override;

  static IUnknown* CreateObject();

  class CKavrinCtrlFactory final : public COleControlFactory {
   public:
    CKavrinCtrlFactory();
  };
  static CKavrinCtrlFactory factory;

  static const AFX_DISPMAP& DispatchMap();
  static const AFX_EVENTMAP& EventMap();

  // COleControl.
  const AFX_DISPMAP& GetDispatchMap() const override;
  const AFX_EVENTMAP& GetEventMap() const override;
  ITypeLib* GetTypeLib(LCID locale) override;
  void DoPropExchange(CPropExchange* px) override;
  HRESULT GetClassID(CLSID* clsid) override;
  DWORD GetMiscStatus() override;
  UINT GetUserTypeNameID() override;
  const CLSID* GetPropPageIDs(ULONG& count) override;

  // Methods of _DKavrin.
  void Play();
  void Stop();
  void Rec();
  void StopRec();
  void PTZUp() { QueuePtz(0); }
  void PTZLeft() { QueuePtz(1); }
  void PTZRight() { QueuePtz(3); }
  void PTZDown() { QueuePtz(4); }
  void Home() { QueuePtz(2); }
  void ZoomIn() { QueuePtz(5); }
  void ZoomStop() { QueuePtz(6); }
  void ZoomOut() { QueuePtz(7); }
  void FocusNear() { QueuePtz(9); }
  void FocusFar() { QueuePtz(8); }
  void AutoNav() { QueuePtz(10); }
  void StopNav() { QueuePtz(11); }
  void Zoom(double zoom);
  void AudioStart();
  void AudioEnd();
  void WVSetup() {}
  void SetupRec();

  // Properties, stored as members with change notification.
  CString m_IP;
  CString m_UID;
  CString m_PWD;
  CString m_port;
  LONG m_width = 320;
  LONG m_height = 240;
  LONG m_ID = -1;
  CString m_dev;
  CString m_audioPort;
  LONG m_showMap = 1;

 protected:
  int OnCreate(LPCREATESTRUCT create);
  void OnDestroy();
  void OnPaint();
  LRESULT OnAudioState(WPARAM wparam, LPARAM lparam);

  DECLARE_MESSAGE_MAP()

 private:
  static AFX_DISPMAP BuildDispatchMap();
  void OnIPChanged();
  void MarkModified() { SetModifiedFlag(); }
  void QueuePtz(int code);
  // The camera number when it is one the DVR can be asked for (0 to 15), else -1.
  int Camera() const;
  // Places the sound strip under a picture of `width` x `height`; returns its height.
  int PlaceAudioWidgets(int width, int height);
  void DeleteAudioWidgets();

  kavrin::ChannelList m_channels;
  CViewDlg m_view;
  int m_recordingId = 0;
  // NOTE: the channel being recorded, so that Rec and StopRec stop it after ID changed.
  int m_recordingChannel = -1;
  BOOL m_audioWidgetsShown = FALSE;
  std::unique_ptr<CAudioMenuWnd> m_audioMenu;
  std::unique_ptr<CWaveMapWnd> m_inWave;
  std::unique_ptr<CWaveMapWnd> m_outWave;
};
