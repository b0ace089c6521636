#include "platform/avifile/avifile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/avifile/avifile_testing.h"
#include "platform/avifile/internal/video_encoder.h"

namespace {

// The sample area starts here; the headers before it are written at the end, into room
// reserved for them (at most kMaxStreams streams with kMaxFormatBytes of format each).
constexpr uint64_t kMoviListOffset = 8180;                   // LIST 'movi' header
constexpr uint64_t kMoviFourccOffset = kMoviListOffset + 8;  // index offsets count from here
constexpr uint64_t kFirstChunkOffset = kMoviListOffset + 12;
constexpr size_t kMaxStreams = 4;
constexpr LONG kMaxFormatBytes = 1024;
constexpr size_t kIndexEntryBytes = 16;
// Header room: RIFF + LIST hdrl + avih, then per stream LIST strl + strh + strf header.
static_assert(12 + 12 + 64 + kMaxStreams * (12 + 64 + 8 + kMaxFormatBytes) + 8 <= kMoviListOffset);

constexpr DWORD kAvifHasIndex = 0x00000010;
// The main header's flags: RIFF header 12 bytes, LIST 'hdrl' 12, 'avih' chunk header 8, then
// the frame period, the data rate and the padding granularity.
constexpr size_t kAvihFlagsOffset = 12 + 12 + 8 + 12;

struct Limits {
  std::mutex lock;
  bool loaded = false;
  uint64_t sizeLimit = platform::kAviDefaultSizeLimit;
  int64_t failCountdown = 0;  // > 0: the write that brings it to 0 fails
};

Limits& TheLimits() {
  // Process-wide, like the registry's fault hook: the environment arms it for child programs.
  static Limits* limits = new Limits;
  return *limits;
}

void LoadEnvironmentLocked(Limits& limits) {
  if (limits.loaded) return;
  limits.loaded = true;
  if (const char* size = std::getenv("PLATFORM_AVI_SIZE_LIMIT")) {
    const unsigned long long value = std::strtoull(size, nullptr, 10);
    if (value > 0) limits.sizeLimit = value;
  }
  if (const char* fail = std::getenv("PLATFORM_AVI_FAIL_WRITE")) {
    limits.failCountdown = std::strtoll(fail, nullptr, 10);
  }
}

// True when this write is the one the test hook fails.
bool HookFailsThisWrite() {
  Limits& limits = TheLimits();
  std::lock_guard<std::mutex> hold(limits.lock);
  LoadEnvironmentLocked(limits);
  if (limits.failCountdown <= 0) return false;
  return --limits.failCountdown == 0;
}

void Put16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t value) {
  Put16(out, value & 0xffff);
  Put16(out, value >> 16);
}
void PutFourcc(std::vector<uint8_t>& out, const char* code) {
  // NOTE: byte by byte, because g++ 12's sanitizer builds warn wrongly about a ranged insert
  // into an empty vector (-Wstringop-overflow).
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(code[i]));
}

bool WriteAll(int fd, const void* data, size_t size, uint64_t offset) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = pwrite(fd, bytes, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

struct IndexEntry {
  DWORD chunkId;
  DWORD flags;
  DWORD offset;  // from the 'movi' four-character code
  DWORD size;
};

}  // namespace

struct IAVIStream {
  IAVIFile* file = nullptr;
  ULONG references = 1;
  size_t number = 0;  // position in the file, 0 first
  AVISTREAMINFO info{};
  std::vector<uint8_t> format;
  DWORD chunkId = 0;
  uint64_t samples = 0;
  uint64_t chunks = 0;
  DWORD largestChunk = 0;
  bool released = false;
  // A compressed stream: frames go through `encoder` to `target` (which it holds a
  // reference to); it is not one of the file's streams.
  IAVIStream* target = nullptr;
  std::unique_ptr<platform::avi::VideoEncoder> encoder;
  bool encoderOpen = false;
  bool forceKey = false;
  int64_t nextPosition = 0;  // the position the next frame is written at
};

struct IAVIFile {
  int fd = -1;
  ULONG references = 1;  // the caller's, plus one per stream not yet released
  std::vector<IAVIStream*> streams;
  std::vector<IndexEntry> index;
  uint64_t end = kFirstChunkOffset;  // where the next chunk goes
  // The file's blocks are allocated up to here (see ReserveRoom); false once the file system
  // turned out not to allocate ahead.
  uint64_t reservedEnd = 0;
  bool reserving = true;
};

