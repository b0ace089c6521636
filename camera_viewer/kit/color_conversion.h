#pragma once

// The kit's picture conversions: planar YCbCr 4:2:0 to packed BGR of a region of interest
// (ConvertYCbCr420ToBgr) and the mirror of a packed 3-byte image (MirrorPacked24). They are
// the converters' own functions, declared here so that decoder users find them with the
// decoders.
#include "camera_viewer/convert/region_converters.h"  // IWYU pragma: export
