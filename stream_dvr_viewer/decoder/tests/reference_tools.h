#pragma once

// Streams and reference results made by ffmpeg and ffprobe at test time, in a folder of the
// build tree that belongs to this test process (CTest runs cases as processes side by side).

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace drelin_decoder_test {

inline std::string WorkDirectory() {
  const std::string directory =
      std::string(PROJECT_BINARY_DIR) + "/drelin_decoder_clips/" + std::to_string(getpid());
  std::filesystem::create_directories(directory);
  return directory;
}

// Runs a shell command with a time limit; true when it exited with 0.
inline bool RunCommand(const std::string& command) {
  return std::system(("timeout -k 5 120 " + command + " </dev/null").c_str()) == 0;
}

// The standard output of a command, or an empty string when it failed.
inline std::string CommandOutput(const std::string& command) {
  FILE* pipe = popen(("timeout -k 5 60 " + command + " </dev/null").c_str(), "r");
  if (pipe == nullptr) return {};
  std::string output;
  char buffer[4096];
  size_t count;
  while ((count = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, count);
  return pclose(pipe) == 0 ? output : std::string();
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

// The offset of the first start code 00 00 01 xx with first <= xx <= last, or npos.
inline size_t FindStartCode(const std::vector<uint8_t>& data, uint8_t first, uint8_t last,
                            size_t from = 0) {
  for (size_t i = from; i + 3 < data.size(); ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] >= first &&
        data[i + 3] <= last) {
      return i;
    }
  }
  return std::string::npos;
}

// The peak signal-to-noise ratio of `count` samples against the reference, in dB; 99 when equal.
inline double Psnr(const uint8_t* ours, const uint8_t* reference, size_t count) {
  double squared = 0;
  for (size_t i = 0; i < count; ++i) {
    const double d = static_cast<double>(ours[i]) - reference[i];
    squared += d * d;
  }
  if (squared == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(count) / squared);
}

// A macroblock as `ffmpeg -debug qp+mb_type` reports it.
struct ReportedMacroblock {
  char type;  // ffmpeg's letters: i intra, > forward, S skipped
  int quantiser;
};

// The I- and P-frames of `ffmpeg -debug qp+mb_type` for an MPEG-2 stream, in decoding order,
// macroblock rows top to bottom (a frame of field pictures has the rows of both fields, each
// at its place in the frame).
inline std::vector<std::vector<ReportedMacroblock>> FfmpegMacroblocks(const std::string& path) {
  const std::string log = CommandOutput(
      "ffmpeg -hide_banner -nostats -threads 1 -debug qp+mb_type -i " + path + " -f null - 2>&1");
  std::vector<std::vector<ReportedMacroblock>> pictures;
  const std::regex frame(R"(New frame, type: ([IPB]))");
  const std::regex cell(R"((\d+)([A-Za-z<>]))");
  bool keep = false;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    start = end + 1;
    std::smatch match;
    if (std::regex_search(line, match, frame)) {
      keep = match[1] != "B";
      if (keep) pictures.emplace_back();
      continue;
    }
    const size_t bracket = line.find("] ");
    if (!keep || line.find("[mpeg2video") != 0 || bracket == std::string::npos) continue;
    const std::string cells = line.substr(bracket + 2);
    if (cells.find_first_not_of("0123456789iSd<>X+-|= ") != std::string::npos) continue;
    for (std::sregex_iterator it(cells.begin(), cells.end(), cell), stop; it != stop; ++it) {
      pictures.back().push_back({(*it)[2].str()[0], std::stoi((*it)[1].str())});
    }
  }
  return pictures;
}

}  // namespace drelin_decoder_test
