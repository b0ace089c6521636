#include "camera_viewer/rtsp_changes/rtsp_changes.h"

#include "camera_viewer/rtsp_changes/lumivo_operations.h"

void InstallLumivoRtspChanges(UsageEnvironment& env) {
  // One immutable instance for the process: the operations keep no state, so every session
  // thread may share it.
  static LumivoRtspOperations const operations;
  env.setLayerOperations(&operations);
}