namespace {

bool IsVideo(const IAVIStream& stream) { return stream.info.fccType == streamtypeVIDEO; }

constexpr uint64_t IndexBytes(size_t entries) { return 8 + kIndexEntryBytes * entries; }

// Makes sure the file system has given the file its blocks up to `upto`, without changing
// its size. Every chunk is written only after the room for it and for the index that then
// follows it is allocated, so a full disk refuses the chunk whole and always leaves the
// room for the index of what was written before: the file still completes into a file a
// reader takes. False when the room cannot be had (a full disk, a file-size limit).
// NOTE: a file system that cannot allocate ahead is written as before; at a full disk such a
// file may then complete without its index (see Complete).
bool ReserveRoom(IAVIFile* file, uint64_t upto) {
  if (!file->reserving || upto <= file->reservedEnd) return true;
  const uint64_t from = std::max(file->end, file->reservedEnd);
  int result = 0;
  do {
    result = fallocate(file->fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from),
                       static_cast<off_t>(upto - from));
  } while (result != 0 && errno == EINTR);
  if (result == 0) {
    file->reservedEnd = upto;
    return true;
  }
  if (errno == EOPNOTSUPP || errno == ENOSYS) {
    file->reserving = false;
    return true;
  }
  return false;
}

std::vector<uint8_t> StreamHeader(const IAVIStream& stream) {
  std::vector<uint8_t> out;
  const AVISTREAMINFO& info = stream.info;
  PutFourcc(out, "strh");
  Put32(out, 56);
  Put32(out, info.fccType);
  Put32(out, info.fccHandler);
  Put32(out, info.dwFlags);
  Put16(out, info.wPriority);
  Put16(out, info.wLanguage);
  Put32(out, info.dwInitialFrames);
  Put32(out, info.dwScale);
  Put32(out, info.dwRate);
  Put32(out, info.dwStart);
  Put32(out, static_cast<DWORD>(std::min<uint64_t>(stream.samples, UINT32_MAX)));
  Put32(out, std::max(info.dwSuggestedBufferSize, stream.largestChunk));
  Put32(out, info.dwQuality);
  Put32(out, info.dwSampleSize);
  // The frame rectangle is four 16-bit values in the file.
  Put16(out, static_cast<uint16_t>(info.rcFrame.left));
  Put16(out, static_cast<uint16_t>(info.rcFrame.top));
  Put16(out, static_cast<uint16_t>(info.rcFrame.right));
  Put16(out, static_cast<uint16_t>(info.rcFrame.bottom));
  PutFourcc(out, "strf");
  Put32(out, static_cast<uint32_t>(stream.format.size()));
  out.insert(out.end(), stream.format.begin(), stream.format.end());
  if (stream.format.size() % 2 != 0) out.push_back(0);
  return out;
}

