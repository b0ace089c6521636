#include "pull_dvr_viewer/recorder/avi_recorder.h"

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/gdi/gdi.h"

namespace {

constexpr int kFormatWidth = 320;
constexpr int kFormatHeight = 240;
constexpr int kFormatBits = 24;
constexpr size_t kFormatBlockBytes = 44;  // the bitmap header and four zero bytes

// Compressors by width: the MPEG-4 one below 640 pixels, the other from 640 on (this system
// has none for that one).
constexpr DWORD kNarrowHandler = mmioFOURCC('M', 'P', 'G', '4');
constexpr DWORD kWideHandler = mmioFOURCC('I', 'V', '5', '0');
constexpr int kWideFrom = 640;
// Stream rates are frames per second times this scale.
constexpr DWORD kRateScale = 10000;

size_t FrameBytesOf(int width, int height, int bits) {
  return ((static_cast<size_t>(bits) * static_cast<size_t>(width)) / 8 + 3) / 4 * 4 *
         static_cast<size_t>(height);
}

std::array<uint8_t, kFormatBlockBytes> MakeFormatBlock() {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = kFormatWidth;
  header.biHeight = kFormatHeight;
  header.biPlanes = 1;
  header.biBitCount = kFormatBits;
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<DWORD>(FrameBytesOf(kFormatWidth, kFormatHeight, kFormatBits));
  std::array<uint8_t, kFormatBlockBytes> block{};
  std::memcpy(block.data(), &header, sizeof header);
  return block;
}

// The table: process-wide because every control of the process records through it (the
// recorder ids are the table's), behind one lock that also orders writes against closes.
struct Table {
  std::mutex lock;
  std::array<std::unique_ptr<CAviRecorder>, kRecorderSlots> slots;  // guarded by lock
};

// An object of the library itself, not a heap block: the library can be unloaded, and a
// pointer kept in its data would go with it.
Table& TheTable() {
  static Table table;
  return table;
}

const std::array<uint8_t, kFormatBlockBytes>& FormatBlock() {
  static const std::array<uint8_t, kFormatBlockBytes> block = MakeFormatBlock();
  return block;
}

int RegisterLocked(Table& table, std::unique_ptr<CAviRecorder>& recorder) {
  for (int slot = 0; slot < kRecorderSlots; ++slot) {
    if (table.slots[slot] == nullptr) {
      table.slots[slot] = std::move(recorder);
      return slot + 1;
    }
  }
  return 0;
}

CAviRecorder* FindLocked(Table& table, int id) {
  if (id < 1 || id > kRecorderSlots) return nullptr;
  return table.slots[id - 1].get();
}

}  // namespace

CAviRecorder::~CAviRecorder() { Close(); }

int CAviRecorder::Create(const std::string& path, int width, int height, double frames_per_second,
                         int quality) {
  m_width = width;
  m_height = height;
  if (AVIFileOpen(&m_file, path.c_str(), OF_CREATE | OF_WRITE, nullptr) != AVIERR_OK ||
      m_file == nullptr) {
    return kRecorderFileFailed;
  }
  const auto fail = [&](int code) {
    Close();
    // NOTE: the file made above holds no frame: it goes, instead of staying as an empty AVI.
    unlink(path.c_str());
    return code;
  };
  AVISTREAMINFO info{};
  info.fccType = streamtypeVIDEO;
  info.fccHandler = width < kWideFrom ? kNarrowHandler : kWideHandler;
  info.dwScale = kRateScale;
  info.dwRate = static_cast<DWORD>(frames_per_second * kRateScale);
  info.dwStart = 0;
  info.rcFrame = {0, 0, width, height};
  if (AVIFileCreateStream(m_file, &m_stream, &info) != AVIERR_OK || m_stream == nullptr) {
    return fail(kRecorderStreamFailed);
  }
  AVICOMPRESSOPTIONS options{};
  options.fccType = streamtypeVIDEO;
  options.dwQuality = static_cast<DWORD>(quality < 0 ? 0 : quality);
  options.dwFlags = AVICOMPRESSF_VALID;
  options.fccHandler = info.fccHandler;
  // NOTE: the narrow compressor's private 120-byte state block is not passed: the encoders
  // here take their settings from the options (quality; their own key-frame distance).
  if (AVIMakeCompressedStream(&m_compressed, m_stream, &options, nullptr) != AVIERR_OK ||
      m_compressed == nullptr) {
    return fail(kRecorderNoCompressor);
  }
  // NOTE: a size without a format block is refused, instead of writing frames whose byte
  // count belongs to another size.
  const std::span<const uint8_t> format = RecorderFormatFor(width, height);
  if (format.empty() || AVIStreamSetFormat(m_compressed, 0, format.data(),
                                           static_cast<LONG>(format.size())) != AVIERR_OK) {
    return fail(kRecorderFormatRefused);
  }
  m_frame = 0;
  return kRecorderDone;
}

