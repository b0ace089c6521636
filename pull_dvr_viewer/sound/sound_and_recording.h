#pragma once
// The control's sound and recording services, in their smallest form: this build carries
// no sound and records nothing. Each call keeps its place in the control's flow so that the
// full services slot in without changing the callers.

#include <string>

// The recorder table (module start and exit): nothing to set up.
void InitRecorders();
void ExitRecorders();
// The GSM 6.10 converters: none is opened; FALSE.
bool OpenGsmDecoder();
bool OpenGsmEncoder();
void CloseGsmDecoder();
void CloseGsmEncoder();
// A recording of a channel's pictures: none starts (0 is "not recording").
int StartChannelRecording(const std::string& path, int camera, int width, int height,
                          double frames_per_second, int quality);
void StopChannelRecording(int recording_id, int camera);
