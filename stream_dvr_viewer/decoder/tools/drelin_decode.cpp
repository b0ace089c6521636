// drelin-decode: runs an elementary stream through the decoder library's entry, one call per
// picture, and writes each picture put out.
//
//   drelin-decode FILE --type mpeg4|jpeg|mpeg2 --size WxH --out DIR [--format N] [--deblock L]
//                 [--watermark ROW:KEYHEX]
//
// Pictures go to DIR/NNNNN.png (format 9, 24-bit top-down, the default) or DIR/NNNNN.yuv (format 3:
// planar Y, Cr, Cb). One JSON line per call on stdout: the call's number and size, the entry's
// result, the error flag, the picture written (or null) and the watermark status (4 intact,
// 5 failed, with the picture and macroblock of the failure). --watermark switches the check on
// with carrier-table row ROW (1 to 7) and the 16-byte key KEYHEX (32 hex digits); MPEG-2
// streams are only scanned with it.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "stream_dvr_viewer/decoder/decoder_entry.h"
#include "stream_dvr_viewer/decoder/stream_split.h"

namespace {

// Hands back 2, so main can return it directly as the exit code for a bad command line; failures
// after the options are accepted end with 1.
int Usage() {
  std::fprintf(stderr,
               "usage: drelin-decode FILE --type mpeg4|jpeg|mpeg2 --size WxH --out DIR "
               "[--format 3|9] [--deblock 0-100] [--watermark ROW:KEYHEX]\n");
  return 2;
}

// Takes tightly packed rows of width * 3 bytes, top row first, blue byte first. Returns false when
// the file cannot be opened, when libpng reports an error or when closing fails; a file that was
// opened stays on disk in the latter two cases.
bool WritePng(const std::string& path, const uint8_t* bgr, int width, int height) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // The null tests must come first, because png_jmpbuf needs a live png struct. setjmp returns 0
  // here, and a libpng error in any later call jumps back with a nonzero value, so this one branch
  // cleans up for set-up failures and write failures alike.
  if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = bgr + static_cast<size_t>(y) * width * 3;
    for (int x = 0; x < width; ++x) {
      // PNG wants red first, so bytes 0 and 2 of each pixel change places: B,G,R = 10,20,30 is
      // written as 30,20,10.
      row[3 * x] = in[3 * x + 2];
      row[3 * x + 1] = in[3 * x + 1];
      row[3 * x + 2] = in[3 * x];
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // fclose flushes what stdio still buffers, so a full disk may show only here.
  return std::fclose(file) == 0;
}

// ROW:KEYHEX into the set-up words; false when malformed.
bool ParseWatermark(const std::string& text, WatermarkParams* params) {
  // Exactly 32 characters must follow the first colon. In "3:" plus 32 digits the colon is at 1
  // and the length is 34, and 34 - 1 - 1 = 32.
  const size_t colon = text.find(':');
  if (colon == std::string::npos || text.size() - colon - 1 != 32) return false;
  const int row = std::atoi(text.substr(0, colon).c_str());
  if (row < 1 || row > 7) return false;
  params->switches = 1;
  // Rows are 1 to 7 on the command line but 0 to 6 in the set-up words, so "3:" stores 2.
  params->row = row - 1;
  for (int i = 0; i < 16; ++i) {
    const std::string byte = text.substr(colon + 1 + 2 * i, 2);
    char* end = nullptr;
    const long value = std::strtol(byte.c_str(), &end, 16);
    // strtol stops at the first character that is no hex digit, so "4G" ends one character early
    // and is refused. By then params is partly filled, and the caller must drop it, as main does
    // by returning Usage().
    if (end != byte.c_str() + 2) return false;
    params->key_words[i] = static_cast<int32_t>(value);
  }
  return true;
}

// Deleter for the malloc blocks in main; unique_ptr would otherwise use delete on them, which does
// not match malloc.
struct Free {
  void operator()(uint8_t* p) const { std::free(p); }
};

}  // namespace

