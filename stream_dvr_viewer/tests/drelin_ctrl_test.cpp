// The control's connect wait and its per-camera count, in process, without a window (so no
// supervisor starts).

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "platform/tests/registry_sandbox.h"
#include "platform/window/clock.h"
#include "stream_dvr_viewer/drelin_ctrl.h"

namespace {

struct Control {
  Control()
      : object(static_cast<CDrelinCtrl*>(static_cast<IDispatch*>(CDrelinCtrl::CreateObject()))) {}
  ~Control() { object->Release(); }
  CDrelinCtrl* object;
};

// Runs the method on another thread while the platform clock is moved by hand in 100 ms
// steps, and returns how far the clock had moved when the method returned (in seconds). The
// wait can only end once the clock has moved far enough; a starved thread only makes it end
// a few steps late, never early.
double SecondsOf(void (CDrelinCtrl::*method)(), CDrelinCtrl* control) {
  platform::SetManualClock(true);
  const DWORD start = GetTickCount();
  auto done = std::async(std::launch::async, [&] { (control->*method)(); });
  for (int step = 0; step < 200; ++step) {
    if (done.wait_for(std::chrono::milliseconds(20)) == std::future_status::ready) break;
    platform::AdvanceClock(100);
  }
  done.wait();
  const DWORD elapsed = GetTickCount() - start;
  platform::SetManualClock(false);
  return elapsed / 1000.0;
}

TEST(DrelinConnectWait, WaitsLongerForACameraInUseAndCountsOnlyItsOwnCamera) {
  RegistrySandbox sandbox;
  Control first;
  Control second;
  first.object->DoSetCameraID(2);
  second.object->DoSetCameraID(2);
  const int before = drelin_testing::CameraUseCount(2);

  const double alone = SecondsOf(&CDrelinCtrl::DoConnect, first.object);
  EXPECT_GE(alone, 2.5);
  EXPECT_LT(alone, 5.0);  // never a shared camera's wait
  EXPECT_EQ(drelin_testing::CameraUseCount(2), before + 1);

  const double shared = SecondsOf(&CDrelinCtrl::DoConnect, second.object);
  EXPECT_GE(shared, 5.0);
  EXPECT_LT(shared, 7.5);
  EXPECT_EQ(drelin_testing::CameraUseCount(2), before + 2);

  // The second control changes its camera: its disconnect ends its own count, not camera 5's.
  second.object->DoSetCameraID(5);
  const int fifth = drelin_testing::CameraUseCount(5);
  second.object->DoDisconnect();
  EXPECT_EQ(drelin_testing::CameraUseCount(2), before + 1);
  EXPECT_EQ(drelin_testing::CameraUseCount(5), fifth);
  // A lone disconnect, and a second one, lower nothing.
  second.object->DoDisconnect();
  EXPECT_EQ(drelin_testing::CameraUseCount(2), before + 1);
  first.object->DoDisconnect();
  first.object->DoDisconnect();
  EXPECT_EQ(drelin_testing::CameraUseCount(2), before);
}

TEST(DrelinConnectWait, CameraNumbersOutsideTheCountAreHarmless) {
  RegistrySandbox sandbox;
  for (LONG camera : {999L, -1L, 16L}) {
    Control control;
    control.object->DoSetCameraID(camera);
    const double seconds = SecondsOf(&CDrelinCtrl::DoConnect, control.object);
    EXPECT_GE(seconds, 2.5) << camera;
    EXPECT_LT(seconds, 5.0) << camera;
    control.object->DoDisconnect();
  }
  for (int camera = 0; camera < kCountedCameras; ++camera) {
    EXPECT_GE(drelin_testing::CameraUseCount(camera), 0);
  }
}

}  // namespace
