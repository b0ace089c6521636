#pragma once
// FrameRing: 30 slots of complete frames between the stream receiver and the decode thread.
//
// The receiver fills the slot at the write index and sets its ready flag last (release); the
// decode thread takes the slot at the read index once the flag of the slot after it is set
// (acquire), and clears the flag when done. The slot buffers are made once with the ring and
// live as long as it; a reset touches lengths, flags and indices only, under `lock`, which the
// decode thread holds while it takes, decodes and clears a slot. Between frames the decode
// thread sleeps on `committed`, which the receiver signals after each commit.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

inline constexpr int kRingSlots = 30;
inline constexpr size_t kSlotBytes = 320000;

struct FrameRing {
  // NOTE: the slots are not cleared: a slot is read only up to the length its writer set, and
  // clearing 9.6 MB would touch every page of a ring that mostly holds small frames.
  FrameRing() {
    for (auto& slot : buffer) slot = std::make_unique_for_overwrite<uint8_t[]>(kSlotBytes);
  }

  // Lengths 0, flags 0, indices 0; the buffers stay.
  void Reset() {
    std::lock_guard guard(lock);
    for (int i = 0; i < kRingSlots; ++i) {
      length[i] = 0;
      ready[i].store(0, std::memory_order_relaxed);
    }
    read_index.store(0, std::memory_order_relaxed);
    write_index.store(0, std::memory_order_release);
  }

  // Whether the slot at the read index may be taken: its successor is ready.
  bool HasFrame() const {
    const int32_t read = read_index.load(std::memory_order_relaxed);
    const int32_t write = write_index.load(std::memory_order_acquire);
    return read != write && ready[(read + 1) % kRingSlots].load(std::memory_order_acquire) != 0;
  }

  // Wakes the decode thread if it sleeps: the receiver after each commit, the owner after
  // clearing the thread's run flag.
  void WakeDecoder() {
    { std::lock_guard guard(signal_lock); }
    committed.notify_all();
  }

  // The decode thread: sleeps until a frame may be taken, `run` is cleared, or `deadline`.
  void WaitForFrame(std::chrono::steady_clock::time_point deadline, const std::atomic<bool>& run) {
    std::unique_lock guard(signal_lock);
    committed.wait_until(guard, deadline, [&] { return !run.load() || HasFrame(); });
  }

  std::array<int32_t, kRingSlots> length{};  // written before the slot's ready flag
  std::array<std::unique_ptr<uint8_t[]>, kRingSlots> buffer;
  std::array<std::atomic<int32_t>, kRingSlots> ready{};
  std::atomic<int32_t> read_index{0};   // the decode thread's
  std::atomic<int32_t> write_index{0};  // the receiver's
  std::mutex lock;
  std::mutex signal_lock;  // only for `committed`: the receiver never waits for a decode
  std::condition_variable committed;
};
