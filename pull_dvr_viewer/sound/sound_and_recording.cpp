/*
 * Answers sound and recording calls by doing nothing or reporting failure; it defines the same
 * converter functions as shared_gsm_converters.cpp, so one program links only one of them.
 */
#include "pull_dvr_viewer/sound/sound_and_recording.h"

void InitRecorders() {}
void ExitRecorders() {}
bool OpenGsmDecoder() { return false; }
bool OpenGsmEncoder() { return false; }
void CloseGsmDecoder() {}
void CloseGsmEncoder() {}

int StartChannelRecording(const std::string& /*path*/, int /*camera*/, int /*width*/,
                          int /*height*/, double /*frames_per_second*/, int /*quality*/) {
  return 0;
}

void StopChannelRecording(int /*recording_id*/, int /*camera*/) {}
