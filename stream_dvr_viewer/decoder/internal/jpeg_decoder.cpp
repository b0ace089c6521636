// ITU-T T.81 baseline sequential decoding of one picture.
#include "stream_dvr_viewer/decoder/internal/jpeg_decoder.h"

#include <algorithm>
#include <cstring>

#include "stream_dvr_viewer/decoder/internal/dsp.h"
#include "stream_dvr_viewer/decoder/internal/jpeg_tables.h"
#include "stream_dvr_viewer/decoder/internal/mpeg4_tables.h"
#include "stream_dvr_viewer/decoder/internal/watermark.h"

namespace drelin_decoder {
namespace {

// NOTE: more packets than this in one call are not read; a picture fits in far fewer.
constexpr int kMaxPayloads = 64;
// The SOI marker must begin within the first bytes of the payload.
constexpr size_t kSoiSearchBytes = 128;
constexpr int kUnitBlocks = 6;

// The bytes of one call as one sequence: the data itself, or the payloads of its PES packets,
// read where they lie in the caller's buffer.
class PayloadBytes {
 public:
  void Add(std::span<const uint8_t> payload) {
    if (count_ < kMaxPayloads && !payload.empty()) parts_[count_++] = payload;
  }

  // The byte `ahead` positions on, or -1 past the end.
  int Peek(size_t ahead = 0) const {
    int part = part_;
    size_t offset = offset_ + ahead;
    while (part < count_) {
      if (offset < parts_[part].size()) return parts_[part][offset];
      offset -= parts_[part].size();
      ++part;
    }
    return -1;
  }

  int Next() {
    const int byte = Peek();
    if (byte >= 0) Skip(1);
    return byte;
  }

  void Skip(size_t count) {
    while (count > 0 && part_ < count_) {
      const size_t left = parts_[part_].size() - offset_;
      if (count < left) {
        offset_ += count;
        return;
      }
      count -= left;
      ++part_;
      offset_ = 0;
    }
  }

  // A big-endian 16-bit word, or -1 when the data ends.
  int32_t ReadWord() {
    const int high = Next();
    const int low = Next();
    return high < 0 || low < 0 ? -1 : high << 8 | low;
  }

 private:
  std::span<const uint8_t> parts_[kMaxPayloads];
  int count_ = 0;
  int part_ = 0;
  size_t offset_ = 0;  // always inside parts_[part_] while part_ < count_
};

bool PesStartAt(std::span<const uint8_t> data, size_t i) {
  return i + 3 < data.size() && data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 &&
         (data[i + 3] & 0xF0) == 0xD0;
}

// PES packets of stream ids 0xD0 to 0xDF (ISO/IEC 13818-1, 2.4.3.6): each payload starts after
// the nine fixed bytes and the packet's own header data, and runs to the end of the packet.
// Bytes between packets are skipped.
void Unwrap(std::span<const uint8_t> data, PayloadBytes& bytes) {
  if (!PesStartAt(data, 0)) {
    bytes.Add(data);
    return;
  }
  size_t i = 0;
  while (i < data.size()) {
    if (!PesStartAt(data, i)) {
      ++i;
      continue;
    }
    if (i + 9 > data.size()) return;
    const size_t packet_length = size_t{data[i + 4]} << 8 | data[i + 5];
    const size_t header_length = data[i + 8];
    const size_t start = i + 9 + header_length;
    if (packet_length == 0) {  // unbounded: the payload runs to the end of the data
      if (start < data.size()) bytes.Add(data.subspan(start));
      return;
    }
    if (packet_length < header_length + 3) {  // impossible: the header outgrows the packet
      i += 4;
      continue;
    }
    // NOTE: a packet longer than the data is clipped to it.
    const size_t end = std::min(data.size(), i + 6 + packet_length);
    if (start < end) bytes.Add(data.subspan(start, end - start));
    i = std::max(end, i + 4);
  }
}

// The entropy-coded data of a scan (T.81, B.1.1.5 and F.1.2.3): a stuffed 00 after FF is
// dropped while reading; at a marker or at the end of the data the reader sees zero bits, and
// consuming any of them sets the overrun flag.
class ScanReader {
 public:
  explicit ScanReader(PayloadBytes& bytes) : bytes_(bytes) {}

