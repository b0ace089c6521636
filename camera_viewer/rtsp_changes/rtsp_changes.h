#pragma once

#include "rtsp/usage_environment.h"

// Installs the camera viewer's versions of the RTSP layer's operations into an environment:
// the codec choice of MediaSubsession::initiate, the frame delivery that keeps frames with
// lost fragments (and reports the loss in fPacketLossPreceded), the Basic/Digest
// authentication, and the TEARDOWN that names the whole session. Call it right after
// creating the environment, before any client or session is made over it.
void InstallLumivoRtspChanges(UsageEnvironment& env);
