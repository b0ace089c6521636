// The control's connect wait and its per-camera count, in process, without a window (so no
// supervisor starts).

#include <gtest/gtest.h>

#include <chrono>

#include "platform/tests/registry_sandbox.h"
#include "stream_dvr_viewer/drelin_ctrl.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Control {
  Control()
      : object(static_cast<CDrelinCtrl*>(static_cast<IDispatch*>(CDrelinCtrl::CreateObject()))) {}
  ~Control() { object->Release(); }
  CDrelinCtrl* object;
};

double SecondsOf(void (CDrelinCtrl::*method)(), CDrelinCtrl* control) {
  const auto start = Clock::now();
  (control->*method)();
  return std::chrono::duration<double>(Clock::now() - start).count();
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
  EXPECT_LT(alone, 4.75);  // below a shared camera's 5 s, with room for a loaded machine
  EXPECT_EQ(drelin_testing::CameraUseCount(2), before + 1);

  const double shared = SecondsOf(&CDrelinCtrl::DoConnect, second.object);
  EXPECT_GE(shared, 5.0);
  EXPECT_LT(shared, 7.25);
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
    EXPECT_LT(seconds, 4.75) << camera;
    control.object->DoDisconnect();
  }
  for (int camera = 0; camera < kCountedCameras; ++camera) {
    EXPECT_GE(drelin_testing::CameraUseCount(camera), 0);
  }
}

}  // namespace