  // At least 32 bits are buffered afterwards.
  void Fill() {
    while (count_ <= 56) {
      int byte = 0;
      if (!stopped_) {
        const int next = bytes_.Peek();
        if (next == 0xFF && bytes_.Peek(1) == 0x00) {
          bytes_.Skip(2);
          byte = 0xFF;
        } else if (next < 0 || next == 0xFF) {
          stopped_ = true;
        } else {
          bytes_.Skip(1);
          byte = next;
        }
      }
      if (stopped_) padding_ += 8;
      buffer_ = buffer_ << 8 | static_cast<uint64_t>(byte);
      count_ += 8;
    }
  }

  // The next `count` bits (1 to 32; Fill first).
  uint32_t Peek(int count) const {
    return static_cast<uint32_t>((buffer_ >> (count_ - count)) & ((uint64_t{1} << count) - 1));
  }

  void Skip(int count) {
    count_ -= count;
    consumed_bits_ += static_cast<uint64_t>(count);
    if (count_ < padding_) {
      overrun_ = true;
      padding_ = count_;
    }
  }

  // A restart (T.81, F.2.1.3.1 and E.2.4): the buffered bits are dropped and the reader steps
  // over the next marker.
  void Restart() {
    buffer_ = 0;
    count_ = 0;
    padding_ = 0;
    stopped_ = false;
    for (;;) {
      if (bytes_.Next() != 0xFF) {
        if (bytes_.Peek() < 0) return;
        continue;
      }
      int marker = bytes_.Peek();
      while (marker == 0xFF) {
        bytes_.Skip(1);
        marker = bytes_.Peek();
      }
      if (marker < 0) return;
      bytes_.Skip(1);
      if (marker != 0x00) return;
    }
  }

  bool overrun() const { return overrun_; }
  uint64_t consumed_bits() const { return consumed_bits_; }

