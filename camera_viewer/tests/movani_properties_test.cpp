// Every entry of the control's dispatch table: read, write, the modified flag, and the
// edge cases of its properties.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "camera_viewer/movani_ctrl.h"
#include "camera_viewer/storage_settings.h"
#include "camera_viewer/tests/movani_test_support.h"
#include "platform/registry/registry.h"
#include "platform/tests/registry_sandbox.h"

namespace {

// Exercises CMovaniCtrl through its dispatch interface, writing and reading properties as text and
// checking the type, the modified flag and the results of refused writes. Hand-written rows and
// generated rows for the numbered motion and region members are merged into one list, and the
// DISPIDs it covers are then compared with the dispatch map, so a property added to the map
// without a row fails the test. Other tests feed the connection's statistics directly, look up the
// folder values in the registry and check the property page list. Controls are reset after
// construction, before their initial values are read.
struct PropertyCase {
  const char* name;
  DISPID dispid;
  VARTYPE type;
  const char* initial;  // the value right after construction and a reset
  const char* written;
  const char* read_back;  // after the write
};

// The properties besides the motion and region-of-interest family. Read-only figures
// keep their value when written and only mark the control modified.
const PropertyCase kProperties[] = {
    {"HttpPort", 0x01, VT_I4, "80", "8080", "8080"},
    {"MediaURL", 0x02, VT_BSTR, "", "rtsp://10.0.0.1:8554/live", "rtsp://10.0.0.1:8554/live"},
    {"MediaUsername", 0x03, VT_BSTR, "admin", "viewer", "viewer"},
    {"MediaPassword", 0x04, VT_BSTR, "", "s3cret with blanks", "s3cret with blanks"},
    {"RTSPStream", 0x05, VT_BSTR, "UDP", "HTTP", "HTTP"},
    {"VFormat", 0x06, VT_I2, "255", "26", "255"},
    {"VWidth", 0x07, VT_I2, "0", "640", "0"},
    {"VHeight", 0x08, VT_I2, "0", "480", "0"},
    {"VFPS", 0x09, VT_I4, "0", "25", "0"},
    {"VDRate", 0x0a, VT_I4, "0", "800", "0"},
    {"AutoStart", 0x0b, VT_BOOL, "False", "1", "True"},
    {"UIMode", 0x0c, VT_BOOL, "False", "true", "True"},
    {"MDMode", 0x0d, VT_BOOL, "False", "-1", "True"},
    {"ROIMode", 0x4a, VT_BOOL, "False", "1", "True"},
    {"StretchToFit", 0x0e, VT_BOOL, "True", "0", "False"},
    {"EnableReconnect", 0x0f, VT_BOOL, "False", "1", "True"},
    {"NetworkTimeout", 0x10, VT_I4, "15000", "-5", "-5"},  // stored unchecked
    {"VerticalFlip", 0x11, VT_BOOL, "False", "1", "True"},
    {"Mirror", 0x13, VT_BOOL, "False", "1", "True"},
    {"DisplayMessages", 0x49, VT_BOOL, "True", "false", "False"},
    {"MouseWheelZoom", 0x70, VT_BOOL, "True", "0", "False"},
    {"VideoSplPeriod", 0x48, VT_I4, "300", "60", "60"},
    {"AudioUpload", 0x12, VT_BOOL, "False", "1", "False"},
    {"AudioTransmitURL", 0x46, VT_BSTR, "", "http://10.0.0.2:8080/x", "http://10.0.0.2:8080/x"},
    {"AudioFormat", 0x47, VT_BSTR, "32KADPCM", "G723", "G723"},
    {"Language", 0x68, VT_BSTR, "English", "German", "German"},
    {"AudioMode", 0x69, VT_BOOL, "True", "0", "False"},
    // Before the first picture of a connection full screen is refused.
    {"FullScreen", 0x6a, VT_BOOL, "False", "1", "False"},
    {"RecordDir", 0x6b, VT_BSTR, "", "/srv/records", "/srv/records"},
    {"SnapDir", 0x6c, VT_BSTR, "", "/srv/snaps", "/srv/snaps"},
};

class MovaniProperties : public ::testing::Test {
 protected:
  // The reset puts the control into the state that the initial column describes.
  void SetUp() override {
    control_ = new CMovaniCtrl();
    control_->OnResetState();
  }
  // The control is released here, before the fixture's members are destroyed, so the registry
  // sandbox still exists while the control shuts down.
  void TearDown() override { control_->Release(); }
  RegistrySandbox sandbox_;
  CMovaniCtrl* control_ = nullptr;
};

// The generated family: each member's name, DISPID, written text and read-back value.
struct FamilyCase {
  // These are std::string and not const char* because the names are joined at run time; pointers
  // into those temporaries would dangle once the row was stored.
  std::string name;
  DISPID dispid;
  VARTYPE type;
  std::string initial;
  std::string written;
  std::string read_back;
};

// Builds 10 × 5 motion rows and 2 × 7 region rows, 64 in total, a count the test using them
// checks.
std::vector<FamilyCase> FamilyCases() {
  std::vector<FamilyCase> cases;
  for (int n = 0; n < 10; ++n) {
    std::string prefix = "Motion_M" + std::to_string(n) + "_";
    const char* fields[] = {"X", "Y", "Width", "Height"};
    for (int f = 0; f < 4; ++f) {
      // Each motion window takes five consecutive DISPIDs, with Enabled last. For n = 3, X is 0x14
      // + 15 = 0x23 and Enabled is 0x18 + 15 = 0x27; the block ends with window 9 at 0x45.
      cases.push_back({prefix + fields[f], 0x14 + 5 * n + f, VT_I2, "0", "-123", "-123"});
    }
    // Enabled keeps one byte of what is written, so -1 comes back as 255, whereas the coordinates
    // keep their sign.
    cases.push_back({prefix + "Enabled", 0x18 + 5 * n, VT_I2, "1", "-1", "255"});
  }
  // The regions do not follow the motion layout: Enabled comes just before X, and the Resizeable
  // and Title DISPIDs sit in pairs after both regions. They are therefore listed instead of
  // computed.
  struct Roi {
    const char* prefix;
    DISPID x;
    DISPID enabled;
    DISPID resizeable;
    DISPID title;
    const char* title_default;
  };
  const Roi rois[] = {{"ROI1_", 0x4c, 0x4b, 0x55, 0x57, "ROI 0"},
                      {"ROI2_", 0x51, 0x50, 0x56, 0x58, "ROI 1"}};
  for (const Roi& roi : rois) {
    const char* fields[] = {"X", "Y", "Width", "Height"};
    for (int f = 0; f < 4; ++f) {
      cases.push_back({std::string(roi.prefix) + fields[f], roi.x + f, VT_I2, "0", "77", "77"});
    }
    cases.push_back({std::string(roi.prefix) + "Enabled", roi.enabled, VT_I2, "0", "3", "3"});
    cases.push_back(
        {std::string(roi.prefix) + "Resizeable", roi.resizeable, VT_BOOL, "False", "1", "True"});
    cases.push_back(
        {std::string(roi.prefix) + "Title", roi.title, VT_BSTR, roi.title_default, "Door", "Door"});
  }
  return cases;
}

TEST_F(MovaniProperties, EveryPropertyReadsWritesAndMarksModified) {
  std::vector<FamilyCase> cases;
  for (const PropertyCase& p : kProperties) {
    cases.push_back({p.name, p.dispid, p.type, p.initial, p.written, p.read_back});
  }
  for (FamilyCase& f : FamilyCases()) cases.push_back(f);
  EXPECT_EQ(FamilyCases().size(), 64u);

  std::set<DISPID> tested;
  for (const FamilyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new control per row lets the modified flag start out false and keeps one row's write from
    // affecting the next.
    auto* control = new CMovaniCtrl();
    control->OnResetState();
    EXPECT_EQ(DispidOf(control, c.name.c_str()), c.dispid);
    VARTYPE type = VT_EMPTY;
    EXPECT_EQ(GetText(control, c.dispid, &type), c.initial);
    EXPECT_EQ(type, c.type);
    // Checked between the read and the write, so it also shows that reading a property does not
    // mark the control.
    EXPECT_FALSE(control->IsModified());
    EXPECT_EQ(PutText(control, c.dispid, c.written.c_str()), S_OK);
    // This holds for the read-only figures too: their write returns S_OK and sets the flag
    // although the value stays the same.
    EXPECT_TRUE(control->IsModified());
    EXPECT_EQ(GetText(control, c.dispid), c.read_back);
    control->Release();
    tested.insert(c.dispid);
  }
  // No property of the table goes untested; the stock window handle is read-only.
  for (const AFX_DISPMAP_ENTRY& entry : CMovaniCtrl::DispatchMap()) {
    // Methods have no value to read or write, so entries of other kinds are skipped.
    if (entry.kind == AfxDispKind::kProperty && entry.dispid != DISPID_HWND) {
      EXPECT_TRUE(tested.count(entry.dispid) == 1) << entry.name;
    }
  }
  EXPECT_EQ(GetText(control_, DISPID_HWND), "0");
  // Unlike the read-only figures, the window handle refuses the write with an error, and the
  // refusal leaves the modified flag alone.
  EXPECT_EQ(PutText(control_, DISPID_HWND, "5"), CTL_E_SETNOTSUPPORTED);
  EXPECT_FALSE(control_->IsModified());
}

TEST_F(MovaniProperties, EnabledKeepsTheLowEightBitsAndValuesThatDoNotFitAreRefused) {
  struct EnabledCase {
    const char* written;
    HRESULT result;
    const char* read_back;
  };
  // 256 is 0x100, whose low byte is 0; 257 is 0x101, which gives 1. 40000 exceeds the signed
  // 16-bit maximum of 32767 and "on" is not a number, so both are refused and the default 1
  // remains. As 257 also reads back as 1, the result code and the modified flag tell an accepted
  // write from a refused one.
  const EnabledCase cases[] = {
      {"256", S_OK, "0"},
      {"-1", S_OK, "255"},
      {"257", S_OK, "1"},
      {"40000", DISP_E_OVERFLOW, "1"},
      {"on", DISP_E_TYPEMISMATCH, "1"},
  };
  for (const EnabledCase& c : cases) {
    auto* control = new CMovaniCtrl();
    control->OnResetState();
    EXPECT_EQ(PutText(control, 0x27 /* Motion_M3_Enabled */, c.written), c.result) << c.written;
    EXPECT_EQ(GetText(control, "Motion_M3_Enabled"), c.read_back) << c.written;
    EXPECT_EQ(control->IsModified(), c.result == S_OK) << c.written;
    control->Release();
  }
}

TEST_F(MovaniProperties, StreamFiguresFollowTheStatistics) {
  struct FigureCase {
    float frame_rate;
    uint32_t bytes_last_second;
    const char* fps;
    const char* rate;
  };
  // The frame rate is rounded to the nearest whole number, so 12.5 gives 13 and 12.49 gives 12.
  // The data rate is bytes × 8 / 1000 with the fraction dropped: 999 bytes are 7992 bits, shown as
  // 7. In the last row the bit count is 2^32, which would become 0 in 32 bits, so the product
  // needs a wider type.
  const FigureCase cases[] = {
      {12.5f, 100000, "13", "800"},
      {12.49f, 999, "12", "7"},
      {30.0f, 0, "30", "0"},
      {0.49f, 536870912, "0", "4294967"},  // 2^29 bytes: no wrap of the bit count
  };
  for (const FigureCase& c : cases) {
    // The figures are set in the connection block itself, since writing them through the control
    // has no effect on their value.
    control_->connection().statistics.frameRate = c.frame_rate;
    control_->connection().statistics.bytesLastSecond = c.bytes_last_second;
    EXPECT_EQ(GetText(control_, "VFPS"), c.fps) << c.frame_rate;
    EXPECT_EQ(GetText(control_, "VDRate"), c.rate) << c.bytes_last_second;
  }
  control_->connection().statistics.videoCodec = kVideoCodecH264;
  control_->connection().statistics.width = 1920;
  EXPECT_EQ(GetText(control_, "VFormat"), "102");
  EXPECT_EQ(GetText(control_, "VWidth"), "1920");
  // HttpPort also reaches the connection block.
  EXPECT_EQ(PutText(control_, 0x01, "8081"), S_OK);
  EXPECT_EQ(control_->connection().httpPort, 8081);
}

TEST_F(MovaniProperties, FolderWritesReachTheUsersRegistryKey) {
  EXPECT_EQ(PutText(control_, 0x6c, "/srv/snaps"), S_OK);
  EXPECT_EQ(PutText(control_, 0x6b, "/srv/records"), S_OK);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kMovaniSettingsKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  // The registry value name need not match the property name: RecordDir is stored as RecDir.
  for (auto [name, expected] : {std::pair{"SnapDir", "/srv/snaps"}, {"RecDir", "/srv/records"}}) {
    char text[64] = {};
    DWORD size = sizeof text;
    DWORD type = 0;
    ASSERT_EQ(RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    // The size returned for a REG_SZ counts the terminating zero when it was stored, so
    // "/srv/snaps" must report 11 bytes. Comparing with the zero appended checks that the write
    // included it.
    EXPECT_EQ(std::string(text, size), std::string(expected) + '\0') << name;
  }
  RegCloseKey(key);
}

TEST_F(MovaniProperties, OnePropertyPageWhoseListStaysPut) {
  ULONG count = 0;
  const CLSID* first = control_->GetPropPageIDs(count);
  EXPECT_EQ(count, 1u);
  // The same pointer must come back on a second call, so the list cannot be rebuilt at a new
  // address each time.
  EXPECT_EQ(control_->GetPropPageIDs(count), first);
  EXPECT_EQ(count, 1u);
}

}  // namespace
