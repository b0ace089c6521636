#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "camera_viewer/kit/kit_types.h"

namespace kit_internal {

inline constexpr uint8_t kH264NalTypeSps = 7;
inline constexpr uint8_t kH264NalTypePps = 8;

// The first NAL unit of type `nal_type` in an Annex-B byte stream (start codes of 3 or 4
// bytes), without its start code; empty when there is none.
std::span<const uint8_t> FindAnnexBNalUnit(std::span<const uint8_t> stream, uint8_t nal_type);

// The coded picture size of a sequence parameter set (ITU-T H.264, 7.3.2.1.1): macroblocks x 16
// across, map units x 16 x (2 - frame_mbs_only_flag) down, before any cropping. `nal_unit` is
// the NAL unit without start code, header byte first. Nothing when the set is cut short,
// malformed or describes a picture outside 1..kMaxPictureDimension.
std::optional<ClipSize> ParseSpsCodedSize(std::span<const uint8_t> nal_unit);

}  // namespace kit_internal
