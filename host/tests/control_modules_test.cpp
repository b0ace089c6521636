// The three built control libraries as a container loads them, in one process: each property
// page made by its own class shows its text where its template puts it; each library's
// toolbox bitmap; and Windows Sockets start-up and clean-up across the three, with the start
// failing in the ways the library can fail it.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/tests/control_libraries.h"
#include "platform/com/bstr.h"
#include "platform/com/creation.h"
#include "platform/com/dispatch.h"
#include "platform/com/property_pages.h"
#include "platform/dialogs/dialog_template.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/resources.h"
#include "platform/host_services/host_services.h"
#include "platform/registry/registry.h"
#include "platform/sockets/winsock.h"
#include "platform/tests/registry_sandbox.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"

namespace {

using host_test::Library;
using host_test::RegisterAll;

CLSID ClassOf(const char* text) {
  CLSID clsid = GUID_NULL;
  EXPECT_TRUE(com::GuidFromString(text, &clsid)) << text;
  return clsid;
}

IDispatch* CreateControl(const char* progid, HRESULT* hr) {
  CLSID clsid = GUID_NULL;
  *hr = com::ClsidFromProgId(progid, &clsid);
  IDispatch* control = nullptr;
  if (SUCCEEDED(*hr)) {
    *hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                           reinterpret_cast<void**>(&control));
  }
  return SUCCEEDED(*hr) ? control : nullptr;
}

HRESULT Invoke(IDispatch* control, const char* name, WORD flags, VARIANT* result) {
  return host_test::InvokeByName(control, name, flags, result);
}

void Pump() {
  MSG message{};
  while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&message);
}

struct PageCase {
  const char* progid;  // the control whose objects the page is given
  const char* page;    // the page's CLSID
  const char* font_face;
  int font_points;
  const char* doc_string;  // "" for none
  const char* help_file;
};

// The templates of all three pages: 250 x 62 dialog units, one static text at 7, 25, 229 x 16.
constexpr PageCase kPages[] = {
    {"Lumivo.MovaniCtrl.1", "{72EF051E-A216-43D8-8B85-376AD9E4C309}", "Arial", 10, "", ""},
    {"DRELIN.DrelinCtrl.2", "{D40CECA8-D523-48CD-804F-5FE2A178CB12}", "MS Sans Serif", 8,
     "Names to appear in the control", "DRELIN.HLP"},
    {"KAVRIN.KavrinCtrl.2", "{F48D2CDF-3E0E-4C02-9D31-99F2EFC21B27}", "MS Sans Serif", 8, "", ""},
};

std::string TakeText(LPOLESTR text) {
  std::string narrow = text != nullptr ? com::Utf16ToUtf8(text) : std::string();
  CoTaskMemFree(text);
  return narrow;
}

