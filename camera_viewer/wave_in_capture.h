#pragma once
// WaveInCapture: records the default sound input as 16-bit mono PCM at 8000 samples per second
// into a ring of 800-byte blocks (50 ms each) until a consumer takes them.
//
// Threads: one consumer calls Start, GetBlock, ReleaseBlock and Stop; the wave-in driver
// thread runs OnWaveInData; Create and Destroy run on the owner's thread while the capture is
// stopped. Start and Stop hold the device lock; the ring lock guards only index changes, and
// GetBlock takes no lock (the indices are atomics written with release order after the block
// is complete).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/sound/wave_in.h"

class WaveInCapture {
 public:
  static constexpr int kBlockBytes = 800;  // 400 samples, 50 ms
  static constexpr int kRingBlocks = 100;  // at most 99 complete blocks (4.95 s) wait

  // A new, stopped capture; null when memory is short. The object is one allocation with the
  // ring inside.
  static std::unique_ptr<WaveInCapture> Create();
  // Frees a stopped capture (null is accepted); returns 0.
  static int Destroy(std::unique_ptr<WaveInCapture> capture);

  // Opens the default input device and starts recording; an empty ring to begin with.
  // 0: started, or already running; 1: no input device; 2: the device did not open for
  // 8000 Hz 16-bit mono; 3: a header could not be prepared; 4: a header could not be queued;
  // 999: the device did not start. After a failure the device is closed and the capture
  // stopped.
  int Start();
  // Stops recording and closes the device; the blocks recorded stay readable until the next
  // Start. Returns within about a second even when the device stopped delivering.
  // 0: stopped, or was not running; 1: reset failed; 2: stop failed; 3: a header could not be
  // unprepared; 999: close failed. The device is closed and the capture stopped in every case
  // where the device lets itself be closed.
  int Stop();
  // The oldest complete block, with `byte_count` set to 800; null (the count untouched) when
  // the ring is empty. The block stays valid until ReleaseBlock.
  const uint8_t* GetBlock(uint32_t* byte_count) const;
  // The block of the last GetBlock is consumed; returns 0.
  int ReleaseBlock();
  // The driver's callback: WIM_DATA stores the recorded bytes in the ring and hands the header
  // back to the device while running; other messages are ignored.
  void OnWaveInData(HWAVEIN device, UINT message, WAVEHDR* header, DWORD_PTR parameter);

  bool running() const { return running_.load(std::memory_order_acquire) != 0; }

 private:
  WaveInCapture();
  static void WaveInCallback(HWAVEIN device, UINT message, DWORD_PTR instance, DWORD_PTR param1,
                             DWORD_PTR param2);
  // Ends a run that failed at `code`: no buffer in flight, the queued buffers back, the
  // prepared headers unprepared, the device closed.
  int FailStart(int code, int prepared_headers);
  // Unprepares both headers and closes the device; on a failure tries once more, so that a
  // device that fails one call is still closed. Returns the first failure's code.
  int CloseDevice(int prepared_headers);

  WAVEFORMATEX format_{};
  HWAVEIN device_ = nullptr;  // device lock
  WAVEHDR headers_[2]{};      // device lock, then owned by the device while queued
  // The header last handed back to the device by OnWaveInData; null once OnWaveInData has
  // seen that the capture stopped. Written by Start and the driver thread, read by Stop.
  std::atomic<WAVEHDR*> buffer_in_flight_{nullptr};
  alignas(4) uint8_t buffers_[2][kBlockBytes]{};
  std::atomic<uint8_t> running_{0};  // 1 between Start and Stop; read by the driver thread
  std::mutex device_lock_;           // serialises Start and Stop
  std::mutex ring_lock_;             // index changes
  // Aligned so that each block reads as 16-bit samples.
  alignas(4) uint8_t ring_[kRingBlocks][kBlockBytes]{};
  std::atomic<int32_t> read_index_{0};   // oldest complete block; == write index when empty
  std::atomic<int32_t> write_index_{0};  // block being filled
  // Bytes in the block being filled: the driver thread's, reset by Start before the device
  // starts delivering.
  uint32_t fill_level_ = 0;
};
