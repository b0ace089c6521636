#pragma once
// AVI files (RIFF 'AVI '): a writer shaped after the system's AVIFile calls. Like the
// system's, it writes the headers when the file is closed, so a stream can be added after
// samples of another were written. Only creating and writing is supported.
//
// Layout of a closed file:
//   RIFF 'AVI ' { LIST 'hdrl' { 'avih' (56 bytes), LIST 'strl' { 'strh' (56), 'strf' } per
//   stream in creation order }, 'JUNK' up to the sample area, LIST 'movi' { 'NNdc' video or
//   'NNwb' sound chunks, odd sizes padded to even }, 'idx1' (offsets counted from the 'movi'
//   four-character code, AVIIF_KEYFRAME where asked) }
// The first stream header therefore always lies at the same place: its rate field is byte
// 132 of the file.
//
// Ownership: a file and each stream are reference counted. A stream holds a reference to its
// file; the file is completed (headers and index written) and closed when the last reference
// to it and its streams is released.
//
// Threads: a file and its streams may be used from any thread, one call at a time; callers
// serialise (the calls do not lock).

#include <cstdint>

#include "platform/base_types.h"

#pragma GCC visibility push(default)

struct IAVIFile;
struct IAVIStream;
using PAVIFILE = IAVIFile*;
using PAVISTREAM = IAVIStream*;

// Four-character codes: the first character in the low byte.
constexpr DWORD mmioFOURCC(char a, char b, char c, char d) {
  return static_cast<DWORD>(static_cast<uint8_t>(a)) |
         (static_cast<DWORD>(static_cast<uint8_t>(b)) << 8) |
         (static_cast<DWORD>(static_cast<uint8_t>(c)) << 16) |
         (static_cast<DWORD>(static_cast<uint8_t>(d)) << 24);
}
inline constexpr DWORD streamtypeVIDEO = mmioFOURCC('v', 'i', 'd', 's');
inline constexpr DWORD streamtypeAUDIO = mmioFOURCC('a', 'u', 'd', 's');

// Open modes of AVIFileOpen: a new file for writing (an existing one is truncated).
inline constexpr UINT OF_WRITE = 0x0001;
inline constexpr UINT OF_CREATE = 0x1000;

// Index flag of a key sample.
inline constexpr DWORD AVIIF_KEYFRAME = 0x00000010;

// Results. AVIERR_OK is S_OK.
inline constexpr HRESULT AVIERR_OK = 0;
inline constexpr HRESULT AVIERR_UNSUPPORTED = static_cast<HRESULT>(0x80044065);
inline constexpr HRESULT AVIERR_BADFORMAT = static_cast<HRESULT>(0x80044066);
inline constexpr HRESULT AVIERR_MEMORY = static_cast<HRESULT>(0x80044067);
inline constexpr HRESULT AVIERR_BADPARAM = static_cast<HRESULT>(0x8004406A);
inline constexpr HRESULT AVIERR_BADSIZE = static_cast<HRESULT>(0x8004406B);
inline constexpr HRESULT AVIERR_FILEWRITE = static_cast<HRESULT>(0x8004406E);
inline constexpr HRESULT AVIERR_FILEOPEN = static_cast<HRESULT>(0x8004406F);
inline constexpr HRESULT AVIERR_NOCOMPRESSOR = static_cast<HRESULT>(0x80044071);

// The stream information record; written to the file as the stream header ('strh').
struct AVISTREAMINFO {
  DWORD fccType;     // streamtypeVIDEO or streamtypeAUDIO
  DWORD fccHandler;  // the codec's four-character code (sound: a number, e.g. 1 for PCM)
  DWORD dwFlags;
  DWORD dwCaps;
  WORD wPriority;
  WORD wLanguage;
  DWORD dwScale;  // rate / scale = samples per second
  DWORD dwRate;
  DWORD dwStart;
  DWORD dwLength;  // filled in by the writer: samples written
  DWORD dwInitialFrames;
  DWORD dwSuggestedBufferSize;  // filled in by the writer: the largest sample's bytes
  DWORD dwQuality;
  DWORD dwSampleSize;  // 0: samples of varying size (video); else bytes per sample
  RECT rcFrame;
  DWORD dwEditCount;
  DWORD dwFormatChangeCount;
  char szName[64];
};
using PAVISTREAMINFO = AVISTREAMINFO*;

// Nothing to set up; kept for callers written against the system's interface.
void AVIFileInit();
void AVIFileExit();

