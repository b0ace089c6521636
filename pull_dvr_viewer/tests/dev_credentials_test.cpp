// The page's encoded credentials.

#include <gtest/gtest.h>

#include <string>

#include "pull_dvr_viewer/protocol/dev_credentials.h"

namespace {

struct DevCase {
  const char* name;
  const char* dev;
  std::string user_id;
  std::string password;
};

TEST(DevCredentials, SplitsAndDecodesEachForm) {
  // Worked through for the first row: the count 01 skips "zz", leaving the bytes 62 62 70 65 73.
  // With n = 5 the shifts are -1, +2, -3, +4, -5, giving 61 64 6d 69 6e, "admin". The password's
  // four bytes 30 34 30 38 shift by +1, -2, +3, -4 to "1234".
  const DevCase cases[] = {
      {"two skipped characters", "01zz6262706573**&30343038", "admin", "1234"},
      {"no separator", "01zz6262706573", "", ""},
      {"skip past the end", "99zz6262**&3034", "", std::string("\x31\x32", 2)},
      {"no count", "zz**&3034", "", "12"},
      {"odd length drops the last digit", "00626270657**&303", "c`sa", "/"},
      {"non-hex pair reads its leading digits", "003z**&z0", std::string(1, '\x02'),
       std::string(1, '\xff')},
  };
  for (const DevCase& c : cases) {
    SCOPED_TRACE(c.name);
    const kavrin::DevCredentials result = kavrin::SplitDev(c.dev);
    EXPECT_EQ(result.user_id, c.user_id);
    EXPECT_EQ(result.password, c.password);
  }
}

TEST(DevCredentials, ShiftsEachByteByItsPositionModulo256) {
  // n = 2: i = 1 -> 1 + 2 odd: +1; i = 2 -> even: -2.
  EXPECT_EQ(kavrin::DecodeDevCredentials("ff01"), std::string("\x00\xff", 2));
  // n = 1: i = 1 -> even: -1.
  EXPECT_EQ(kavrin::DecodeDevCredentials("00"), std::string("\xff", 1));
  // No digits means no bytes to shift, and the result is empty.
  EXPECT_EQ(kavrin::DecodeDevCredentials(""), "");
}

}  // namespace