// Writes the headers, the sample list's size and the index; closes the file.
void Complete(IAVIFile* file) {
  const IAVIStream* video = nullptr;
  for (const IAVIStream* stream : file->streams) {
    if (video == nullptr && IsVideo(*stream)) video = stream;
  }
  std::vector<uint8_t> streams;
  for (const IAVIStream* stream : file->streams) {
    std::vector<uint8_t> list = StreamHeader(*stream);
    PutFourcc(streams, "LIST");
    Put32(streams, static_cast<uint32_t>(list.size() + 4));
    PutFourcc(streams, "strl");
    streams.insert(streams.end(), list.begin(), list.end());
  }

  const uint64_t movi_bytes = file->end - kMoviFourccOffset;
  const uint64_t index_offset = file->end;
  const uint64_t file_end = index_offset + IndexBytes(file->index.size());
  std::vector<uint8_t> head;
  PutFourcc(head, "RIFF");
  Put32(head, static_cast<uint32_t>(file_end - 8));
  PutFourcc(head, "AVI ");
  PutFourcc(head, "LIST");
  Put32(head, static_cast<uint32_t>(4 + 64 + streams.size()));
  PutFourcc(head, "hdrl");
  PutFourcc(head, "avih");
  Put32(head, 56);
  uint32_t period = 0;
  uint32_t frames = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  if (video != nullptr) {
    // Microseconds per frame = 10^6 x scale / rate, rounded.
    if (video->info.dwRate != 0) {
      period = static_cast<uint32_t>(std::min<uint64_t>(
          (uint64_t{1000000} * video->info.dwScale + video->info.dwRate / 2) / video->info.dwRate,
          UINT32_MAX));
    }
    frames = static_cast<uint32_t>(std::min<uint64_t>(video->samples, UINT32_MAX));
    width =
        static_cast<uint32_t>(std::max(0, video->info.rcFrame.right - video->info.rcFrame.left));
    height =
        static_cast<uint32_t>(std::max(0, video->info.rcFrame.bottom - video->info.rcFrame.top));
  }
  DWORD largest = 0;
  for (const IAVIStream* stream : file->streams) largest = std::max(largest, stream->largestChunk);
  Put32(head, period);
  Put32(head, 0);  // maximum bytes per second: not known
  Put32(head, 0);  // padding granularity
  Put32(head, kAvifHasIndex);
  Put32(head, frames);
  Put32(head, 0);  // initial frames
  Put32(head, static_cast<uint32_t>(file->streams.size()));
  Put32(head, largest);
  Put32(head, width);
  Put32(head, height);
  for (int i = 0; i < 4; ++i) Put32(head, 0);
  head.insert(head.end(), streams.begin(), streams.end());
  PutFourcc(head, "JUNK");
  Put32(head, static_cast<uint32_t>(kMoviListOffset - head.size() - 4));
  head.resize(kMoviListOffset, 0);
  PutFourcc(head, "LIST");
  Put32(head, static_cast<uint32_t>(movi_bytes));
  PutFourcc(head, "movi");

  std::vector<uint8_t> index;
  index.reserve(IndexBytes(file->index.size()));
  PutFourcc(index, "idx1");
  Put32(index, static_cast<uint32_t>(kIndexEntryBytes * file->index.size()));
  for (const IndexEntry& entry : file->index) {
    Put32(index, entry.chunkId);
    Put32(index, entry.flags);
    Put32(index, entry.offset);
    Put32(index, entry.size);
  }
  uint64_t written_end = file_end;
  if (!WriteAll(file->fd, index.data(), index.size(), index_offset)) {
    // NOTE: only where the room could not be allocated ahead. Readers find the chunks by
    // walking the sample list, so the file ends after it, without an index, rather than
    // being lost.
    std::fprintf(stderr, "avifile: the index could not be written; the file ends without it\n");
    written_end = index_offset;
    const uint32_t riff_bytes = static_cast<uint32_t>(written_end - 8);
    const uint32_t flags = 0;
    std::memcpy(head.data() + 4, &riff_bytes, 4);
    std::memcpy(head.data() + kAvihFlagsOffset, &flags, 4);
  }
  const bool written = WriteAll(file->fd, head.data(), head.size(), 0) &&
                       ftruncate(file->fd, static_cast<off_t>(written_end)) == 0;
  if (!written) std::fprintf(stderr, "avifile: the headers could not be written\n");
  close(file->fd);
  file->fd = -1;
}

void DropFileReference(IAVIFile* file) {
  if (--file->references != 0) return;
  Complete(file);
  for (IAVIStream* stream : file->streams) delete stream;
  delete file;
}

}  // namespace

namespace {

HRESULT SetCompressedFormat(PAVISTREAM stream, const void* format, LONG size) {
  if (stream->nextPosition != 0) return AVIERR_UNSUPPORTED;
  BITMAPINFOHEADER input{};
  if (size < static_cast<LONG>(sizeof input)) return AVIERR_BADFORMAT;
  std::memcpy(&input, format, sizeof input);
  IAVIStream* target = stream->target;
  stream->encoderOpen = stream->encoder->Open(input, target->info.dwRate, target->info.dwScale);
  if (!stream->encoderOpen) return AVIERR_BADFORMAT;
  const BITMAPINFOHEADER output = stream->encoder->OutputFormat();
  target->info.fccHandler = output.biCompression;
  return AVIStreamSetFormat(target, 0, &output, sizeof output);
}

HRESULT WriteCompressed(PAVISTREAM stream, LONG start, LPCVOID buffer, LONG bytes,
                        LONG* samples_written, LONG* bytes_written) {
  if (!stream->encoderOpen || start < 0) return AVIERR_BADFORMAT;
  const size_t frame_bytes = stream->encoder->FrameBytes();
  if (buffer == nullptr || static_cast<size_t>(bytes) < frame_bytes) return AVIERR_BADFORMAT;
  IAVIStream* target = stream->target;
  // Positions that failed before are written as empty chunks: dropped frames.
  while (static_cast<int64_t>(target->samples) < start) {
    if (AVIStreamWrite(target, static_cast<LONG>(target->samples), 1, nullptr, 0, 0, nullptr,
                       nullptr) != AVIERR_OK) {
      stream->forceKey = true;
      return AVIERR_FILEWRITE;
    }
  }
  std::vector<platform::avi::EncodedPacket> packets;
  const auto* frame = static_cast<const uint8_t*>(buffer);
  if (!stream->encoder->Encode(std::span<const uint8_t>(frame, frame_bytes), start,
                               stream->forceKey, &packets)) {
    stream->forceKey = true;
    return AVIERR_FILEWRITE;
  }
  stream->forceKey = false;
  for (const platform::avi::EncodedPacket& packet : packets) {
    if (AVIStreamWrite(target, start, 1, packet.bytes.data(),
                       static_cast<LONG>(packet.bytes.size()), packet.key ? AVIIF_KEYFRAME : 0,
                       nullptr, nullptr) != AVIERR_OK) {
      // The decoder would miss this frame's picture: the next one must not refer to it.
      stream->forceKey = true;
      return AVIERR_FILEWRITE;
    }
  }
  stream->nextPosition = start + 1;
  if (samples_written != nullptr) *samples_written = 1;
  if (bytes_written != nullptr) *bytes_written = static_cast<LONG>(frame_bytes);
  return AVIERR_OK;
}

}  // namespace