int main(int argc, char** argv) {
  std::string input;
  std::string type;
  std::string out_dir;
  int width = 0;
  int height = 0;
  int format = 9;
  int deblock = 0;
  WatermarkParams watermark{};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that stands last has no value, matches none of the option branches, and ends in
    // Usage() because of its leading dash.
    const bool has_value = i + 1 < argc;
    if (arg == "--type" && has_value) {
      type = argv[++i];
    } else if (arg == "--size" && has_value) {
      if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2) return Usage();
    } else if (arg == "--out" && has_value) {
      out_dir = argv[++i];
    } else if (arg == "--format" && has_value) {
      format = std::atoi(argv[++i]);
    } else if (arg == "--deblock" && has_value) {
      deblock = std::atoi(argv[++i]);
    } else if (arg == "--watermark" && has_value) {
      if (!ParseWatermark(argv[++i], &watermark)) return Usage();
    } else if (!arg.empty() && arg[0] != '-' && input.empty()) {
      // Only the first bare argument becomes the input; a second one falls through to Usage().
      input = arg;
    } else {
      return Usage();
    }
  }
  if (input.empty() || out_dir.empty() || (format != 3 && format != 9)) return Usage();
  drelin_decoder::StreamKind kind;
  DecoderInitParams params{};
  if (type == "mpeg4") {
    kind = drelin_decoder::StreamKind::kMpeg4;
    params.stream_type = kStreamTypeMpeg4;
  } else if (type == "jpeg") {
    kind = drelin_decoder::StreamKind::kJpeg;
    params.stream_type = kStreamTypeJpeg;
  } else if (type == "mpeg2") {
    kind = drelin_decoder::StreamKind::kMpeg2;
    params.stream_type = kStreamTypeMpeg2;
  } else {
    return Usage();
  }
  std::ifstream file(input, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "drelin-decode: cannot read %s\n", input.c_str());
    return 1;
  }
  // The extra parentheses around the first iterator keep the line from being parsed as a function
  // declaration.
  const std::vector<uint8_t> stream((std::istreambuf_iterator<char>(file)),
                                    std::istreambuf_iterator<char>());
  std::filesystem::create_directories(out_dir);

  params.width = width;
  params.height = height;
  params.output_format = format;
  // One byte count for each of the seven work buffers; the index order here is the order in which
  // memory[] is handed to params below.
  int32_t sizes[7];
  // Held until main returns, so it covers every DecoderEntry call below.
  std::lock_guard<std::mutex> lock(g_csHeaderProbe);
  // The stream type, size and output format must be in params before this call, since the buffer
  // sizes are asked for with them.
  if (DecoderEntry(1, kDecoderOptionSizes, &params, sizes) != kDecoderOk) {
    std::fprintf(stderr, "drelin-decode: the size must be multiples of 16 up to %dx%d\n",
                 kDecoderMaxWidth, kDecoderMaxHeight);
    return 1;
  }
  // Owns the work buffers that params points into. They are freed when main returns, which on the
  // normal path is after the release call at the end.
  std::unique_ptr<uint8_t, Free> memory[7];
  for (int i = 0; i < 7; ++i) {
    memory[i].reset(static_cast<uint8_t*>(std::malloc(static_cast<size_t>(sizes[i]))));
  }
  params.b_store = memory[0].get();
  params.anchor_stores[0] = memory[1].get();
  params.anchor_stores[1] = memory[2].get();
  params.display = memory[3].get();
  params.state = reinterpret_cast<DecoderState*>(memory[4].get());
  params.tables = reinterpret_cast<DecoderTables*>(memory[5].get());
  params.bitstream = reinterpret_cast<DecoderBitstream*>(memory[6].get());
  // The calls run left to right and stop at the first failure: init, then the deblocking level
  // (sent even when it is the default 0), then the watermark set-up, which is made only when
  // --watermark was given.
  if (DecoderEntry(1, kDecoderOptionInit, &params, nullptr) != kDecoderOk ||
      DecoderEntry(1, kDecoderOptionDeblock, &deblock, nullptr) != kDecoderOk ||
      (watermark.switches != 0 &&
       DecoderEntry(1, kDecoderOptionWatermarkSetup, &params, &watermark) != kDecoderOk)) {
    std::fprintf(stderr, "drelin-decode: bad settings\n");
    return 1;
  }
  // Planar output has a full-size Y plane and two quarter-size chroma planes: 640x480 takes 460800
  // bytes in format 3 and 921600 in format 9.
  const size_t picture_bytes = format == 3 ? static_cast<size_t>(width) * height * 3 / 2
                                           : static_cast<size_t>(width) * height * 3;
  std::vector<uint8_t> picture(picture_bytes);
  // Counts files, while call counts pieces. If call 0 puts out nothing and call 1 does, call 1
  // writes 00000, so file numbers have no gaps.
  int written = 0;
  int call = 0;
  for (auto piece : drelin_decoder::SplitElementaryStream(kind, stream)) {
    // The piece gets an allocation of its own length, so the next picture's bytes do not follow
    // its last one.
    std::vector<uint8_t> exact(piece.begin(), piece.end());
    DecodeFrameParams frame{};
    frame.destination = picture.data();
    frame.data = exact.data();
    frame.length = static_cast<int32_t>(exact.size());
    frame.render_flags = 1;
    // The pitch is in pixels for both formats: 640 for a 640-wide picture, not 1920 bytes.
    frame.pitch = width;
    // A picture was put out when the guard pattern was overwritten.
    std::memset(picture.data(), 0xA5, picture.size());
    std::vector<uint8_t> guard(picture);
    const int32_t result = DecoderEntry(1, 0, &frame, &params);
    std::string path = "null";
    // The buffer decides whether a file is written, not the result code, which is only reported.
    if (picture != guard) {
      char name[32];
      std::snprintf(name, sizeof(name), "%05d.%s", written, format == 3 ? "yuv" : "png");
      const std::string file_path = out_dir + "/" + name;
      bool ok;
      if (format == 3) {
        std::ofstream out(file_path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(picture.data()),
                  static_cast<std::streamsize>(picture.size()));
        ok = static_cast<bool>(out);
      } else {
        ok = WritePng(file_path, picture.data(), width, height);
      }
      if (!ok) {
        std::fprintf(stderr, "drelin-decode: cannot write %s\n", file_path.c_str());
        return 1;
      }
      // The quotes are added here so that a call without a picture prints a bare JSON null.
      path = "\"" + file_path + "\"";
      ++written;
    }
    // Zeroed for each call, so the line shows 0 when the status call stores nothing.
    int32_t failed_picture = 0;
    int32_t failed_macroblock = 0;
    const int32_t status =
        DecoderEntry(1, kDecoderOptionWatermarkStatus, &failed_picture, &failed_macroblock);
    std::printf(
        "{\"call\":%d,\"bytes\":%zu,\"result\":%d,\"error\":%d,\"picture\":%s,"
        "\"watermark\":%d,\"watermark_picture\":%d,\"watermark_macroblock\":%d}\n",
        call, exact.size(), result, frame.error, path.c_str(), status, failed_picture,
        failed_macroblock);
    ++call;
  }
  (void)DecoderEntry(1, kDecoderOptionRelease, nullptr, nullptr);
  // Decoding errors do not change the exit code; they appear only in the JSON lines.
  return 0;
}
