#include "pull_dvr_viewer/channel/channel_recording.h"

#include "platform/window/clock.h"
#include "pull_dvr_viewer/recorder/avi_rate.h"
#include "pull_dvr_viewer/recorder/avi_recorder.h"

namespace kavrin {

int StartChannelRecording(ChannelList& channels, const std::string& path, int number, int width,
                          int height, double frames_per_second, int quality) {
  CLiveChannel* channel = channels.Find(number);
  if (channel == nullptr) return 0;
  const int created = CreateRecorder(path, width, height, frames_per_second, quality);
  if (created <= 0) return 0;
  // NOTE: the start is a reading of the monotonic clock, not a local-time text: the measured
  // rate stays right across clock changes. The whole path is kept.
  channel->StartRecording(created, path, GetTickCount64());
  return created;
}

void StopChannelRecording(ChannelList& channels, int recording_id, int number) {
  CLiveChannel* channel = channels.Find(number);
  if (channel == nullptr) return;
  const int recording = channel->TakeRecording();
  CloseRecorder(recording_id);
  if (recording != 0 && recording != recording_id) CloseRecorder(recording);
  if (recording == 0) return;
  FixAviFrameRate(channel->recording_path(), channel->recording_start_ms(), GetTickCount64());
}

}  // namespace kavrin
