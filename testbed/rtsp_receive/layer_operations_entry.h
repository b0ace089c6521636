#pragma once

class UsageEnvironment;

namespace testbed {

// Installs the camera viewer's versions of the RTSP layer operations into `env`, as the
// viewer's session thread does, so the tool receives exactly as the viewer would.
void InstallLayerOperations(UsageEnvironment& env);

}  // namespace testbed
