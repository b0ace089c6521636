// The AVI writer checked by the reference reader: files written from a table of stream
// layouts are read back with ffprobe (streams, codecs, frame counts, key flags, rates) and
// decoded whole by ffmpeg, which must report nothing.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/avifile/avifile.h"
#include "platform/avifile/avifile_testing.h"
#include "platform/tests/small_tmpfs.h"
#include "platform/tests/test_files.h"

namespace {

namespace fs = std::filesystem;
using test_files::Le32;
using test_files::ReadFile;
using test_files::SmallTmpfs;
using test_files::TempFolder;

std::string Capture(const std::string& command) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  pclose(pipe);
  return output;
}

// 120 JPEG pictures of 64 x 48 from ffmpeg's test pattern, made once per run.
const std::vector<std::vector<uint8_t>>& JpegPictures() {
  static const TempFolder folder("avifile-test");
  static const std::vector<std::vector<uint8_t>> pictures = [] {
    std::vector<std::vector<uint8_t>> made;
    const std::string pattern = (folder.path() / "p%03d.jpg").string();
    Capture(
        "ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 120 "
        "-c:v mjpeg -pix_fmt yuvj420p -q:v 5 '" +
        pattern + "'");
    for (int i = 1; i <= 120; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "p%03d.jpg", i);
      made.push_back(ReadFile(folder.path() / name));
    }
    return made;
  }();
  return pictures;
}

AVISTREAMINFO VideoInfo(DWORD rate) {
  AVISTREAMINFO info{};
  info.fccType = streamtypeVIDEO;
  info.fccHandler = mmioFOURCC('M', 'J', 'P', 'G');
  info.dwScale = 10000;
  info.dwRate = rate;
  info.dwQuality = 10000;
  info.rcFrame = RECT{0, 0, 64, 48};
  return info;
}

std::vector<uint8_t> VideoFormat() {
  // BITMAPINFOHEADER (40 bytes) and one colour entry.
  std::vector<uint8_t> format(44, 0);
  const uint32_t fields[] = {40, 64, 48};
  for (int i = 0; i < 3; ++i) {
    for (int b = 0; b < 4; ++b) format[4 * i + b] = static_cast<uint8_t>(fields[i] >> (8 * b));
  }
  format[12] = 1;   // planes
  format[14] = 24;  // bits per pixel
  const char code[] = "MJPG";
  std::copy(code, code + 4, format.begin() + 16);
  return format;
}

std::vector<uint8_t> SoundFormat() {
  // PCM, 1 channel, 8000 Hz, 16000 bytes/s, block 2, 16 bits, no extra bytes.
  return {1, 0, 1, 0, 0x40, 0x1f, 0, 0, 0x80, 0x3e, 0, 0, 2, 0, 16, 0, 0, 0};
}

struct WriterCase {
  const char* name;
  int video_samples;
  int sound_from;  // video samples written before the first sound block; -1: no sound
  bool odd;        // every picture made an odd number of bytes
  int fail_write;  // the N-th sample write fails (0: none)
  uint64_t limit;  // size limit (0: default)
  int want_video;  // video samples in the file; -1: fewer than written, at least one
  // The file lives on a file system of this many bytes, which it fills (0: under /tmp).
  uint64_t disk_bytes = 0;
  // The process may not write files beyond this many bytes (0: no limit).
  uint64_t file_size_limit = 0;
};

constexpr WriterCase kCases[] = {
    {"Video", 50, -1, false, 0, 0, 50},
    {"VideoAndSound", 50, 0, false, 0, 0, 50},
    {"SoundAfterHundredVideoSamples", 120, 100, false, 0, 0, 120},
    {"OddSizes", 30, 0, true, 0, 0, 30},
    {"NoSamples", 0, -1, false, 0, 0, 0},
    {"FailingWrite", 40, -1, false, 10, 0, 39},
    {"RefusedPastTheLimit", 120, 0, false, 0, 60000, -1},
    // The disk fills mid-way: every sample written before stays, with the index.
    {"FullDisk", 120, 0, false, 0, 0, -1, /*disk_bytes=*/96 * 1024},
    // A file-size limit refuses the index too: the file ends after its samples.
    {"FileSizeLimit", 120, 0, false, 0, 0, -1, 0, /*file_size_limit=*/60000},
};

// Keeps the process's files below `bytes` while it lives (0: changes nothing); a write past
// it fails with EFBIG instead of ending the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t bytes) {
    if (bytes == 0) return;
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_signal_ = signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{.rlim_cur = bytes, .rlim_max = saved_.rlim_max};
    set_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    if (!set_) return;
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, previous_signal_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  sighandler_t previous_signal_ = SIG_DFL;
  bool set_ = false;
};

class AviWriter : public testing::TestWithParam<WriterCase> {};