void AVIFileInit() {}
void AVIFileExit() {}

HRESULT AVIFileOpen(PAVIFILE* file, LPCSTR path, UINT mode, const void* handler) {
  if (file == nullptr) return AVIERR_BADPARAM;
  *file = nullptr;
  if (path == nullptr || handler != nullptr || mode != (OF_CREATE | OF_WRITE)) {
    return AVIERR_BADPARAM;
  }
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return AVIERR_FILEOPEN;
  // The headers are written at the end into room taken now, together with the room of an
  // empty index: a file that has this much can always be completed.
  static constexpr uint8_t kZeros[kFirstChunkOffset + 8] = {};
  static_assert(sizeof kZeros == kFirstChunkOffset + IndexBytes(0));
  if (!WriteAll(fd, kZeros, sizeof kZeros, 0)) {
    close(fd);
    unlink(path);
    return AVIERR_FILEWRITE;
  }
  auto* opened = new (std::nothrow) IAVIFile;
  if (opened == nullptr) {
    close(fd);
    unlink(path);
    return AVIERR_MEMORY;
  }
  opened->fd = fd;
  opened->reservedEnd = sizeof kZeros;
  *file = opened;
  return AVIERR_OK;
}

HRESULT AVIFileCreateStream(PAVIFILE file, PAVISTREAM* stream, const AVISTREAMINFO* info) {
  if (stream == nullptr) return AVIERR_BADPARAM;
  *stream = nullptr;
  if (file == nullptr || info == nullptr ||
      (info->fccType != streamtypeVIDEO && info->fccType != streamtypeAUDIO)) {
    return AVIERR_BADPARAM;
  }
  if (file->streams.size() >= kMaxStreams) return AVIERR_UNSUPPORTED;
  auto* made = new (std::nothrow) IAVIStream;
  if (made == nullptr) return AVIERR_MEMORY;
  made->file = file;
  made->number = file->streams.size();
  made->info = *info;
  made->info.dwLength = 0;
  const char kind[2] = {info->fccType == streamtypeVIDEO ? 'd' : 'w',
                        info->fccType == streamtypeVIDEO ? 'c' : 'b'};
  made->chunkId = mmioFOURCC(static_cast<char>('0' + made->number / 10),
                             static_cast<char>('0' + made->number % 10), kind[0], kind[1]);
  file->streams.push_back(made);
  ++file->references;
  *stream = made;
  return AVIERR_OK;
}

HRESULT AVIStreamSetFormat(PAVISTREAM stream, LONG position, const void* format, LONG size) {
  if (stream == nullptr || stream->released || position != 0 || size < 0 ||
      (size > 0 && format == nullptr)) {
    return AVIERR_BADPARAM;
  }
  if (size > kMaxFormatBytes) return AVIERR_BADSIZE;
  if (stream->target != nullptr) return SetCompressedFormat(stream, format, size);
  if (stream->chunks != 0) return AVIERR_UNSUPPORTED;
  const auto* bytes = static_cast<const uint8_t*>(format);
  stream->format.assign(bytes, bytes + size);
  return AVIERR_OK;
}

