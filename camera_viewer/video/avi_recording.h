#pragma once
// One piece of a recording: an AVI file with the encoded video as stream 0 and, from the first
// sound block on, the decoded sound as stream 1 (16-bit mono PCM at 8000 Hz).
//
// Every call is made with VideoView::recordingLock held: Open and Close by the UI thread, the
// writes by the session thread.

#include <cstdint>
#include <span>
#include <string>

#include "camera_viewer/video/video_view.h"
#include "platform/avifile/avifile.h"

// Stream 0's handler and the format's compression code for a video codec code: Motion JPEG
// "MJPG", MPEG-4 "XVID", anything else "H264".
DWORD RecordingFourcc(uint8_t codec);
// The video rate of a piece whose pictures' arrivals are not known apart: 10000 x frames /
// seconds (seconds at least 1), formed in 64 bits and kept within 32 bits.
DWORD MeasuredVideoRate(int64_t frames, int64_t seconds);
// The video rate written when a piece closes, in frames per 10000 seconds (the stream's
// scale): the pace at which its `frames` pictures arrived, the first and the last `span_ms`
// milliseconds apart, so that the video lasts as long as the sound recorded beside it.
// Pieces with fewer than two pictures or no span get MeasuredVideoRate(frames, seconds).
// Always at least 1 and within 32 bits.
DWORD PieceVideoRate(int64_t frames, int64_t span_ms, int64_t seconds);
// Puts `rate` at byte 132 of a closed AVI file, the rate of its first stream header, after
// checking that the file begins with "RIFF", "AVI " and a video stream header there. False
// when the file is not such a file or cannot be written.
bool RewriteVideoRate(const std::string& path, DWORD rate);

// What the video stream's header starts from when a piece opens.
struct RecordingVideoSetup {
  uint8_t codec = 0xff;  // the stream's codec code; 0xff while none is known
  int32_t width = 0;     // the picture size of the frame header
  int32_t height = 0;
  float frameRate = 0;  // the averaged frame rate, at most 30
};

// Where the recording reads the codec and picture size of the first sample it writes, whom
// it asks for an early split and tells of a failed write, and the clock that times the
// pictures' arrivals. Each may be null.
struct RecordingSources {
  const std::atomic<uint8_t>* videoCodec = nullptr;
  const std::atomic<int16_t>* width = nullptr;
  const std::atomic<int16_t>* height = nullptr;
  // Gets kMsgRecordingSplitDue once the file nears its size limit, and kMsgRecordingWriteFailed
  // once when a write fails.
  HWND window = nullptr;
  // Milliseconds of a monotonic clock; null: the real one.
  int64_t (*arrivalClockMs)() = nullptr;
};

// The private message asking the UI thread to split the recording now (wParam, lParam 0).
inline constexpr UINT kMsgRecordingSplitDue = 0x8064;
// The private message telling the UI thread that a write into the open piece failed (a full
// disk): the piece takes nothing more (wParam, lParam 0).
inline constexpr UINT kMsgRecordingWriteFailed = 0x8065;

class AviRecording final : public VideoRecordingWriter {
 public:
  explicit AviRecording(const RecordingSources& sources) : sources_(sources) {}
  ~AviRecording() override;
  AviRecording(const AviRecording&) = delete;
  AviRecording& operator=(const AviRecording&) = delete;

  // Opens the file at `path` (which the caller has just created empty) and creates stream 0
  // from `setup`. False, with nothing left open, when the file or the stream cannot be made.
  bool Open(const std::string& path, const RecordingVideoSetup& setup);
  bool IsOpen() const { return file_ != nullptr; }

  // The first sample kept is a key sample: a piece must play from its start. Until then
  // samples and sound blocks are dropped. The stream's handler, compression code and frame
  // rectangle are taken from the sources at that first sample, when the codec is known. Each
  // sample kept is timed by its arrival here.
  void WriteVideoSample(std::span<const uint8_t> sample, bool key_frame) override;
  // Creates stream 1 at the first block kept.
  void WriteSoundBlock(std::span<const uint8_t> pcm) override;

  // Gives stream 0 the rate of its pictures' arrivals (PieceVideoRate with
  // `seconds_recorded`), releases the streams and the file, then deletes a file without video
  // samples, or rewrites the rate at byte 132. Returns the video samples written. Nothing
  // happens when no file is open.
  int64_t Close(int32_t seconds_recorded);

  int64_t videoSamples() const { return videoSamples_; }
  int64_t soundSamples() const { return soundSamples_; }
  // A write failed: the piece keeps what was written before and takes nothing more.
  bool writeFailed() const { return writeFailed_; }

 private:
  void ReleaseAll();
  void AdoptSampleFormat();
  void WriteFailed();
  int64_t NowMs() const;

  RecordingSources sources_;
  std::string path_;
  PAVIFILE file_ = nullptr;
  PAVISTREAM video_ = nullptr;
  PAVISTREAM sound_ = nullptr;
  AVISTREAMINFO videoInfo_{};
  uint8_t videoFormat_[44] = {};
  bool keySeen_ = false;
  bool soundFailed_ = false;
  bool splitAsked_ = false;
  bool writeFailed_ = false;
  int64_t videoSamples_ = 0;
  int64_t firstArrivalMs_ = 0;  // of the first and the last video sample kept
  int64_t lastArrivalMs_ = 0;
  int64_t soundSamples_ = 0;  // the sound position
  uint64_t bytes_ = 0;        // the file's size when closed now
};