TEST_P(AviWriter, ReferenceReaderSeesWhatWasWritten) {
  const WriterCase& c = GetParam();
  const auto& pictures = JpegPictures();
  ASSERT_EQ(pictures.size(), 120u);
  ASSERT_FALSE(pictures[0].empty());
  TempFolder folder("avifile-test");
  std::string path = (folder.path() / "out.avi").string();
  std::optional<SmallTmpfs> disk;
  if (c.disk_bytes != 0) {
    disk.emplace(c.disk_bytes);
    if (!disk->mounted()) GTEST_SKIP() << disk->refusal();
    path = disk->path() + "/out.avi";
  }
  AviTestSetSizeLimit(c.limit);
  AviTestFailWrite(c.fail_write);
  std::optional<FileSizeLimit> file_size_limit(std::in_place, c.file_size_limit);

  PAVIFILE file = nullptr;
  ASSERT_EQ(AVIFileOpen(&file, path.c_str(), OF_CREATE | OF_WRITE, nullptr), AVIERR_OK);
  PAVISTREAM video = nullptr;
  AVISTREAMINFO info = VideoInfo(250000);
  ASSERT_EQ(AVIFileCreateStream(file, &video, &info), AVIERR_OK);
  const std::vector<uint8_t> video_format = VideoFormat();
  ASSERT_EQ(AVIStreamSetFormat(video, 0, video_format.data(), 44), AVIERR_OK);

  PAVISTREAM sound = nullptr;
  LONG sound_position = 0;
  int video_written = 0;
  int sound_blocks = 0;
  std::vector<char> key_flags;
  std::string sound_bytes;  // every block written, in order
  for (int i = 0; i < c.video_samples; ++i) {
    if (c.sound_from >= 0 && i >= c.sound_from) {
      if (sound == nullptr) {
        AVISTREAMINFO sound_info{};
        sound_info.fccType = streamtypeAUDIO;
        sound_info.fccHandler = 1;
        sound_info.dwScale = 1;
        sound_info.dwRate = 8000;
        sound_info.dwSampleSize = 2;
        ASSERT_EQ(AVIFileCreateStream(file, &sound, &sound_info), AVIERR_OK);
        const std::vector<uint8_t> format = SoundFormat();
        ASSERT_EQ(AVIStreamSetFormat(sound, 0, format.data(), 18), AVIERR_OK);
      }
      std::vector<int16_t> block(160);
      for (size_t s = 0; s < block.size(); ++s) {
        block[s] = static_cast<int16_t>(8000 * std::sin((sound_position + s) * 0.05));
      }
      if (AVIStreamWrite(sound, sound_position, 160, block.data(), 320, 0, nullptr, nullptr) ==
          AVIERR_OK) {
        sound_position += 160;
        sound_bytes.append(reinterpret_cast<const char*>(block.data()), 320);
        ++sound_blocks;
      }
    }
    std::vector<uint8_t> sample = pictures[i];
    if (c.odd && sample.size() % 2 == 0) sample.push_back(0);
    const bool key = i % 5 == 0;
    LONG samples_written = -1;
    const HRESULT hr =
        AVIStreamWrite(video, video_written, 1, sample.data(), static_cast<LONG>(sample.size()),
                       key ? AVIIF_KEYFRAME : 0, &samples_written, nullptr);
    if (hr == AVIERR_OK) {
      ++video_written;
      key_flags.push_back(key ? 'K' : '_');
      EXPECT_EQ(samples_written, 1);
    } else {
      EXPECT_EQ(hr, AVIERR_FILEWRITE);
      EXPECT_EQ(samples_written, 0);
    }
  }
  // The measured rate, given before release.
  info.dwRate = 272727;
  ASSERT_EQ(EditStreamSetInfo(video, &info, sizeof info), AVIERR_OK);
  AVIStreamRelease(video);
  if (sound != nullptr) AVIStreamRelease(sound);
  EXPECT_EQ(AVIFileRelease(file), 0u);
  file_size_limit.reset();
  AviTestSetSizeLimit(0);
  AviTestFailWrite(0);

  if (c.want_video >= 0) {
    EXPECT_EQ(video_written, c.want_video);
  } else {
    EXPECT_GT(video_written, 0);
    EXPECT_LT(video_written, c.video_samples);
    EXPECT_LT(fs::file_size(path), std::max({c.limit, c.disk_bytes, c.file_size_limit}));
  }

  const std::vector<uint8_t> bytes = ReadFile(path);
  ASSERT_GT(bytes.size(), 200u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  EXPECT_EQ(Le32(bytes, 4), bytes.size() - 8);
  EXPECT_EQ(std::string(bytes.begin() + 100, bytes.begin() + 104), "strh");
  EXPECT_EQ(std::string(bytes.begin() + 108, bytes.begin() + 112), "vids");
  EXPECT_EQ(Le32(bytes, 132), 272727u) << "byte 132 is the first stream's rate";

  const std::string streams = Capture(
      "ffprobe -v error -show_entries stream=index,codec_name,nb_frames,r_frame_rate,sample_rate,"
      "channels -of compact=p=0:nk=1 '" +
      path + "'");
  // A stream without samples has no frame count to report.
  std::string expected =
      "0|mjpeg|272727/10000|" + (video_written > 0 ? std::to_string(video_written) : "N/A") + "\n";
  if (sound != nullptr) {
    expected += "1|pcm_s16le|8000|1|0/0|" + std::to_string(sound_position) + "\n";
  }
  EXPECT_EQ(streams, expected);

  // The index: one entry per chunk in file order, key flags on the key video samples.
  // (ffprobe reports every Motion JPEG packet as a key packet, whatever the index says.)
  // Without room for it the file ends after the last chunk, and the main header says so.
  constexpr size_t kAvihFlags = 44;
  if (c.file_size_limit != 0) {
    EXPECT_EQ(Le32(bytes, kAvihFlags) & 0x10, 0u) << "no index announced";
    EXPECT_EQ(std::string(bytes.end() - 8 - 16 * (video_written + sound_blocks),
                          bytes.end() - 4 - 16 * (video_written + sound_blocks))
                  .find("idx1"),
              std::string::npos);
  } else {
    EXPECT_EQ(Le32(bytes, kAvihFlags) & 0x10, 0x10u);
    const size_t index_at = bytes.size() - 8 - 16 * (video_written + sound_blocks);
    ASSERT_EQ(std::string(bytes.begin() + index_at, bytes.begin() + index_at + 4), "idx1");
    std::string flags;
    for (size_t entry = index_at + 8; entry < bytes.size(); entry += 16) {
      const std::string id(bytes.begin() + entry, bytes.begin() + entry + 4);
      if (id == "00dc") flags.push_back((Le32(bytes, entry + 4) & 0x10) != 0 ? 'K' : '_');
      if (id != "00dc" && id != "01wb") flags.push_back('?');
    }
    EXPECT_EQ(flags, std::string(key_flags.begin(), key_flags.end()));
  }
  if (video_written > 0) {
    EXPECT_EQ(Capture("ffmpeg -v error -nostdin -i '" + path + "' -f null -"), "");
  }
  if (sound != nullptr) {
    // The sound stream decodes to exactly the blocks written.
    EXPECT_EQ(Capture("ffmpeg -v error -nostdin -i '" + path + "' -map 0:a -f s16le -"),
              sound_bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, AviWriter, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<WriterCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(AviWriterCalls, RefusesWhatTheFormatCannotHold) {
  TempFolder folder("avifile-test");
  const std::string path = (folder.path() / "calls.avi").string();
  PAVIFILE file = nullptr;
  EXPECT_EQ(AVIFileOpen(&file, path.c_str(), OF_WRITE, nullptr), AVIERR_BADPARAM);
  EXPECT_EQ(
      AVIFileOpen(&file, (folder.path() / "none" / "x.avi").c_str(), OF_CREATE | OF_WRITE, nullptr),
      AVIERR_FILEOPEN);
  // A symbolic link is not followed.
  fs::create_symlink(folder.path() / "target.avi", folder.path() / "link.avi");
  EXPECT_EQ(AVIFileOpen(&file, (folder.path() / "link.avi").c_str(), OF_CREATE | OF_WRITE, nullptr),
            AVIERR_FILEOPEN);
  EXPECT_FALSE(fs::exists(folder.path() / "target.avi"));

  ASSERT_EQ(AVIFileOpen(&file, path.c_str(), OF_CREATE | OF_WRITE, nullptr), AVIERR_OK);
  AVISTREAMINFO info = VideoInfo(250000);
  PAVISTREAM video = nullptr;
  ASSERT_EQ(AVIFileCreateStream(file, &video, &info), AVIERR_OK);
  std::vector<uint8_t> big(1025, 0);
  EXPECT_EQ(AVIStreamSetFormat(video, 0, big.data(), 1025), AVIERR_BADSIZE);
  const std::vector<uint8_t> format = VideoFormat();
  ASSERT_EQ(AVIStreamSetFormat(video, 0, format.data(), 44), AVIERR_OK);
  const uint8_t sample[3] = {1, 2, 3};
  ASSERT_EQ(AVIStreamWrite(video, 0, 1, sample, 3, 0, nullptr, nullptr), AVIERR_OK);
  // The format is fixed once samples exist.
  EXPECT_EQ(AVIStreamSetFormat(video, 0, format.data(), 44), AVIERR_UNSUPPORTED);
  AVISTREAMINFO other = info;
  other.fccType = streamtypeAUDIO;
  EXPECT_EQ(EditStreamSetInfo(video, &other, sizeof other), AVIERR_BADPARAM);
  // The file stays open while a stream holds it.
  EXPECT_EQ(AVIFileRelease(file), 1u);
  EXPECT_EQ(AVIStreamRelease(video), 0u);
  EXPECT_EQ(Le32(ReadFile(path), 4) + 8, fs::file_size(path));
}

// A disk without room for a file's headers refuses the file at its opening and keeps nothing
// of it: a file whose headers could not be written at its end would be no AVI file at all.
TEST(AviWriterCalls, NoRoomForTheHeadersRefusesTheFile) {
  SmallTmpfs disk(64 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << disk.refusal();
  ASSERT_TRUE(disk.FillLeaving(4096));
  const std::string path = disk.path() + "/none.avi";
  PAVIFILE file = nullptr;
  EXPECT_EQ(AVIFileOpen(&file, path.c_str(), OF_CREATE | OF_WRITE, nullptr), AVIERR_FILEWRITE);
  EXPECT_EQ(file, nullptr);
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
