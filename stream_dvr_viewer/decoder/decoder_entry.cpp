/*
 * Serves all decoder options through one dispatcher over records that the caller allocates. The
 * sizes option reports how much memory they need, initialisation builds the state, tables and
 * bitstream in place, and each decode call then checks that state, picks a stream decoder by type
 * and converts the resulting picture into the destination. LayoutState ties the first two steps
 * together, since the reported size and the array pointers must come from the same arithmetic.
 * Deblocking and format changes name no decoder and reach the state through g_current_state, which
 * initialisation, decoding and watermark set-up point at their own decoder.
 */
#include "stream_dvr_viewer/decoder/decoder_entry.h"

#include <cstring>
#include <new>
#include <span>

#include "stream_dvr_viewer/decoder/bit_reader.h"
#include "stream_dvr_viewer/decoder/internal/deblock.h"
#include "stream_dvr_viewer/decoder/internal/decoder_records.h"
#include "stream_dvr_viewer/decoder/internal/jpeg_decoder.h"
#include "stream_dvr_viewer/decoder/internal/mpeg2_scan.h"
#include "stream_dvr_viewer/decoder/internal/mpeg4_decoder.h"
#include "stream_dvr_viewer/decoder/internal/output.h"
#include "stream_dvr_viewer/decoder/internal/watermark.h"
#include "stream_dvr_viewer/decoder/vol_header.h"

std::mutex g_csHeaderProbe;

