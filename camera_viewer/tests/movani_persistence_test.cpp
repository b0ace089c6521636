// The control's persistent properties through a property bag: load with and without each
// property, save in the exchange order, reset; and the type information it describes.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "camera_viewer/movani_ctrl.h"
#include "camera_viewer/movani_ids.h"
#include "camera_viewer/movani_type_library.h"
#include "camera_viewer/tests/movani_test_support.h"
#include "platform/tests/registry_sandbox.h"

namespace {

// Checks what a page can persist in CMovaniCtrl by passing a MemoryPropertyBag to Load and Save
// and reading the outcome back as text. A table gives each property a supplied value and a
// fallback, so the same rows drive both a load that names the property and a load from an empty
// bag. The save test compares the sequence of written names, because the order of the exchange is
// part of what is checked. The last test compares the control's dispatch map with its type
// information. The tests that build a control hold a RegistrySandbox for their whole run.
struct PersistedCase {
  const char* name;
  const char* bag_text;  // a page parameter
  const char* loaded;    // the property's value after loading it
  const char* fallback;  // the value when the page does not give it
};

// Switches read back as "True" or "False" whether the page wrote 1, 0 or true, while the Enabled
// members are numbers and read back as digits. Each supplied value differs from its fallback, so a
// load that ignored the bag would fail the row.
const PersistedCase kPersisted[] = {
    {"HttpPort", "8080", "8080", "80"},
    {"MediaURL", "rtsp://cam/live", "rtsp://cam/live", ""},
    {"MediaUsername", "viewer", "viewer", "admin"},
    {"MediaPassword", "pw", "pw", ""},
    {"RTSPStream", "TCP", "TCP", "UDP"},
    {"AutoStart", "true", "True", "False"},
    {"UIMode", "1", "True", "False"},
    {"MDMode", "1", "True", "False"},
    {"ROIMode", "1", "True", "False"},
    {"ROI1_Resizeable", "1", "True", "False"},
    {"ROI2_Resizeable", "1", "True", "False"},
    {"ROI1_Title", "Gate", "Gate", "ROI 0"},
    {"ROI2_Title", "Yard", "Yard", "ROI 1"},
    {"StretchToFit", "0", "False", "True"},
    {"EnableReconnect", "1", "True", "False"},
    {"VerticalFlip", "1", "True", "False"},
    {"Mirror", "1", "True", "False"},
    {"NetworkTimeout", "5000", "5000", "15000"},
    {"ROI1_X", "10", "10", "0"},
    {"ROI2_Enabled", "1", "1", "0"},
    {"Motion_M0_Width", "64", "64", "0"},
    {"Motion_M9_Enabled", "0", "0", "1"},
    {"AudioTransmitURL", "http://cam/audio", "http://cam/audio", ""},
    {"AudioFormat", "G723", "G723", "32KADPCM"},
    {"DisplayMessages", "0", "False", "True"},
    {"MouseWheelZoom", "0", "False", "True"},
    {"VideoSplPeriod", "60", "60", "300"},
    {"Language", "German", "German", "English"},
    {"AudioMode", "0", "False", "True"},
    {"FullScreen", "1", "True", "False"},
};

// Returns a control on which the caller holds the reference and must call Release. The bag is
// released here once Load has returned. A failed Load is reported with EXPECT because gtest's
// ASSERT macros cannot be used in a function that returns a value.
CMovaniCtrl* LoadedControl(const std::vector<std::pair<const char*, const char*>>& params) {
  auto* control = new CMovaniCtrl();
  com::MemoryPropertyBag* bag = com::MemoryPropertyBag::Create();
  for (const auto& [name, value] : params) bag->WriteText(name, value);
  EXPECT_EQ(control->Load(bag, nullptr), S_OK);
  bag->Release();
  return control;
}

TEST(MovaniPersistence, EachPropertyLoadsWhenGivenAndTakesItsDefaultWhenNot) {
  RegistrySandbox sandbox;
  for (const PersistedCase& c : kPersisted) {
    // A new control for each row means its bag holds one property, so no earlier row can supply
    // the value that is read.
    CMovaniCtrl* given = LoadedControl({{c.name, c.bag_text}});
    EXPECT_EQ(GetText(given, c.name), c.loaded) << c.name;
    // Loading counts as restoring state, not as an edit, so the control must not ask to be saved
    // afterwards.
    EXPECT_FALSE(given->IsModified()) << c.name;
    given->Release();
  }
  // One control loaded from an empty bag serves all the fallbacks, since nothing is written to it
  // between the reads.
  CMovaniCtrl* bare = LoadedControl({});
  for (const PersistedCase& c : kPersisted) EXPECT_EQ(GetText(bare, c.name), c.fallback) << c.name;
  EXPECT_EQ(bare->languageTag(), "ResourceEnglish.DLL");
  bare->Release();
  // The text language follows Language at the exchange, not at the write.
  CMovaniCtrl* german = LoadedControl({{"Language", "German"}});
  EXPECT_EQ(german->languageTag(), "ResourceGerman.DLL");
  EXPECT_EQ(PutText(german, DispidOf(german, "Language"), "Polish"), S_OK);
  EXPECT_EQ(german->languageTag(), "ResourceGerman.DLL");
  german->Release();
}

TEST(MovaniPersistence, FoldersKeepTheirValueWhenThePageOmitsThemAndOnReset) {
  RegistrySandbox sandbox;
  CMovaniCtrl* control = LoadedControl({{"SnapDir", "/a"}, {"RecordDir", "/b"}});
  // 0x01 is HttpPort. It goes from 9000 to 81 at the second load and to 80 at the reset, while the
  // folders stay as they were.
  EXPECT_EQ(PutText(control, 0x01, "9000"), S_OK);
  com::MemoryPropertyBag* bag = com::MemoryPropertyBag::Create();
  bag->WriteText("HttpPort", "81");
  // This second Load runs on a control that already has folders, and its bag lacks both, so the
  // values must come from the control itself.
  ASSERT_EQ(control->Load(bag, nullptr), S_OK);
  bag->Release();
  EXPECT_EQ(GetText(control, "SnapDir"), "/a");
  EXPECT_EQ(GetText(control, "RecordDir"), "/b");
  // MediaURL is given a value first, so that finding it empty after the reset proves the reset
  // cleared it.
  EXPECT_EQ(PutText(control, DispidOf(control, "MediaURL"), "rtsp://x/"), S_OK);
  control->OnResetState();
  EXPECT_EQ(GetText(control, "SnapDir"), "/a");
  EXPECT_EQ(GetText(control, "RecordDir"), "/b");
  EXPECT_EQ(GetText(control, "HttpPort"), "80");
  EXPECT_EQ(GetText(control, "MediaURL"), "");
  control->Release();
}

TEST(MovaniPersistence, SaveWritesTheExchangeOrderAndNeverThePassword) {
  RegistrySandbox sandbox;
  CMovaniCtrl* control = LoadedControl({{"MediaPassword", "loaded-secret"}});
  // The loaded and the typed password both contain "secret", so one search of the saved strings
  // catches either of them. The write also marks the control modified, which gives the flag check
  // after Save something to clear.
  EXPECT_EQ(PutText(control, DispidOf(control, "MediaPassword"), "typed-secret"), S_OK);
  com::MemoryPropertyBag* bag = com::MemoryPropertyBag::Create();
  // The first TRUE asks Save to clear the modified flag, the second to write properties that still
  // have their default values too.
  ASSERT_EQ(control->Save(bag, TRUE, TRUE), S_OK);
  EXPECT_FALSE(control->IsModified());
  std::vector<std::string> names;
  for (const auto& [name, value] : bag->values()) {
    names.push_back(name);
    if (value.vt == VT_BSTR) {
      EXPECT_EQ(com::Utf8FromBstr(value.bstrVal).find("secret"), std::string::npos) << name;
    }
  }
  // The list grows to 92 names: 22 here, 10 for the two regions, 50 for the ten motion windows and
  // 10 at the end. MediaPassword is among them, so its entry is still written, just without the
  // password.
  std::vector<std::string> expected = {
      "_Version",   "_ExtentX",      "_ExtentY",      "_StockProps",     "HttpPort",
      "MediaURL",   "MediaUsername", "MediaPassword", "RTSPStream",      "AutoStart",
      "UIMode",     "MDMode",        "ROIMode",       "ROI1_Resizeable", "ROI2_Resizeable",
      "ROI1_Title", "ROI2_Title",    "StretchToFit",  "EnableReconnect", "VerticalFlip",
      "Mirror",     "NetworkTimeout"};
  for (const char* roi : {"ROI1_", "ROI2_"}) {
    for (const char* field : {"X", "Y", "Width", "Height", "Enabled"}) {
      expected.push_back(std::string(roi) + field);
    }
  }
  for (int n = 0; n < 10; ++n) {
    for (const char* field : {"X", "Y", "Width", "Height", "Enabled"}) {
      expected.push_back("Motion_M" + std::to_string(n) + "_" + field);
    }
  }
  for (const char* name :
       {"AudioTransmitURL", "AudioFormat", "DisplayMessages", "MouseWheelZoom", "VideoSplPeriod",
        "Language", "AudioMode", "FullScreen", "SnapDir", "RecordDir"}) {
    expected.push_back(name);
  }
  // Comparing vectors checks order as well as content, so a property moved within the exchange
  // fails here even if its value is right.
  EXPECT_EQ(names, expected);
  // The major number sits in the upper 16 bits and the minor in the lower, and _Version is the
  // first entry, hence index 0.
  EXPECT_EQ(bag->values()[0].second.lVal, 0x10000);  // version 1.0
  // The password itself stays in memory.
  EXPECT_EQ(GetText(control, "MediaPassword"), "typed-secret");
  bag->Release();
  control->Release();
}

TEST(MovaniTypeInformation, HidesExactlyTheRegionOfInterestMembers) {
  ITypeInfo* info = nullptr;
  ASSERT_EQ(MovaniTypeLibrary().GetTypeInfoOfGuid(IID_DMovani, &info), S_OK);
  TYPEATTR attributes{};
  ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
  std::vector<std::string> described;
  for (UINT i = 0; i < attributes.cFuncs; ++i) {
    MEMBERDESC desc{};
    ASSERT_EQ(info->GetMemberDesc(i, &desc), S_OK);
    BSTR name = nullptr;
    // GetDocumentation allocates the name, so it is freed on each turn after being copied into a
    // std::string.
    info->GetDocumentation(desc.memid, &name, nullptr, nullptr, nullptr);
    described.push_back(com::Utf8FromBstr(name));
    SysFreeString(name);
  }
  std::vector<std::string> hidden;
  for (const AFX_DISPMAP_ENTRY& entry : CMovaniCtrl::DispatchMap()) {
    // Hidden means present in the dispatch map but absent from the type information. A described
    // name that the map lacks would not show up here.
    if (std::find(described.begin(), described.end(), entry.name) == described.end()) {
      hidden.push_back(entry.name);
    }
  }
  // ROIMode and seven members for each of two regions make 15 names.
  std::vector<std::string> expected_hidden = {"ROIMode"};
  for (const char* roi : {"ROI1_", "ROI2_"}) {
    for (const char* field : {"X", "Y", "Width", "Height", "Enabled", "Resizeable", "Title"}) {
      expected_hidden.push_back(std::string(roi) + field);
    }
  }
  // Both lists are sorted because the order of the dispatch map does not matter to this check.
  std::sort(hidden.begin(), hidden.end());
  std::sort(expected_hidden.begin(), expected_hidden.end());
  EXPECT_EQ(hidden, expected_hidden);
  // The hidden members are still reachable by name.
  auto* control = new CMovaniCtrl();
  // The lower-case spelling also shows that the name lookup ignores case.
  EXPECT_EQ(DispidOf(control, "roi2_title"), 0x58);
  control->Release();
  BSTR doc = nullptr;
  ASSERT_EQ(info->GetDocumentation(0x69, nullptr, &doc, nullptr, nullptr), S_OK);
  EXPECT_EQ(com::Utf8FromBstr(doc), "property AudioMode ");
  SysFreeString(doc);
}

}  // namespace