 private:
  PayloadBytes& bytes_;
  uint64_t buffer_ = 0;  // the low count_ bits are buffered, oldest first
  int count_ = 0;
  int padding_ = 0;  // zero bits at the bottom of the buffer that no data stands behind
  bool stopped_ = false;
  bool overrun_ = false;
  uint64_t consumed_bits_ = 0;
};

// T.81, F.2.2.3: -1 when the bits start no code.
int DecodeSymbol(ScanReader& reader, const JpegHuffmanTable& table) {
  const uint32_t look = reader.Peek(kJpegLookupBits);
  if (table.lookup_length[look] != 0) {
    reader.Skip(table.lookup_length[look]);
    return table.lookup_symbol[look];
  }
  const uint32_t bits = reader.Peek(16);
  for (int length = kJpegLookupBits + 1; length <= 16; ++length) {
    const int32_t code = static_cast<int32_t>(bits >> (16 - length));
    if (code <= table.max_code[length]) {
      reader.Skip(length);
      return table.symbols[table.symbol_base[length] + code];
    }
  }
  return -1;
}

// T.81, F.2.2.1: RECEIVE and EXTEND of a size-`size` value (size 1 to 16).
int32_t ReceiveExtend(ScanReader& reader, int size) {
  const int32_t value = static_cast<int32_t>(reader.Peek(size));
  reader.Skip(size);
  return value < (1 << (size - 1)) ? value - (1 << size) + 1 : value;
}

// Whether code lengths can make a table (T.81, C.2): at most 256 symbols, and at every length
// the canonical codes still fit in that many bits. Longer tables would index past the table's
// arrays.
bool CodeLengthsFit(const uint8_t (&counts)[16]) {
  int32_t code = 0;
  int32_t total = 0;
  for (int length = 1; length <= 16; ++length) {
    code += counts[length - 1];
    total += counts[length - 1];
    if (code > (int32_t{1} << length)) return false;
    code <<= 1;
  }
  return total <= 256;
}

// `spec` must satisfy CodeLengthsFit.
void BuildHuffmanTable(const JpegHuffmanSpec& spec, JpegHuffmanTable& table) {
  std::memset(&table, 0, sizeof(table));
  int32_t code = 0;
  int index = 0;
  for (int length = 1; length <= 16; ++length) {
    const int count = spec.counts[length - 1];
    table.symbol_base[length] = index - code;
    table.max_code[length] = count > 0 ? code + count - 1 : -1;
    for (int i = 0; i < count; ++i, ++code, ++index) {
      table.symbols[index] = spec.symbols[index];
      if (length <= kJpegLookupBits) {
        const int free_bits = kJpegLookupBits - length;
        for (int j = 0; j < (1 << free_bits); ++j) {
          table.lookup_length[(code << free_bits) + j] = static_cast<uint8_t>(length);
          table.lookup_symbol[(code << free_bits) + j] = spec.symbols[index];
        }
      }
    }
    code <<= 1;
  }
}

struct FrameHeader {
  int32_t quantiser_table[3];  // Tq of Y, Cb, Cr
  // The tables in force, in the order of JpegTable: the Annex K ones until a DHT segment of the
  // picture replaces one.
  const JpegHuffmanTable* huffman[kJpegTableCount];
  int32_t dc_table[3];  // Td of Y, Cb, Cr as the scan names them
  int32_t ac_table[3];  // Ta
};

enum class TableResult { kRead, kEnded, kInvalid };

// One DHT segment of `left` bytes (T.81, B.2.4.2): each table replaces the one of its class and
// identifier for the rest of the picture. Baseline pictures have two tables of each class.
TableResult ReadHuffmanTables(PayloadBytes& bytes, int32_t left, DecoderState& state,
                              FrameHeader* frame) {
  while (left > 0) {
    if (left < 17) return TableResult::kInvalid;
    const int class_and_id = bytes.Next();
    if (class_and_id < 0) return TableResult::kEnded;
    JpegHuffmanSpec spec{};
    int32_t total = 0;
    for (uint8_t& count : spec.counts) {
      const int byte = bytes.Next();
      if (byte < 0) return TableResult::kEnded;
      count = static_cast<uint8_t>(byte);
      total += byte;
    }
    left -= 17;
    const int table_class = class_and_id >> 4;
    const int id = class_and_id & 15;
    if (table_class > 1 || id > 1 || !CodeLengthsFit(spec.counts) || total > left) {
      return TableResult::kInvalid;
    }
    uint8_t symbols[256];
    for (int32_t i = 0; i < total; ++i) {
      const int byte = bytes.Next();
      if (byte < 0) return TableResult::kEnded;
      symbols[i] = static_cast<uint8_t>(byte);
    }
    left -= total;
    spec.symbols = symbols;
    spec.symbol_count = total;
    const int index = table_class * 2 + id;
    BuildHuffmanTable(spec, state.jpeg_huffman[index]);
    frame->huffman[index] = &state.jpeg_huffman[index];
  }
  return TableResult::kRead;
}

enum class HeaderResult { kScan, kNoPicture, kUnsupported };

// The markers up to the first scan (T.81, B.2 and B.3).
HeaderResult ReadHeaders(PayloadBytes& bytes, DecoderState& state, FrameHeader* frame) {
  bool have_frame = false;
  for (;;) {
    const int byte = bytes.Next();
    if (byte < 0) return HeaderResult::kNoPicture;
    if (byte != 0xFF) continue;
    int marker = bytes.Next();
    while (marker == 0xFF) marker = bytes.Next();  // fill bytes
    if (marker < 0) return HeaderResult::kNoPicture;
    if (marker == 0xD8) {  // a later SOI: no restarts until a DRI says so
      state.jpeg_restart_interval = 0;
      continue;
    }
    if (marker == 0xD9) return HeaderResult::kNoPicture;  // EOI before any scan
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    const int32_t length = bytes.ReadWord();
    if (length < 2) return HeaderResult::kNoPicture;
    int32_t left = length - 2;
    if (marker == 0xDB) {  // DQT: 8-bit tables only (Pq 0), Tq 0 to 3
      while (left >= 65) {
        const int pq_tq = bytes.Next();
        if (pq_tq < 0 || (pq_tq >> 4) != 0 || (pq_tq & 15) > 3) return HeaderResult::kUnsupported;
        for (int k = 0; k < 64; ++k) {
          state.jpeg_quantisers[pq_tq][k] = static_cast<uint16_t>(std::max(bytes.Next(), 0));
        }
        state.jpeg_quantisers_set[pq_tq] = 1;
        left -= 65;
      }
    } else if (marker == 0xC0) {  // SOF0, baseline
      if (left < 6 + 9) return HeaderResult::kUnsupported;
      const int precision = bytes.Next();
      const int32_t height = bytes.ReadWord();
      const int32_t width = bytes.ReadWord();
      const int components = bytes.Next();
      left -= 6;
      if (precision != 8 || components != 3 || left < 9) return HeaderResult::kUnsupported;
      // NOTE: the picture must fill the stores it was sized for, and be 4:2:0.
      if ((width + 15) / 16 * 16 != state.width || (height + 15) / 16 * 16 != state.height) {
        return HeaderResult::kUnsupported;
      }
      for (int c = 0; c < 3; ++c) {
        bytes.Next();  // component identifier
        const int sampling = bytes.Next();
        const int table = bytes.Next();
        if (sampling != (c == 0 ? 0x22 : 0x11) || table < 0 || table > 3) {
          return HeaderResult::kUnsupported;
        }
        frame->quantiser_table[c] = table;
      }
      left -= 9;
      have_frame = true;
    } else if (marker == 0xC4) {  // DHT
      const TableResult tables = ReadHuffmanTables(bytes, left, state, frame);
      if (tables == TableResult::kEnded) return HeaderResult::kNoPicture;
      if (tables == TableResult::kInvalid) return HeaderResult::kUnsupported;
      continue;
    } else if (marker >= 0xC1 && marker <= 0xCF && marker != 0xC8 && marker != 0xCC) {
      return HeaderResult::kUnsupported;  // other processes (extended, progressive, lossless…)
    } else if (marker == 0xDD && left >= 2) {  // DRI
      state.jpeg_restart_interval = bytes.ReadWord();
      left -= 2;
    } else if (marker == 0xDA) {  // SOS
      const int components = bytes.Next();
      --left;
      if (!have_frame || components != 3 || left < 6) return HeaderResult::kUnsupported;
      // The components are taken in the frame's order; each names its DC and AC table.
      for (int c = 0; c < 3; ++c) {
        bytes.Next();  // component selector
        const int tables = bytes.Next();
        if (tables < 0 || (tables >> 4) > 1 || (tables & 15) > 1) {
          return HeaderResult::kUnsupported;
        }
        frame->dc_table[c] = tables >> 4;
        frame->ac_table[c] = tables & 15;
        if (state.jpeg_quantisers_set[frame->quantiser_table[c]] == 0) {
          return HeaderResult::kUnsupported;
        }
      }
      left -= 6;
      bytes.Skip(static_cast<size_t>(std::max(left, 0)));
      return HeaderResult::kScan;
    }
    // APPn, COM and the rest: skipped.
    bytes.Skip(static_cast<size_t>(std::max(left, 0)));
  }
}

// Half the mean AC step of the luminance table, as the deblocking filter's quantiser.
uint8_t DeblockQuantiser(const uint16_t* table) {
  int32_t sum = 0;
  for (int k = 1; k < 64; ++k) sum += table[k];
  return static_cast<uint8_t>(std::clamp((sum + 63) / 126, 1, 31));
}

}  // namespace

void InitJpegTables(DecoderTables& tables) {
  BuildHuffmanTable(kJpegDcLuminance, tables.jpeg_huffman[kJpegDcLuma]);
  BuildHuffmanTable(kJpegDcChrominance, tables.jpeg_huffman[kJpegDcChroma]);
  BuildHuffmanTable(kJpegAcLuminance, tables.jpeg_huffman[kJpegAcLuma]);
  BuildHuffmanTable(kJpegAcChrominance, tables.jpeg_huffman[kJpegAcChroma]);
}

DecodeOutcome DecodeJpeg(DecoderState& state, const DecoderTables& tables,
                         DecoderBitstream& bitstream, const DecoderInitParams& init,
                         std::span<const uint8_t> data) {
  DecodeOutcome outcome;
  PayloadBytes bytes;
  Unwrap(data, bytes);
  size_t soi = 0;
  while (soi < kSoiSearchBytes &&
         !(bytes.Peek(soi) == 0xFF && bytes.Peek(soi + 1) == 0xD8 && bytes.Peek(soi + 2) == 0xFF)) {
    if (bytes.Peek(soi) < 0) return outcome;
    ++soi;
  }
  if (soi == kSoiSearchBytes) return outcome;
  bytes.Skip(soi + 2);
  state.jpeg_restart_interval = 0;
  FrameHeader frame{};
  for (int t = 0; t < kJpegTableCount; ++t) frame.huffman[t] = &tables.jpeg_huffman[t];
  const HeaderResult header = ReadHeaders(bytes, state, &frame);
  if (header != HeaderResult::kScan) {
    outcome.error = header == HeaderResult::kUnsupported;
    if (outcome.error) WatermarkDecodingError(state, 0);
    return outcome;
  }

  // T.81, A.2.3 and F.2: units of four luminance blocks and one block of each chrominance
  // component, in raster order.
  const DecoderKernels& kernels = ActiveDecoderKernels();
  const Picture picture = StorePicture(init.b_store, state.width, state.height);
  const JpegHuffmanTable* dc_tables[3];
  const JpegHuffmanTable* ac_tables[3];
  for (int c = 0; c < 3; ++c) {
    dc_tables[c] = frame.huffman[kJpegDcLuma + frame.dc_table[c]];
    ac_tables[c] = frame.huffman[kJpegAcLuma + frame.ac_table[c]];
  }
  ScanReader reader(bytes);
  int32_t predictors[3] = {0, 0, 0};
  int16_t* block = bitstream.block;
  const int32_t interval = state.jpeg_restart_interval;
  WatermarkPictureStart();
  bool error = false;
  int32_t unit = 0;
  for (; unit < state.mb_count && !error; ++unit) {
    const int32_t mx = unit % state.mb_columns;
    const int32_t my = unit / state.mb_columns;
    if (interval > 0 && unit > 0 && unit % interval == 0) {
      reader.Restart();
      predictors[0] = predictors[1] = predictors[2] = 0;
    }
    for (int b = 0; b < kUnitBlocks && !error; ++b) {
      const int component = b < 4 ? 0 : b - 3;
      const uint16_t* quantisers = state.jpeg_quantisers[frame.quantiser_table[component]];
      int16_t* levels = bitstream.levels[b];
      std::memset(levels, 0, 64 * sizeof(int16_t));
      std::memset(block, 0, 64 * sizeof(int16_t));
      reader.Fill();
      const uint64_t start = reader.consumed_bits();
      const int dc_size = DecodeSymbol(reader, *dc_tables[component]);
      if (dc_size < 0 || dc_size > 11) {
        error = true;
        break;
      }
      if (dc_size > 0) predictors[component] += ReceiveExtend(reader, dc_size);
      levels[0] = static_cast<int16_t>(predictors[component]);
      // Coefficients saturate to the inverse DCT's input range; the level shift of 128
      // (T.81, A.3.1) is 8 * 128 added to the DC coefficient.
      block[0] = static_cast<int16_t>(
          std::clamp<int64_t>(int64_t{predictors[component]} * quantisers[0], -2048, 2047) + 1024);
      for (int k = 1; k < 64; ++k) {
        if (k > 1) reader.Fill();
        const int symbol = DecodeSymbol(reader, *ac_tables[component]);
        if (symbol < 0) {
          error = true;
          break;
        }
        const int run = symbol >> 4;
        const int size = symbol & 15;
        if (size == 0) {
          if (run != 15) break;  // end of block
          if (k + 16 > 64) {
            error = true;
            break;
          }
          k += 15;  // sixteen zeros
          continue;
        }
        k += run;
        if (k > 63) {
          error = true;
          break;
        }
        const int32_t value = ReceiveExtend(reader, size) * quantisers[k];
        levels[kZigzagScan[k]] = static_cast<int16_t>(value);
        block[kZigzagScan[k]] = static_cast<int16_t>(std::clamp(value, -2048, 2047));
      }
      if (reader.overrun()) error = true;
      if (error) break;
      bitstream.coded_lengths[b] = static_cast<int16_t>(
          std::min<uint64_t>((reader.consumed_bits() >> 3) - (start >> 3), INT16_MAX));
      kernels.idct(block);
      const int plane = component;
      const Plane& target = picture.planes[plane];
      uint8_t* destination = plane == 0 ? target.origin + (my * 16 + (b >> 1) * 8) * target.pitch +
                                              mx * 16 + (b & 1) * 8
                                        : target.origin + my * 8 * target.pitch + mx * 8;
      kernels.put_block(block, destination, target.pitch);
    }
    if (error) break;
    if (state.watermark.enabled != 0) WatermarkCheckMacroblock(state, bitstream, unit, mx);
  }
  if (error) WatermarkDecodingError(state, unit);
  const uint8_t deblock_quantiser =
      DeblockQuantiser(state.jpeg_quantisers[frame.quantiser_table[0]]);
  std::memset(state.store_quantisers[0], deblock_quantiser, static_cast<size_t>(state.mb_count));
  ++state.picture_counter;
  outcome.result = kDecoderOk;
  outcome.error = error;
  outcome.has_output = true;
  outcome.output = picture;
  outcome.output_store = 0;
  return outcome;
}

}  // namespace drelin_decoder
