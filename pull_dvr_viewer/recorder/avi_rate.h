#pragma once
// The frame rate correction of a finished recording: the file was written at a nominal rate;
// the measured one (frames over the recording's time) replaces it in the first stream header.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/base_types.h"

// The fixed places of the first stream header in a file of the platform's AVI writer:
// RIFF header 12 bytes, header list 12, main header chunk 64, stream list 12, then 'strh'.
inline constexpr size_t kAviStrhChunkOffset = 100;
inline constexpr size_t kAviStrhTypeOffset = 108;
inline constexpr size_t kAviStrhScaleOffset = 128;
inline constexpr size_t kAviStrhRateOffset = 132;
inline constexpr size_t kAviStrhLengthOffset = 140;
inline constexpr size_t kAviLayoutBytes = 144;  // enough to read the fields above

struct AviRateFields {
  uint32_t scale = 0;
  uint32_t rate = 0;
  uint32_t length = 0;  // frames
};

// Reads the first stream's scale, rate and length from the start of a file, after checking
// that it is laid out as expected: "RIFF" at 0, "AVI " at 8, "LIST" "hdrl" at 12, "strh" at
// 100 and a video stream ("vids") at 108. Nothing for a shorter or other file.
std::optional<AviRateFields> ReadAviRateFields(std::span<const uint8_t> head);

// The rate to write for `frames` over `elapsed_ms` at `scale`: frames x scale per second,
// truncated; nothing (keep the nominal rate) under one second, without frames, or when the
// result does not fit 32 bits or is 0.
std::optional<uint32_t> MeasuredAviRate(uint32_t frames, uint32_t scale, ULONGLONG elapsed_ms);

// Writes the measured rate of the recording at `path`, which ran from `start_ms` to
// `stop_ms` of the platform's monotonic clock (GetTickCount64), into its first stream header.
// False, patching nothing, when the file cannot be opened or is not laid out as expected, or
// when the nominal rate stays (see MeasuredAviRate).
bool FixAviFrameRate(const std::string& path, ULONGLONG start_ms, ULONGLONG stop_ms);
