#pragma once
// The microphone uploader: sends captured audio to the camera by HTTP POST on a thread of
// its own. The control owns one for its whole life: it is created with the control,
// stopped when the control's window goes away, and released with the control.

#include <atomic>

class AudioUploader {
 public:
  AudioUploader() = default;
  ~AudioUploader();
  AudioUploader(const AudioUploader&) = delete;
  AudioUploader& operator=(const AudioUploader&) = delete;

  // True while an upload runs.
  bool IsRunning() const { return running_.load(); }
  // Ends a running upload and waits for its thread; nothing happens when none runs.
  void Stop();
  // Stops and frees what the uploader holds; the object stays usable for a new upload.
  void Release();

 private:
  std::atomic<bool> running_{false};  // written by the UI thread and the upload thread
};
