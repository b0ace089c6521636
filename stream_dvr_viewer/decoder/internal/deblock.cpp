// ISO/IEC 14496-2, Annex F.3.1: the deblocking filter.
#include "stream_dvr_viewer/decoder/internal/deblock.h"

#include <algorithm>
#include <cstdlib>

namespace drelin_decoder {
namespace {

// Annex F.3.1: THR1 decides which neighbouring pairs count as equal, THR2 how many equal pairs
// make a flat region for the DC offset mode.
constexpr int32_t kThreshold1 = 2;
constexpr int32_t kThreshold2 = 6;

int32_t Clip(int32_t x, int32_t p, int32_t q) {
  return p <= q ? std::clamp(x, p, q) : std::clamp(x, q, p);
}

// Filters the ten samples v[0..9] across one edge (between v[4] and v[5]), each `step` apart.
void FilterEdge(uint8_t* s, int32_t step, int32_t quantiser) {
  int32_t v[10];
  for (int i = 0; i < 10; ++i) v[i] = s[(i - 4) * step];
  int equal = 0;
  for (int i = 0; i < 9; ++i) equal += std::abs(v[i] - v[i + 1]) <= kThreshold1 ? 1 : 0;
  if (equal >= kThreshold2) {
    // DC offset mode: a nine-tap low-pass over v1..v8 when the region is flat.
    const int32_t high = *std::max_element(v + 1, v + 9);
    const int32_t low = *std::min_element(v + 1, v + 9);
    if (high - low >= 2 * quantiser) return;
    const int32_t left = std::abs(v[1] - v[0]) < quantiser ? v[0] : v[1];
    const int32_t right = std::abs(v[8] - v[9]) < quantiser ? v[9] : v[8];
    int32_t p[18];  // p[m + 4] for m = -4 .. 13
    for (int m = -4; m <= 13; ++m) p[m + 4] = m < 1 ? left : m > 8 ? right : v[m];
    static constexpr int32_t kTaps[9] = {1, 1, 2, 2, 4, 2, 2, 1, 1};
    for (int n = 1; n <= 8; ++n) {
      int32_t sum = 0;
      for (int k = -4; k <= 4; ++k) sum += kTaps[k + 4] * p[n + k + 4];
      s[(n - 4) * step] = static_cast<uint8_t>((sum + 8) >> 4);
    }
    return;
  }
  // Default mode: correct the two samples next to the edge.
  const int32_t a0 = (2 * v[3] - 5 * v[4] + 5 * v[5] - 2 * v[6]) / 8;
  if (std::abs(a0) >= quantiser) return;
  const int32_t a1 = (2 * v[1] - 5 * v[2] + 5 * v[3] - 2 * v[4]) / 8;
  const int32_t a2 = (2 * v[5] - 5 * v[6] + 5 * v[7] - 2 * v[8]) / 8;
  const int32_t smallest = std::min({std::abs(a0), std::abs(a1), std::abs(a2)});
  const int32_t a0_new = a0 >= 0 ? smallest : -smallest;
  const int32_t d = Clip(5 * (a0_new - a0) / 8, 0, (v[4] - v[5]) / 2);
  s[0] = static_cast<uint8_t>(std::clamp(v[4] - d, 0, 255));
  s[step] = static_cast<uint8_t>(std::clamp(v[5] + d, 0, 255));
}

}  // namespace

void DeblockPlane(uint8_t* plane, int32_t pitch, int32_t width, int32_t height,
                  const uint8_t* quantisers, int32_t mb_columns, int32_t block_size,
                  bool vertical_edges, bool horizontal_edges) {
  auto quantiser_at = [&](int32_t x, int32_t y) {
    return std::max<int32_t>(1, quantisers[(y / block_size) * mb_columns + x / block_size]);
  };
  // Edges between vertically adjacent blocks (horizontal edges) first, then vertical edges;
  // each takes the quantiser of the block after the edge.
  if (horizontal_edges) {
    for (int32_t y = 8; y + 4 < height && y >= 5; y += 8) {
      for (int32_t x = 0; x < width; ++x) {
        FilterEdge(plane + (y - 1) * pitch + x, pitch, quantiser_at(x, y));
      }
    }
  }
  if (vertical_edges) {
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 8; x + 4 < width && x >= 5; x += 8) {
        FilterEdge(plane + y * pitch + x - 1, 1, quantiser_at(x, y));
      }
    }
  }
}

}  // namespace drelin_decoder