HRESULT AVIStreamWrite(PAVISTREAM stream, LONG start, LONG samples, LPCVOID buffer, LONG bytes,
                       DWORD flags, LONG* samples_written, LONG* bytes_written) {
  if (samples_written != nullptr) *samples_written = 0;
  if (bytes_written != nullptr) *bytes_written = 0;
  if (stream == nullptr || stream->released || samples < 0 || bytes < 0 ||
      (bytes > 0 && buffer == nullptr)) {
    return AVIERR_BADPARAM;
  }
  if (stream->target != nullptr) {
    return WriteCompressed(stream, start, buffer, bytes, samples_written, bytes_written);
  }
  IAVIFile* file = stream->file;
  const uint64_t padded = static_cast<uint64_t>(bytes) + (bytes % 2);
  const uint64_t next_end = file->end + 8 + padded;
  if (next_end + IndexBytes(file->index.size() + 1) > platform::AviFileSizeLimit()) {
    return AVIERR_FILEWRITE;
  }
  if (HookFailsThisWrite()) return AVIERR_FILEWRITE;
  if (!ReserveRoom(file, next_end + IndexBytes(file->index.size() + 1))) return AVIERR_FILEWRITE;
  uint8_t header[8];
  std::memcpy(header, &stream->chunkId, 4);
  const uint32_t size = static_cast<uint32_t>(bytes);
  for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<uint8_t>(size >> (8 * i));
  const uint8_t pad = 0;
  if (!WriteAll(file->fd, header, sizeof header, file->end) ||
      (bytes > 0 && !WriteAll(file->fd, buffer, static_cast<size_t>(bytes), file->end + 8)) ||
      (bytes % 2 != 0 && !WriteAll(file->fd, &pad, 1, file->end + 8 + size))) {
    return AVIERR_FILEWRITE;
  }
  file->index.push_back({stream->chunkId, flags & AVIIF_KEYFRAME,
                         static_cast<DWORD>(file->end - kMoviFourccOffset), size});
  file->end = next_end;
  stream->samples += static_cast<uint64_t>(samples);
  ++stream->chunks;
  stream->largestChunk = std::max<DWORD>(stream->largestChunk, size);
  if (samples_written != nullptr) *samples_written = samples;
  if (bytes_written != nullptr) *bytes_written = bytes;
  return AVIERR_OK;
}

HRESULT AVIMakeCompressedStream(PAVISTREAM* compressed, PAVISTREAM source,
                                const AVICOMPRESSOPTIONS* options, const void* /*handler_class*/) {
  if (compressed == nullptr) return AVIERR_BADPARAM;
  *compressed = nullptr;
  if (source == nullptr || source->released || source->target != nullptr || options == nullptr ||
      (options->dwFlags & AVICOMPRESSF_VALID) == 0) {
    return AVIERR_BADPARAM;
  }
  if (source->info.fccType != streamtypeVIDEO) return AVIERR_NOCOMPRESSOR;
  std::unique_ptr<platform::avi::VideoEncoder> encoder =
      platform::avi::VideoEncoder::ForOptions(*options);
  if (encoder == nullptr) return AVIERR_NOCOMPRESSOR;
  auto* made = new (std::nothrow) IAVIStream;
  if (made == nullptr) return AVIERR_MEMORY;
  made->file = source->file;
  made->info = source->info;
  made->target = source;
  made->encoder = std::move(encoder);
  ++source->references;
  *compressed = made;
  return AVIERR_OK;
}

HRESULT EditStreamSetInfo(PAVISTREAM stream, const AVISTREAMINFO* info, LONG size) {
  if (stream == nullptr || stream->released || info == nullptr ||
      size < static_cast<LONG>(sizeof(AVISTREAMINFO)) || info->fccType != stream->info.fccType) {
    return AVIERR_BADPARAM;
  }
  stream->info = *info;
  return AVIERR_OK;
}

ULONG AVIStreamRelease(PAVISTREAM stream) {
  if (stream == nullptr || stream->released) return 0;
  if (--stream->references != 0) return stream->references;
  if (stream->target != nullptr) {
    IAVIStream* target = stream->target;
    delete stream;
    AVIStreamRelease(target);
    return 0;
  }
  // The stream's record stays with the file until the file is completed.
  stream->released = true;
  DropFileReference(stream->file);
  return 0;
}

ULONG AVIFileRelease(PAVIFILE file) {
  if (file == nullptr) return 0;
  const ULONG left = file->references - 1;
  DropFileReference(file);
  return left;
}

namespace platform {

uint64_t AviFileSizeLimit() {
  Limits& limits = TheLimits();
  std::lock_guard<std::mutex> hold(limits.lock);
  LoadEnvironmentLocked(limits);
  return limits.sizeLimit;
}

}  // namespace platform

void AviTestSetSizeLimit(uint64_t bytes) {
  Limits& limits = TheLimits();
  std::lock_guard<std::mutex> hold(limits.lock);
  LoadEnvironmentLocked(limits);
  limits.sizeLimit = bytes == 0 ? platform::kAviDefaultSizeLimit : bytes;
}

void AviTestFailWrite(int64_t n) {
  Limits& limits = TheLimits();
  std::lock_guard<std::mutex> hold(limits.lock);
  LoadEnvironmentLocked(limits);
  limits.failCountdown = n;
}
