#pragma once
// The AVI recorder: a process-wide table of 16 recorders, each an AVI file with one video
// stream that compresses the 320 x 240, 24-bit bottom-up frames it is given. Recorders are
// addressed by ids 1 to 16 (the slot's number); 0 means "none".
//
// Threads: recorders are created and closed on the UI thread and written on a channel
// thread; every call takes the table's lock, so a write that has begun ends before a close.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/avifile/avifile.h"

inline constexpr int kRecorderSlots = 16;

// Results of CreateRecorder and CAviRecorder::Create.
inline constexpr int kRecorderFileFailed = -1;     // no path, a zero size or rate; not created
inline constexpr int kRecorderStreamFailed = -2;   // the video stream was refused
inline constexpr int kRecorderFormatRefused = -3;  // no format for the size, or refused
inline constexpr int kRecorderNoCompressor = -4;   // no compressor for the size
// NOTE: all 16 slots taken. The file is closed and removed, instead of staying open.
inline constexpr int kRecorderNoSlot = -5;

// Results of WriteRecorderFrame and CloseRecorder (and the recorder's own calls).
inline constexpr int kRecorderDone = 1;
inline constexpr int kRecorderNone = -1;       // no recorder with that id (write: no frame)
inline constexpr int kRecorderBadIdOrIo = -2;  // id outside 0..16, or the write failed

// One recording: a file, its video stream and the compressed stream on it.
class CAviRecorder {
 public:
  CAviRecorder() = default;
  ~CAviRecorder();
  CAviRecorder(const CAviRecorder&) = delete;
  CAviRecorder& operator=(const CAviRecorder&) = delete;

  // Creates `path` (truncating it) with one video stream at `frames_per_second` that the
  // compressor chosen by the width fills; 1, or one of the creation codes above. A failed
  // creation leaves nothing open.
  int Create(const std::string& path, int width, int height, double frames_per_second, int quality);
  // Writes `frame` (bottom-up rows, as many bytes as the format says) at the next position;
  // the position advances even when the write fails, leaving a dropped frame in the file.
  // 1, kRecorderNone for an empty frame, kRecorderBadIdOrIo for a failed or short write.
  int WriteFrame(std::span<const uint8_t> frame, bool time_stamp);
  // Releases the streams and the file (which writes its headers); 1, or -2 when the file
  // still had other references.
  int Close();

 private:
  int m_width = 0;
  int m_height = 0;
  PAVISTREAM m_compressed = nullptr;
  PAVISTREAM m_stream = nullptr;
  PAVIFILE m_file = nullptr;
  int32_t m_frame = 0;
};

// Module start and exit: an empty table and the recorders' format; ExitRecorders closes any
// recorder left open.
void InitRecorders();
void ExitRecorders();

// A new recorder's id (1..16), or a negative code (see above).
int CreateRecorder(const std::string& path, int width, int height, double frames_per_second,
                   int quality);
// 1 written; kRecorderNone: no recorder with that id; kRecorderBadIdOrIo: id outside 0..16,
// or the write failed. `time_stamp` is passed on (the channels pass false).
int WriteRecorderFrame(int id, std::span<const uint8_t> frame, bool time_stamp);
// 1 closed; kRecorderNone: no recorder; kRecorderBadIdOrIo: id outside 0..16.
int CloseRecorder(int id);

// The recorder of an id in the table, or null.
CAviRecorder* FindRecorder(int id);

// The format every recorder of `width` x `height` frames gives its compressed stream: the
// 44-byte block (a BITMAPINFOHEADER of a 24-bit uncompressed picture and four zero bytes),
// or an empty span for sizes without one (only 320 x 240 has one).
std::span<const uint8_t> RecorderFormatFor(int width, int height);
// Bytes of one frame of that format: ((bits x width) / 8 + 3) rounded down to a multiple of
// 4, times the height; 0 without a format.
size_t RecorderFrameBytes(int width, int height);