TEST(ControlModules, EachPropertyPageShowsItsTextWhereItsTemplatePutsIt) {
  RegistrySandbox sandbox;
  RegisterAll();
  WNDCLASS page_class{};
  page_class.lpfnWndProc = &DefWindowProc;
  page_class.lpszClassName = "ModulesTestFrame";
  RegisterClass(&page_class);
  for (const PageCase& c : kPages) {
    SCOPED_TRACE(c.progid);
    HRESULT hr = S_OK;
    IDispatch* control = CreateControl(c.progid, &hr);
    ASSERT_NE(control, nullptr) << std::hex << hr;
    IPropertyPage* page = nullptr;
    ASSERT_EQ(CoCreateInstance(ClassOf(c.page), nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                               reinterpret_cast<void**>(&page)),
              S_OK);
    IUnknown* objects[1] = {control};
    ASSERT_EQ(page->SetObjects(1, objects), S_OK);

    // The page's size is its template's in its own font.
    DialogTemplate font_only{.font_face = c.font_face, .font_points = c.font_points};
    HFONT font = CreateDialogFont(font_only);
    const SIZE base = DialogBaseUnits(font);
    DeleteObject(font);
    const RECT size = DialogUnitsToPixels(RECT{0, 0, 250, 62}, base);
    PROPPAGEINFO info{};
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_EQ(TakeText(info.pszTitle), "General");
    EXPECT_EQ(TakeText(info.pszDocString), c.doc_string);
    EXPECT_EQ(TakeText(info.pszHelpFile), c.help_file);
    EXPECT_EQ(info.dwHelpContext, 0u);
    EXPECT_EQ(info.size.cx, size.right);
    EXPECT_EQ(info.size.cy, size.bottom);

    constexpr int kLeft = 20;
    constexpr int kTop = 30;
    HWND frame = CreateWindowEx(0, "ModulesTestFrame", "", WS_POPUP | WS_VISIBLE, 0, 0,
                                kLeft * 2 + size.right, kTop * 2 + size.bottom, nullptr, nullptr,
                                nullptr, nullptr);
    const RECT place{kLeft, kTop, kLeft + size.right, kTop + size.bottom};
    ASSERT_EQ(page->Activate(frame, &place, TRUE), S_OK);
    ASSERT_EQ(page->Show(SW_SHOW), S_OK);
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    Pump();
    std::vector<uint32_t> pixels;
    int width = 0;
    int height = 0;
    ASSERT_TRUE(platform::ComposeWindow(frame, &pixels, &width, &height));

    // Ink: what differs from the page's own background, taken at its corner.
    const uint32_t background = pixels[static_cast<size_t>(kTop + 1) * width + kLeft + 1];
    RECT text = DialogUnitsToPixels(RECT{7, 25, 7 + 229, 25 + 16}, base);
    OffsetRect(&text, kLeft, kTop);
    RECT ink{width, height, -1, -1};
    int inked = 0;
    int outside = 0;
    for (int y = place.top; y < place.bottom; ++y) {
      for (int x = place.left; x < place.right; ++x) {
        if (pixels[static_cast<size_t>(y) * width + x] == background) continue;
        ++inked;
        if (!PtInRect(&text, POINT{x, y})) ++outside;
        ink = {std::min<LONG>(ink.left, x), std::min<LONG>(ink.top, y),
               std::max<LONG>(ink.right, x), std::max<LONG>(ink.bottom, y)};
      }
    }
    EXPECT_GT(inked, 200) << "no text drawn";
    EXPECT_EQ(outside, 0) << "ink outside the static text's box";
    // The text starts at the box's corner (a glyph's side bearing and the line's leading apart)
    // and its two lines fill most of the box's height.
    EXPECT_LE(ink.left - text.left, 3);
    EXPECT_LE(ink.top - text.top, 5);
    EXPECT_GE(ink.bottom - ink.top, (text.bottom - text.top) / 2);

    EXPECT_EQ(page->Deactivate(), S_OK);
    EXPECT_EQ(page->SetObjects(0, nullptr), S_OK);
    page->Release();
    control->Release();
    DestroyWindow(frame);
  }
  CoFreeUnusedLibraries();
}

