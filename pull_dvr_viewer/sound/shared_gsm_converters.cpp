/*
 * Keeps one decoder and one encoder for the whole process, each behind its own mutex, so playback
 * and capture do not block each other. The public functions pick a side and pass it to the shared
 * helpers. Open must come before conversion; until then, and after Close, Convert yields nothing.
 */
#include "pull_dvr_viewer/sound/shared_gsm_converters.h"

#include <memory>
#include <mutex>

#include "pull_dvr_viewer/sound/gsm_converter.h"

namespace {

using kavrin::GsmConverter;

// One converter each way; each is used by one sound thread, the lock orders that thread
// against module start and exit and a new stream's reset.
struct SharedConverter {
  std::mutex lock;
  std::unique_ptr<GsmConverter> converter;
};

// A function-local static is built on first use, so a call during module start finds the mutex
// ready.
SharedConverter& Decoder() {
  static SharedConverter decoder;
  return decoder;
}

SharedConverter& Encoder() {
  static SharedConverter encoder;
  return encoder;
}

bool Open(SharedConverter& shared, GsmConverter::Direction direction) {
  std::lock_guard lock(shared.lock);
  // Replaces an earlier converter along with its kept bytes. One that failed to open stays in
  // place, and the caller learns of it from the result.
  shared.converter = std::make_unique<GsmConverter>(direction);
  return shared.converter->IsOpen();
}

void Close(SharedConverter& shared) {
  std::lock_guard lock(shared.lock);
  shared.converter.reset();
}

bool Convert(SharedConverter& shared, const uint8_t* source, size_t length,
             std::vector<uint8_t>* out) {
  // Held through the whole conversion, since Close would otherwise destroy the converter while it
  // is in use.
  std::lock_guard lock(shared.lock);
  if (!shared.converter) {
    // CRecordSound ignores the result and looks only at whether the output is empty.
    out->clear();
    return false;
  }
  return shared.converter->Convert(source, length, out);
}

void Reset(SharedConverter& shared) {
  std::lock_guard lock(shared.lock);
  if (shared.converter) shared.converter->Reset();
}

}  // namespace

bool OpenGsmDecoder() { return Open(Decoder(), GsmConverter::Direction::kGsmToPcm); }
bool OpenGsmEncoder() { return Open(Encoder(), GsmConverter::Direction::kPcmToGsm); }
void CloseGsmDecoder() { Close(Decoder()); }
void CloseGsmEncoder() { Close(Encoder()); }

bool ConvertGsmToPcm(const uint8_t* source, size_t length, std::vector<uint8_t>* out) {
  return Convert(Decoder(), source, length, out);
}

bool ConvertPcmToGsm(const uint8_t* source, size_t length, std::vector<uint8_t>* out) {
  return Convert(Encoder(), source, length, out);
}

void ResetGsmDecoder() { Reset(Decoder()); }
void ResetGsmEncoder() { Reset(Encoder()); }
