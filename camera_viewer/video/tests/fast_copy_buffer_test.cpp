#include "camera_viewer/video/fast_copy_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Every copy form (feature word x mode) over lengths around the block sizes, from and to
// addresses of every alignment class, against memcpy; the bytes around the destination are
// poisoned and must stay untouched. Under ASan a read or write past either range trips.
TEST(FastCopyBuffer, EveryFormEqualsMemcpyAtAnyAlignment) {
  constexpr uint32_t kWords[] = {0, kCpuFeatureMmx, kCpuFeatureSse,
                                 kCpuFeatureMmx | kCpuFeatureSse};
  constexpr uint32_t kLengths[] = {0, 63, 64, 100, 127, 128, 129, 4099};
  constexpr uint32_t kOffsets[] = {0, 1, 8, 15};
  constexpr uint32_t kGuard = 32;
  for (uint32_t word : kWords) {
    const FastCopyBuffer buffer(0, word);
    for (int mode = 0; mode <= 3; ++mode) {
      for (uint32_t length : kLengths) {
        for (uint32_t from_offset : kOffsets) {
          for (uint32_t to_offset : kOffsets) {
            // Exact-size heap blocks, so that ASan sees any access outside them.
            std::vector<uint8_t> source(from_offset + length);
            for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 7 + 3);
            std::vector<uint8_t> out(to_offset + length + kGuard, 0xA5);
            std::vector<uint8_t> expected = out;
            if (length > 0) {
              std::memcpy(expected.data() + to_offset, source.data() + from_offset, length);
            }
            buffer.Copy(out.data() + to_offset, source.data() + from_offset, length, mode);
            ASSERT_EQ(out, expected) << "word " << word << " mode " << mode << " length " << length
                                     << " offsets " << from_offset << "/" << to_offset;
          }
        }
      }
    }
  }
}

TEST(FastCopyBuffer, AllocateReplacesTheBlockZeroFilled) {
  FastCopyBuffer buffer(16, 0);
  ASSERT_NE(buffer.Data(), nullptr);
  std::memset(buffer.Data(), 0xEE, 16);
  EXPECT_EQ(buffer.Allocate(40), 0);
  ASSERT_EQ(buffer.Size(), 40u);
  for (uint32_t i = 0; i < 40; ++i) ASSERT_EQ(buffer.Data()[i], 0) << i;
  EXPECT_EQ(buffer.Allocate(0), 0);
  EXPECT_EQ(buffer.Data(), nullptr);
}

#if defined(__x86_64__)
TEST(FastCopyBuffer, EveryX86SixtyFourProcessorReportsMmxAndSse) {
  EXPECT_EQ(DetectCpuFeatures() & (kCpuFeatureMmx | kCpuFeatureSse),
            kCpuFeatureMmx | kCpuFeatureSse);
}
#endif

}  // namespace