// Creates `path` (OF_CREATE | OF_WRITE; symbolic links are not followed) and writes the room
// its headers will take. *file gets the file with one reference. AVIERR_BADPARAM for other
// modes or null arguments, AVIERR_FILEOPEN when the file cannot be created, AVIERR_FILEWRITE
// (the file removed again) when that room cannot be written, as on a full disk. `handler`
// must be null.
HRESULT AVIFileOpen(PAVIFILE* file, LPCSTR path, UINT mode, const void* handler);
// Adds a stream after the existing ones (at most 4). *stream gets it with one reference.
// AVIERR_BADPARAM for null arguments or a stream type other than video and audio.
HRESULT AVIFileCreateStream(PAVIFILE file, PAVISTREAM* stream, const AVISTREAMINFO* info);
// Sets (or, before the first sample, replaces) the stream's format ('strf'), at most 1024
// bytes; `position` must be 0. AVIERR_BADSIZE for a bigger format, AVIERR_UNSUPPORTED after
// samples were written.
HRESULT AVIStreamSetFormat(PAVISTREAM stream, LONG position, const void* format, LONG size);
// Appends `samples` samples of `bytes` bytes as one chunk at the stream's end (`start` is
// where the caller believes the end is; it is not used to move samples). `flags`
// AVIIF_KEYFRAME marks a key sample. AVIERR_FILEWRITE when the bytes cannot be written or
// the file would grow past its size limit (see below); the file then stays as it was. The
// room for the chunk and for the index after it is allocated before the chunk is written, so
// a full disk refuses a write whole and the file still completes, at its release, into a
// file that holds every sample written before.
HRESULT AVIStreamWrite(PAVISTREAM stream, LONG start, LONG samples, LPCVOID buffer, LONG bytes,
                       DWORD flags, LONG* samples_written, LONG* bytes_written);
// Replaces the stream's information (handler, rate, scale, quality, frame rectangle ...);
// the lengths and buffer size stay the writer's own. `size` at least sizeof(AVISTREAMINFO).
HRESULT EditStreamSetInfo(PAVISTREAM stream, const AVISTREAMINFO* info, LONG size);
// Release one reference; return the references left.
ULONG AVIStreamRelease(PAVISTREAM stream);
ULONG AVIFileRelease(PAVIFILE file);

// Compression options of AVIMakeCompressedStream.
inline constexpr DWORD AVICOMPRESSF_INTERLEAVE = 0x00000001;
inline constexpr DWORD AVICOMPRESSF_DATARATE = 0x00000002;
inline constexpr DWORD AVICOMPRESSF_KEYFRAMES = 0x00000004;
inline constexpr DWORD AVICOMPRESSF_VALID = 0x00000008;
struct AVICOMPRESSOPTIONS {
  DWORD fccType;           // streamtypeVIDEO
  DWORD fccHandler;        // the compressor asked for
  DWORD dwKeyFrameEvery;   // with AVICOMPRESSF_KEYFRAMES; else the compressor's own distance
  DWORD dwQuality;         // 0 to 100 (see below)
  DWORD dwBytesPerSecond;  // with AVICOMPRESSF_DATARATE (not supported: refused)
  DWORD dwFlags;           // AVICOMPRESSF_VALID at least
  LPVOID lpFormat;         // not used
  DWORD cbFormat;
  // A compressor's private state: not used (the table's encoders take their settings from
  // the fields above).
  LPVOID lpParms;
  DWORD cbParms;
  DWORD dwInterleaveEvery;  // not used: one stream is compressed
};
using LPAVICOMPRESSOPTIONS = AVICOMPRESSOPTIONS*;

// Makes *compressed: a video stream that takes uncompressed frames and writes them,
// compressed, to `source` (which it keeps a reference to until it is released).
//
// The compressors (a table of libavcodec encoders, one thread each):
//   "MPG4" -> ffmpeg's MPEG-4 part 2 encoder, written as "FMP4"; quality 0..100 gives a
//             fixed quantiser (100 -> 2 ... 0 -> 31), the encoder's own key-frame distance
//             unless options set one, no B-frames (one packet per frame, in order).
// Any other handler gives AVIERR_NOCOMPRESSOR, as do a data-rate limit and a type other than
// video. AVIERR_BADPARAM for null arguments or options without AVICOMPRESSF_VALID.
//
// AVIStreamSetFormat on the compressed stream takes the frames' format: a BITMAPINFOHEADER of
// a 24-bit BI_RGB picture (bottom-up for a positive height, as the system draws it), even
// sides up to 4096; others give AVIERR_BADFORMAT. It opens the encoder and sets `source`'s
// format to the compressed one ('strf' with the output four-character code, which also goes
// into `source`'s 'strh' handler).
// AVIStreamWrite on it takes one whole frame (rows padded to 4 bytes) at position `start`;
// positions skipped since the last written frame (writes that failed) are written first as
// empty chunks, the usual mark of a dropped frame, so the stream keeps its timing. The frame
// after a failed write is a key frame. AVIERR_BADFORMAT before a format is set or for fewer
// bytes than a frame; AVIERR_FILEWRITE when the encoder or `source` fails.
HRESULT AVIMakeCompressedStream(PAVISTREAM* compressed, PAVISTREAM source,
                                const AVICOMPRESSOPTIONS* options, const void* handler_class);

namespace platform {

// Files stay below this many bytes: 1 GiB, so every 32-bit size and offset of the format
// fits with room. A write that would cross it is refused.
inline constexpr uint64_t kAviDefaultSizeLimit = uint64_t{1} << 30;
// The limit in force (kAviDefaultSizeLimit unless a test lowered it).
uint64_t AviFileSizeLimit();

}  // namespace platform

#pragma GCC visibility pop