namespace drelin_decoder {
namespace {

// The decoder that options 0x20000 and 0x40000 act on: the one last initialised or decoding.
// Process-wide because those options name no decoder; guarded by g_csHeaderProbe like every
// call of the entry.
DecoderState* g_current_state = nullptr;

constexpr size_t kArrayAlignment = 16;

// The mask works because the alignment is a power of two: 16 stays 16 and 17 becomes 32.
size_t AlignUp(size_t value) { return (value + kArrayAlignment - 1) & ~(kArrayAlignment - 1); }

// Whole macroblocks are required because the array sizes and loops divide by 16 without a
// remainder: 1920 x 1080 is refused (1080 % 16 is 8), 1920 x 1088 passes.
bool ValidSize(int32_t width, int32_t height) {
  return width > 0 && height > 0 && width % 16 == 0 && height % 16 == 0 &&
         width <= kDecoderMaxWidth && height <= kDecoderMaxHeight;
}

// Bytes of DecoderState with its per-macroblock arrays, and where each array starts.
struct StateLayout {
  size_t info, quantisers, luma, chroma, total;
};

// Lays the arrays out behind the state in one allocation, each start rounded up to 16 bytes. Each
// macroblock gets one info record, three quantiser bytes (one per frame store), four luma
// predictors and two chroma predictors. At 352 x 288 there are 22 * 18 = 396 macroblocks, so the
// quantisers take 3 * 396 = 1188 bytes, rounded up to 1200.
StateLayout LayoutState(int32_t width, int32_t height) {
  const size_t mbs = static_cast<size_t>(width / 16) * static_cast<size_t>(height / 16);
  StateLayout layout;
  layout.info = AlignUp(sizeof(DecoderState));
  layout.quantisers = layout.info + AlignUp(mbs * sizeof(MacroblockInfo));
  layout.luma = layout.quantisers + AlignUp(3 * mbs);
  layout.chroma = layout.luma + AlignUp(4 * mbs * sizeof(BlockPredictor));
  layout.total = layout.chroma + AlignUp(2 * mbs * sizeof(BlockPredictor));
  return layout;
}

template <typename T>
bool Aligned(const T* pointer) {
  return reinterpret_cast<uintptr_t>(pointer) % alignof(T) == 0;
}

// The three records hold typed objects and so must be aligned as well as present; the frame stores
// and display buffer are plain bytes and need only be non-null.
bool RecordsPresent(const DecoderInitParams& init) {
  return init.b_store != nullptr && init.anchor_stores[0] != nullptr &&
         init.anchor_stores[1] != nullptr && init.display != nullptr && init.state != nullptr &&
         init.tables != nullptr && init.bitstream != nullptr && Aligned(init.state) &&
         Aligned(init.tables) && Aligned(init.bitstream);
}

// The output is written only after every check has passed. A 352 x 288 header gives 352 << 12 |
// 288, which is 0x160120.
int32_t ProbeHeader(const void* data, int32_t* packed_size) {
  if (data == nullptr || packed_size == nullptr) return kDecoderNoResult;
  BitReader reader(std::span<const uint8_t>(static_cast<const uint8_t*>(data), kProbeSpanBytes));
  int32_t width = 0;
  int32_t height = 0;
  if (ParseVolHeader(reader, &width, &height) == 0) return kDecoderNoResult;
  // NOTE: sizes that do not fit the 12-bit fields of the packed value are no size at all,
  // rather than a size with bits of the height ORed into the width.
  if (width <= 0 || height <= 0 || width > kProbeMaxDimension || height > kProbeMaxDimension) {
    return kDecoderNoResult;
  }
  *packed_size = width << 12 | height;
  return kDecoderOk;
}

int32_t ReportSizes(const DecoderInitParams* init, int32_t* sizes) {
  if (init == nullptr || sizes == nullptr || !ValidSize(init->width, init->height)) {
    return kDecoderBadParameter;
  }
  // The narrowing below loses nothing: ValidSize caps the picture at 1920 x 1088, where a store
  // takes 3,530,752 bytes.
  const int64_t store = FrameStoreBytes(init->width, init->height);
  for (int i = 0; i < 3; ++i) sizes[i] = static_cast<int32_t>(store);
  const int64_t area = int64_t{init->width} * init->height;
  // One luma plane and two quarter-size chroma planes: 352 x 288 gives 101376 + 2 * 25344 = 152064
  // bytes.
  sizes[3] = static_cast<int32_t>(area + 2 * (area / 4));
  sizes[4] = static_cast<int32_t>(LayoutState(init->width, init->height).total);
  sizes[5] = static_cast<int32_t>(sizeof(DecoderTables));
  sizes[6] = static_cast<int32_t>(sizeof(DecoderBitstream));
  return kDecoderOk;
}

int32_t Initialise(const DecoderInitParams* init, const int32_t* fixed_store) {
  if (init == nullptr || !ValidSize(init->width, init->height) || !RecordsPresent(*init)) {
    return kDecoderBadParameter;
  }
  const StateLayout layout = LayoutState(init->width, init->height);
  // Clears the arrays behind the state too, which the construction on the next line does not
  // touch. Initialising a record again therefore discards its earlier settings.
  std::memset(static_cast<void*>(init->state), 0, layout.total);
  DecoderState* state = new (init->state) DecoderState();
  auto* base = reinterpret_cast<uint8_t*>(state);
  // ValidState and the watermark set-up recognise an initialised record by this value.
  state->magic = kStateMagic;
  state->stream_type = init->stream_type;
  state->width = init->width;
  state->height = init->height;
  state->mb_columns = init->width / 16;
  state->mb_rows = init->height / 16;
  state->mb_count = state->mb_columns * state->mb_rows;
  state->fixed_store = fixed_store != nullptr && *fixed_store != 0 ? 1 : 0;
  // NOTE: an unknown format selects no output rather than a converter that was never set.
  state->output_format = IsOutputFormat(init->output_format) ? init->output_format : 0;
  state->orientation = FormatOrientation(state->output_format);
  state->newest_anchor = 1;  // the first anchor goes into anchor_stores[0]
  // These pointers lead into the state's own allocation, which is why the caller must not move or
  // copy the record afterwards.
  state->anchor_info = reinterpret_cast<MacroblockInfo*>(base + layout.info);
  // One run of mb_count bytes per frame store; at 396 macroblocks they start at offsets 0, 396 and
  // 792. Decode picks the run by output_store when it deblocks.
  for (int i = 0; i < 3; ++i) {
    state->store_quantisers[i] =
        base + layout.quantisers + static_cast<size_t>(i) * state->mb_count;
  }
  state->luma_predictors = reinterpret_cast<BlockPredictor*>(base + layout.luma);
  state->chroma_predictors = reinterpret_cast<BlockPredictor*>(base + layout.chroma);

  DecoderTables* tables = new (init->tables) DecoderTables();
  InitMpeg4Tables(*tables);
  InitJpegTables(*tables);
  InitMpeg2Tables(*tables);
  new (init->bitstream) DecoderBitstream();
  // Mid-grey stores, so a first picture predicted from nothing shows no random memory.
  const size_t store = static_cast<size_t>(FrameStoreBytes(init->width, init->height));
  std::memset(init->b_store, 128, store);
  std::memset(init->anchor_stores[0], 128, store);
  std::memset(init->anchor_stores[1], 128, store);
  g_current_state = state;
  return kDecoderOk;
}

// RecordsPresent must come first, as it rules out a null or misaligned state before the magic is
// read. The size comparison stops a description edited since initialisation from being used with
// arrays laid out for other dimensions.
bool ValidState(const DecoderInitParams& init) {
  return RecordsPresent(init) && init.state->magic == kStateMagic &&
         init.state->width == init.width && init.state->height == init.height;
}

int32_t Decode(DecodeFrameParams* frame, const DecoderInitParams* init) {
  if (frame == nullptr || init == nullptr || !ValidState(*init)) return kDecoderBadParameter;
  // Cleared before the early returns below, so a call without data does not report the previous
  // picture's error.
  frame->error = 0;
  DecoderState& state = *init->state;
  // Set before the data is checked, so even an empty frame makes this decoder the target of later
  // deblocking and format options.
  g_current_state = &state;
  if (frame->data == nullptr || frame->length <= 0) return kDecoderNoResult;
  std::span<const uint8_t> data(frame->data, static_cast<size_t>(frame->length));
  DecodeOutcome outcome;
  if (state.stream_type == kStreamTypeMpeg4) {
    outcome = DecodeMpeg4(state, *init->tables, *init->bitstream, *init, data);
  } else if (state.stream_type == kStreamTypeJpeg) {
    outcome = DecodeJpeg(state, *init->tables, *init->bitstream, *init, data);
  } else if (state.stream_type == kStreamTypeMpeg2 && state.watermark.enabled != 0) {
    outcome = ScanMpeg2(state, *init->tables, *init->bitstream, data, nullptr);
  } else {
    // Reached for unknown stream types and for MPEG-2 while the watermark check is off.
    return kDecoderNoResult;
  }
  frame->error = outcome.error ? 1 : 0;
  // Conversion depends on there being output, not on the error flag, so a picture with damaged
  // parts is still shown.
  if (outcome.has_output && frame->render_flags != 0) {
    // Tested before the deblocking flags, so the raw path wins when both apply.
    if ((frame->render_flags & 0x8000) != 0) {
      ConvertPictureRaw(outcome.output, state.width, state.height, state.output_format,
                        state.orientation, init->display, frame->destination, frame->pitch);
    } else if (state.deblock_flags != 0) {
      // The picture is copied into the display buffer, filtered there with the quantisers
      // kept for its store, and converted from there.
      const Picture display = CopyPlanes(outcome.output, state.width, state.height,
                                         /*bottom_up=*/false, init->display);
      // Filtering the copy leaves the frame stores as decoded, and later pictures are predicted
      // from those. Block sizes of 16 for luma and 8 for chroma make one quantiser cover the same
      // macroblock in each plane: 288 / 16 and 144 / 8 both give 18 rows. The pitch doubles as the
      // plane width.
      for (int p = 0; p < 3; ++p) {
        const int32_t w = display.planes[p].pitch;
        const int32_t h = p == 0 ? state.height : state.height / 2;
        const bool luma = p == 0;
        DeblockPlane(display.planes[p].origin, w, w, h,
                     state.store_quantisers[outcome.output_store], state.mb_columns, luma ? 16 : 8,
                     (state.deblock_flags &
                      (luma ? kDeblockLumaVerticalEdges : kDeblockChromaVerticalEdges)) != 0,
                     (state.deblock_flags &
                      (luma ? kDeblockLumaHorizontalEdges : kDeblockChromaHorizontalEdges)) != 0);
      }
      ConvertPicture(display, state.width, state.height, state.output_format, state.orientation,
                     frame->destination, frame->pitch);
    } else {
      ConvertPicture(outcome.output, state.width, state.height, state.output_format,
                     state.orientation, frame->destination, frame->pitch);
    }
  }
  return outcome.result;
}

// Only output_format is read from the description; the change goes to the current decoder, even if
// init->state names another.
int32_t SelectFormat(const DecoderInitParams* init) {
  if (init == nullptr || g_current_state == nullptr) return kDecoderBadParameter;
  if (IsOutputFormat(init->output_format)) {
    g_current_state->output_format = init->output_format;
    g_current_state->orientation = FormatOrientation(init->output_format);
  } else {
    g_current_state->orientation = 1;  // the converter stays; lines go top-down
  }
  return kDecoderOk;
}

// Deblocking levels: 0 off; 1-9, 10-19, 20-29, 30-39, 40-49 and 50-100 select the filter flags
// 1, 3, 19, 23, 31 and 63.
int32_t SelectDeblocking(const int32_t* level) {
  if (level == nullptr || g_current_state == nullptr || *level < 0 || *level > 100) {
    return kDecoderBadParameter;
  }
  static constexpr int32_t kFlags[6] = {1, 3, 19, 23, 31, 63};
  // Zero is handled apart because 0 / 10 would select the first entry, as levels 1 to 9 do. Level
  // 35 gives index 3 and flags 23; level 100 gives 10, capped at 5, and flags 63.
  g_current_state->deblock_flags = *level == 0 ? 0 : kFlags[std::min(*level / 10, 5)];
  return kDecoderOk;
}

// The numbers are stored whatever the verdict, so a caller that gets kWatermarkIntact may still
// receive non-zero words.
int32_t WatermarkStatusWords(int32_t* picture, int32_t* macroblock) {
  const WatermarkStatus& status = CurrentWatermarkStatus();
  if (picture != nullptr) *picture = status.picture;
  if (macroblock != nullptr) *macroblock = status.macroblock;
  if (status.failed != 0 && !(status.picture == 0 && status.macroblock == 5)) {
    return kWatermarkFailed;
  }
  return kWatermarkIntact;
}

// The decoder named by word [9] of `init` becomes the current one and takes the settings.
int32_t SetUpWatermarkOption(const DecoderInitParams* init, const WatermarkParams* params) {
  // The order matters: the pointer is checked for null and alignment before the magic is read
  // through it.
  if (init == nullptr || params == nullptr || init->state == nullptr || !Aligned(init->state) ||
      init->state->magic != kStateMagic) {
    return kDecoderBadParameter;
  }
  // The switch of current decoder stands even when SetUpWatermark then refuses the parameters.
  g_current_state = init->state;
  return SetUpWatermark(init->state->watermark, *params) ? kDecoderOk : kDecoderBadParameter;
}

}  // namespace
}  // namespace drelin_decoder

