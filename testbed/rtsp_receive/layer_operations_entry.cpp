/*
 * Passes the environment straight on to the viewer's installer, adding nothing itself.
 */
#include "testbed/rtsp_receive/layer_operations_entry.h"

#include "camera_viewer/rtsp_changes/rtsp_changes.h"

namespace testbed {

void InstallLayerOperations(UsageEnvironment& env) { InstallLumivoRtspChanges(env); }

}  // namespace testbed
