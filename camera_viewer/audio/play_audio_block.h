#pragma once
// Queues one decoded sound block on the control's wave-out ring and appends it to the open
// recording. Session thread only.

#include <cstdint>

#include "camera_viewer/wave_out_ring.h"

// Plays `bytes` bytes of 16-bit mono PCM at 8000 Hz from `block`:
//   1. Nothing at all when `bytes` is 0, `block` is null, the ring is muted (so the block is
//      not recorded either) or not open; a block longer than one header (16000 bytes) is
//      refused with a line on stderr.
//   2. The block is copied into header `next`, which is written to the device, and `next`
//      moves on (250 wraps to 0). A failed write is ignored.
//      NOTE: when header `next` is still queued on the device (the device is 250 blocks
//      behind, or a previous session's blocks still play after Connect reset `next`), the
//      block is dropped from playback instead of rewriting a buffer the device is playing;
//      `next` stays, so the headers keep their turn. One stderr line per run of drops,
//      through the ring's limiter (in a flood, a count at most once a second).
//   3. While the view's recording is open (its videoStream set and recordingOpen 1), the block
//      is appended to its sound stream under the view's recordingLock.
void PlayAudioBlock(WaveOutRing* ring, int bytes, const uint8_t* block);
