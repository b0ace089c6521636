// The record setup dialog in process: the wave input device and the microphone switch it leaves
// in the process's shared state, by the devices present and the way the dialog ends.

#include "pull_dvr_viewer/record_setup_dlg.h"

#include <gtest/gtest.h>

#include <mutex>
#include <ostream>
#include <string>

#include "platform/sound/wave_in.h"
#include "platform/window/input.h"
#include "platform/window/menu.h"
#include "platform/window/message_queue.h"
#include "pull_dvr_viewer/kavrin_app.h"
#include "pull_dvr_viewer/kavrin_ids.h"

namespace {

enum class Ending { kOk, kEscape, kCloseBox };

struct SetupCase {
  const char* name;
  bool device;          // one wave input device; otherwise none
  int device_before;    // the shared device number when the dialog opens
  bool switch_pressed;  // the microphone button pressed once
  Ending ending;
  int device_after;
  int microphone_after;  // it is on before
};

constexpr SetupCase kCases[] = {
    // The list opens on its first device whatever was stored: OK stores device 0.
    {"OkStoresTheFirstDevice", true, 5, false, Ending::kOk, 0, 1},
    {"OkAfterTheMapperStoresTheFirstDevice", true, -1, true, Ending::kOk, 0, 0},
    // An empty list: OK stores the wave mapper.
    {"OkWithoutDevicesStoresTheMapper", false, 0, false, Ending::kOk, -1, 1},
    {"EscapeKeepsBoth", true, 5, true, Ending::kEscape, 5, 1},
    {"CloseBoxKeepsBoth", false, 3, true, Ending::kCloseBox, 3, 1},
};

void PrintTo(const SetupCase& c, std::ostream* out) { *out << c.name; }

class RecordSetup : public testing::TestWithParam<SetupCase> {
 protected:
  void TearDown() override {
    platform::SetIdleHook(nullptr);
    platform::SetWaveInTestSettings({});
  }
};

TEST_P(RecordSetup, LeavesTheDeviceAndTheSwitch) {
  const SetupCase& c = GetParam();
  platform::WaveInTestSettings devices;
  devices.no_device = !c.device;
  devices.source_file = c.device ? "/nonexistent/microphone.wav" : "";
  platform::SetWaveInTestSettings(devices);
  KavrinProcessState& state = KavrinApp().process_state();
  {
    std::lock_guard hold(state.lock);
    state.wave_in_device = c.device_before;
    state.microphone_enabled = 1;
  }
  CRecordSetupDlg dialog;
  bool ended = false;
  platform::SetIdleHook([&] {
    if (ended) return false;
    HWND window = dialog.GetSafeHwnd();
    if (window == nullptr) return false;
    ended = true;
    if (c.switch_pressed) {
      SendMessage(window, WM_COMMAND, MAKELONG(IDC_MICROPHONE, BN_CLICKED),
                  reinterpret_cast<LPARAM>(GetDlgItem(window, IDC_MICROPHONE)));
    }
    switch (c.ending) {
      case Ending::kOk:
        SendMessage(window, WM_COMMAND, MAKELONG(IDOK, BN_CLICKED),
                    reinterpret_cast<LPARAM>(GetDlgItem(window, IDOK)));
        break;
      case Ending::kEscape:
        SetFocus(window);
        platform::InjectKey(WM_KEYDOWN, VK_ESCAPE);
        break;
      case Ending::kCloseBox:
        PostMessage(window, WM_CLOSE, 0, 0);
        break;
    }
    return true;
  });
  const INT_PTR result = dialog.DoModal();
  EXPECT_TRUE(ended);
  EXPECT_EQ(result, c.ending == Ending::kOk ? IDOK : IDCANCEL);
  std::lock_guard hold(state.lock);
  EXPECT_EQ(state.wave_in_device, c.device_after);
  EXPECT_EQ(state.microphone_enabled, c.microphone_after);
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordSetup, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SetupCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
