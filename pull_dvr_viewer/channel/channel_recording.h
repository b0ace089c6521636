#pragma once
// Recording a channel of the control: the recorder (recorder/avi_recorder.h) that the channel
// thread feeds, and the frame rate correction when it ends. UI thread only.

#include <string>

#include "pull_dvr_viewer/channel/live_channel.h"

namespace kavrin {

// Starts recording the open channel `number` of `channels` into `path`; the recorder's id,
// or 0 when the channel is not open (nothing is created) or the recorder cannot be made.
int StartChannelRecording(ChannelList& channels, const std::string& path, int number, int width,
                          int height, double frames_per_second, int quality);
// Ends recording `recording_id` of channel `number`: the channel stops writing, the recorder
// closes and the file gets its measured frame rate. Nothing when the channel is not open
// (closing it already ended its recording).
void StopChannelRecording(ChannelList& channels, int recording_id, int number);

}  // namespace kavrin