TEST(ControlModules, EachLibraryHasItsToolboxBitmap) {
  RegistrySandbox sandbox;
  RegisterAll();
  struct ToolboxCase {
    const char* library;
    const char* control_key;
  };
  const ToolboxCase kLibraries[] = {
      {"Lumivo", "CLSID\\{3C26A393-111A-4743-9C8F-49D994F92630}"},
      {"Drelin", "CLSID\\{4FAC00B8-8030-46B9-B83A-E3CC5F6D9465}"},
      {"Kavrin", "CLSID\\{B35260A1-ADB6-408E-BAAE-D4E310F709BF}"},
  };
  for (const ToolboxCase& c : kLibraries) {
    SCOPED_TRACE(c.library);
    HKEY key = nullptr;
    ASSERT_EQ(
        RegOpenKeyEx(HKEY_CLASSES_ROOT, (std::string(c.control_key) + "\\ToolboxBitmap32").c_str(),
                     0, KEY_READ, &key),
        ERROR_SUCCESS);
    char value[1024] = {};
    DWORD size = sizeof value;
    EXPECT_EQ(
        RegQueryValueEx(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size),
        ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(std::string(value), Library(c.library) + ", 1");
    // The module's pictures are there once it has started.
    void* handle = dlopen(Library(c.library).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr);
    auto can_unload = reinterpret_cast<DllCanUnloadNowFunction>(dlsym(handle, "DllCanUnloadNow"));
    ASSERT_NE(can_unload, nullptr);
    EXPECT_EQ(can_unload(), S_OK);
    HBITMAP toolbox = LoadBitmap(platform::RegisterResourceModule(c.library), MAKEINTRESOURCE(1));
    ASSERT_NE(toolbox, nullptr);
    BITMAP bitmap{};
    ASSERT_NE(GetObject(toolbox, sizeof bitmap, &bitmap), 0);
    EXPECT_EQ(bitmap.bmWidth, 16);
    EXPECT_EQ(bitmap.bmHeight, 15);
    DeleteObject(toolbox);
    dlclose(handle);
  }
}

// How the test makes the library's starts fail.
enum class StartFailure {
  kNone,
  kWrongVersion,  // each start fails, reporting version 1.1
  kPlain,         // each start fails, reporting the version asked for (2.0)
  kOldLibrary,    // a library whose highest version is 1.1 grants 1.1
};

struct SocketsCase {
  const char* progid;
  StartFailure failure;
  int failing_starts;  // how many starts fail (kWrongVersion, kPlain)
  bool loads;
  int starts_while_alive;  // the starts the library holds while its control lives
  const char* box;         // the message box shown, "" for none
};

constexpr SocketsCase kSockets[] = {
    // Lumivo: the control's start and its uploader's; without its own start the uploader is
    // absent, and it refuses a start that grants another version than 2.0.
    {"Lumivo.MovaniCtrl.1", StartFailure::kNone, 0, true, 2, ""},
    {"Lumivo.MovaniCtrl.1", StartFailure::kWrongVersion, 2, true, 0, ""},
    {"Lumivo.MovaniCtrl.1", StartFailure::kPlain, 2, true, 0, ""},
    {"Lumivo.MovaniCtrl.1", StartFailure::kWrongVersion, 1, true, 1, ""},  // the uploader's works
    {"Lumivo.MovaniCtrl.1", StartFailure::kOldLibrary, 0, true, 1, ""},
    // Drelin: the module's start, then the control's; the module does not load without its start.
    {"DRELIN.DrelinCtrl.2", StartFailure::kNone, 0, true, 2, ""},
    {"DRELIN.DrelinCtrl.2", StartFailure::kWrongVersion, 1, false, 0,
     "Incorrect version of WS2_32.dll found / Error"},
    {"DRELIN.DrelinCtrl.2", StartFailure::kPlain, 1, false, 0, ""},
    {"DRELIN.DrelinCtrl.2", StartFailure::kOldLibrary, 0, true, 2, ""},
    // Kavrin: the module's start; the module loads either way.
    {"KAVRIN.KavrinCtrl.2", StartFailure::kNone, 0, true, 1, ""},
    {"KAVRIN.KavrinCtrl.2", StartFailure::kWrongVersion, 1, true, 0,
     "Incorrect version of Winsock.dll found / Error"},
    {"KAVRIN.KavrinCtrl.2", StartFailure::kPlain, 1, true, 0, ""},
    {"KAVRIN.KavrinCtrl.2", StartFailure::kOldLibrary, 0, true, 1, ""},
};

TEST(ControlModules, SocketsStartsBalanceAndFailedStartsAreHandledAsEachLibrarySays) {
  RegistrySandbox sandbox;
  RegisterAll();
  std::vector<std::string> boxes;
  platform::SetMessageBoxAnswerer([&boxes](const platform::MessageBoxQuestion& question) {
    boxes.push_back(question.text + " / " + question.caption);
    return IDOK;
  });
  // Another module's start stays in the process throughout: no library may end it.
  WSADATA data;
  ASSERT_EQ(WSAStartup(0x0202, &data), 0);
  const int others = platform::WinsockStartCount();
  for (const SocketsCase& c : kSockets) {
    SCOPED_TRACE(std::string(c.progid) + " failure " + std::to_string(static_cast<int>(c.failure)) +
                 " x" + std::to_string(c.failing_starts));
    boxes.clear();
    if (c.failure == StartFailure::kOldLibrary) platform::WinsockTestSetHighestVersion(0x0101);
    for (int i = 0; i < c.failing_starts; ++i) {
      platform::WinsockTestFailNextStartup(c.failure == StartFailure::kWrongVersion ? 0x0101
                                                                                    : 0x0002);
    }
    HRESULT hr = S_OK;
    IDispatch* control = CreateControl(c.progid, &hr);
    EXPECT_EQ(control != nullptr, c.loads) << std::hex << hr;
    EXPECT_EQ(platform::WinsockStartCount(), others + c.starts_while_alive);
    if (control != nullptr) {
      // Without an uploader the upload methods and property still answer.
      if (std::string(c.progid) == "Lumivo.MovaniCtrl.1") {
        VARIANT result;
        VariantInit(&result);
        EXPECT_EQ(Invoke(control, "AudioTransmitStop", DISPATCH_METHOD, &result), S_OK);
        VariantClear(&result);
        EXPECT_EQ(Invoke(control, "AudioUpload", DISPATCH_PROPERTYGET, &result), S_OK);
        EXPECT_EQ(result.vt, VT_BOOL);
        EXPECT_EQ(result.boolVal, VARIANT_FALSE);
        if (c.starts_while_alive < 2) {
          VariantClear(&result);
          EXPECT_EQ(Invoke(control, "AudioTransmitStart", DISPATCH_METHOD, &result), S_OK);
          EXPECT_EQ(result.vt, VT_I4);
          EXPECT_EQ(result.lVal, 0);
        }
        VariantClear(&result);
      }
      control->Release();
    }
    platform::WinsockTestSetHighestVersion(0);
    CoFreeUnusedLibraries();
    EXPECT_EQ(platform::WinsockStartCount(), others) << "after the control and its library";
    const std::vector<std::string> expected =
        *c.box != 0 ? std::vector<std::string>{c.box} : std::vector<std::string>{};
    EXPECT_EQ(boxes, expected);
  }
  EXPECT_EQ(WSACleanup(), 0);
  platform::SetMessageBoxAnswerer(nullptr);
}

}  // namespace