// The handle is only compared with zero and never used to find a decoder. The lock is not taken
// here: callers already hold g_csHeaderProbe, and locking a std::mutex again on the same thread is
// undefined behaviour.
int32_t DecoderEntry(intptr_t handle, int32_t option, void* first, void* second) {
  using namespace drelin_decoder;
  if (handle == 0) return kDecoderBadParameter;
  switch (option) {
    case kDecoderOptionProbe:
      return ProbeHeader(first, static_cast<int32_t*>(second));
    case kDecoderOptionSizes:
      return ReportSizes(static_cast<const DecoderInitParams*>(first),
                         static_cast<int32_t*>(second));
    case kDecoderOptionInit:
      return Initialise(static_cast<const DecoderInitParams*>(first),
                        static_cast<const int32_t*>(second));
    // Neither parameter is read. Deblocking and format options then return kDecoderBadParameter
    // until initialisation, a decode call or watermark set-up names a current decoder again.
    case kDecoderOptionRelease:
      // NOTE: the released decoder is forgotten, so later options cannot reach freed records.
      g_current_state = nullptr;
      return kDecoderOk;
    case kDecoderOptionDeblock:
      return SelectDeblocking(static_cast<const int32_t*>(first));
    case kDecoderOptionFormat:
      return SelectFormat(static_cast<const DecoderInitParams*>(first));
    case kDecoderOptionWatermarkStatus:
      return WatermarkStatusWords(static_cast<int32_t*>(first), static_cast<int32_t*>(second));
    case kDecoderOptionWatermarkSetup:
      return SetUpWatermarkOption(static_cast<const DecoderInitParams*>(first),
                                  static_cast<const WatermarkParams*>(second));
    // Every code not listed above decodes, so a new option needs its own case or its parameters
    // would be taken for decode records.
    default:
      return Decode(static_cast<DecodeFrameParams*>(first),
                    static_cast<const DecoderInitParams*>(second));
  }
}