int CAviRecorder::WriteFrame(std::span<const uint8_t> frame, bool /*time_stamp*/) {
  if (frame.empty()) return kRecorderNone;
  const size_t bytes = RecorderFrameBytes(m_width, m_height);
  const int32_t position = m_frame++;
  if (m_compressed == nullptr || bytes == 0 || frame.size() < bytes) return kRecorderBadIdOrIo;
  const HRESULT written = AVIStreamWrite(m_compressed, position, 1, frame.data(),
                                         static_cast<LONG>(bytes), 0, nullptr, nullptr);
  return written == AVIERR_OK ? kRecorderDone : kRecorderBadIdOrIo;
}

int CAviRecorder::Close() {
  if (m_stream != nullptr) AVIStreamRelease(m_stream);
  if (m_compressed != nullptr) AVIStreamRelease(m_compressed);
  ULONG left = 0;
  if (m_file != nullptr) left = AVIFileRelease(m_file);
  m_stream = nullptr;
  m_compressed = nullptr;
  m_file = nullptr;
  return left == 0 ? kRecorderDone : kRecorderBadIdOrIo;
}

std::span<const uint8_t> RecorderFormatFor(int width, int height) {
  // 160 x 120, 640 x 480, 176 x 120 or 144, 352 x 240 or 288 and 704 x 480 or 576 are known
  // sizes too, but the control records 320 x 240 only, and only that size has a block.
  if (width == kFormatWidth && height == kFormatHeight) return FormatBlock();
  return {};
}

size_t RecorderFrameBytes(int width, int height) {
  if (RecorderFormatFor(width, height).empty()) return 0;
  return FrameBytesOf(width, height, kFormatBits);
}

void InitRecorders() {
  Table& table = TheTable();
  std::lock_guard hold(table.lock);
  for (auto& slot : table.slots) slot.reset();
  AVIFileInit();
  (void)FormatBlock();
}

void ExitRecorders() {
  Table& table = TheTable();
  std::lock_guard hold(table.lock);
  for (auto& slot : table.slots) slot.reset();
  AVIFileExit();
}

int CreateRecorder(const std::string& path, int width, int height, double frames_per_second,
                   int quality) {
  if (path.empty() || width <= 0 || height <= 0 || !std::isfinite(frames_per_second) ||
      frames_per_second <= 0 || frames_per_second * kRateScale > UINT32_MAX) {
    return kRecorderFileFailed;
  }
  Table& table = TheTable();
  std::lock_guard hold(table.lock);
  bool free_slot = false;
  for (const auto& slot : table.slots) free_slot = free_slot || slot == nullptr;
  if (!free_slot) return kRecorderNoSlot;
  auto recorder = std::make_unique<CAviRecorder>();
  const int created = recorder->Create(path, width, height, frames_per_second, quality);
  if (created != kRecorderDone) return created;
  return RegisterLocked(table, recorder);
}

int WriteRecorderFrame(int id, std::span<const uint8_t> frame, bool time_stamp) {
  if (id < 0 || id > kRecorderSlots) return kRecorderBadIdOrIo;
  Table& table = TheTable();
  std::lock_guard hold(table.lock);
  CAviRecorder* recorder = FindLocked(table, id);
  if (recorder == nullptr) return kRecorderNone;
  return recorder->WriteFrame(frame, time_stamp);
}

int CloseRecorder(int id) {
  if (id < 0 || id > kRecorderSlots) return kRecorderBadIdOrIo;
  Table& table = TheTable();
  std::lock_guard hold(table.lock);
  CAviRecorder* recorder = FindLocked(table, id);
  if (recorder == nullptr) return kRecorderNone;
  recorder->Close();
  table.slots[id - 1].reset();
  return kRecorderDone;
}

CAviRecorder* FindRecorder(int id) {
  Table& table = TheTable();
  std::lock_guard hold(table.lock);
  return FindLocked(table, id);
}
