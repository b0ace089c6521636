/*
 * Exercises the COM support layer from outside: GUID text, BSTR and UTF conversion, VARIANT
 * conversion, a property bag, component categories and object creation. Small helpers build
 * VARIANT inputs whose strings pass to whoever receives them, and one conversion function consumes
 * them and turns results and failures into text a table can compare. The category and creation
 * tests work under HKEY_CLASSES_ROOT, so they declare a RegistrySandbox before their first
 * registry call. One sample GUID stands for the class in the GUID, category and creation tests.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/com/bstr.h"
#include "platform/com/categories.h"
#include "platform/com/creation.h"
#include "platform/com/guid.h"
#include "platform/com/persist.h"
#include "platform/com/variant.h"
#include "platform/registry/registry.h"
#include "platform/tests/registry_sandbox.h"

namespace {

constexpr GUID kSample = {
    0x3C26A393, 0x111A, 0x4743, {0x9C, 0x8F, 0x49, 0xD9, 0x94, 0xF9, 0x26, 0x30}};

// Output is upper case with braces, while input may use either case. The refused texts are, in
// order: empty, without braces, one digit short, an underscore in place of a hyphen, and a final
// digit that is not hexadecimal.
TEST(ComGuid, TextFormRoundTripsAndMalformedTextIsRefused) {
  std::string text = com::GuidToString(kSample);
  EXPECT_EQ(text, "{3C26A393-111A-4743-9C8F-49D994F92630}");
  GUID parsed = GUID_NULL;
  ASSERT_TRUE(com::GuidFromString("{3c26a393-111a-4743-9c8f-49d994f92630}", &parsed));
  EXPECT_EQ(parsed, kSample);
  const char* const bad[] = {
      "", "3C26A393-111A-4743-9C8F-49D994F92630", "{3C26A393-111A-4743-9C8F-49D994F9263}",
      "{3C26A393_111A-4743-9C8F-49D994F92630}", "{3C26A393-111A-4743-9C8F-49D994F9263G}"};
  for (const char* text_case : bad) {
    // Starting from a real value shows that a refused parse leaves its output alone. The last text
    // goes wrong only at its final digit, so a parser that stored fields as it went would fail
    // here.
    GUID untouched = kSample;
    EXPECT_FALSE(com::GuidFromString(text_case, &untouched)) << text_case;
    EXPECT_EQ(untouched, kSample);
  }
  // The text takes 38 characters (32 digits, 4 hyphens, 2 braces) and the terminator makes 39. A
  // buffer of 38 therefore yields 0, and the returned count includes the terminator.
  OLECHAR wide[39];
  EXPECT_EQ(StringFromGUID2(kSample, wide, 38), 0);
  ASSERT_EQ(StringFromGUID2(kSample, wide, 39), 39);
  CLSID back = GUID_NULL;
  EXPECT_EQ(CLSIDFromString(wide, &back), NOERROR);
  EXPECT_EQ(back, kSample);
}

TEST(ComBstr, Utf8AndUtf16ConvertBothWaysWithReplacementForBadInput) {
  const std::string text = "A\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80";  // A, e-acute, CJK, emoji
  std::u16string wide = com::Utf8ToUtf16(text);
  // The emoji is U+1F600, beyond 16 bits, so it needs a surrogate pair: 0x1F600 - 0x10000 =
  // 0xF600, whose upper ten bits give 0xD83D and lower ten 0xDE00.
  EXPECT_EQ(wide, (std::u16string{u'A', 0x00E9, 0x65E5, 0xD83D, 0xDE00}));
  EXPECT_EQ(com::Utf16ToUtf8(wide), text);
  // Truncated sequence, overlong form and a lone surrogate become U+FFFD.
  EXPECT_EQ(com::Utf8ToUtf16("\xe6\x97"), std::u16string(1, 0xFFFD));
  // Decoded naively, these two bytes would give 0x2F, a slash, which must be written as one byte.
  // The pair yields a single replacement character, not two.
  EXPECT_EQ(com::Utf8ToUtf16("\xc0\xaf"), std::u16string(1, 0xFFFD));
  EXPECT_EQ(com::Utf16ToUtf8(std::u16string(1, 0xD800)), "\xef\xbf\xbd");
  // The explicit length carries the embedded null through: three UTF-16 units, six bytes.
  BSTR bstr = com::BstrFromUtf8(std::string("a\0b", 3));
  EXPECT_EQ(SysStringLen(bstr), 3u);
  EXPECT_EQ(SysStringByteLen(bstr), 6u);
  EXPECT_EQ(com::Utf8FromBstr(bstr), std::string("a\0b", 3));
  SysFreeString(bstr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(com::Utf8FromBstr(nullptr), "");
}

// The caller owns the string inside the result and must release it with VariantClear or hand it to
// Convert.
VARIANT Text(const char* text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = com::BstrFromUtf8(text);
  return v;
}

VARIANT Number(double value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = value;
  return v;
}

VARIANT Long(LONG value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

// The converted value as text, or the failure.
std::string Convert(VARIANT source, VARTYPE to) {
  VARIANT result;
  VariantInit(&result);
  result.vt = VT_I4;  // junk that a failed conversion must not leave as a value
  result.lVal = 12345;
  HRESULT hr = VariantChangeType(&result, &source, 0, to);
  // The parameter is a copy of the VARIANT but shares the caller's string pointer, so this frees
  // the caller's string. A source holding text can be converted only once.
  VariantClear(&source);
  if (FAILED(hr)) return hr == DISP_E_OVERFLOW ? "overflow" : "mismatch";
  EXPECT_EQ(result.vt, to);
  // A second conversion to text lets one expected string serve for every target type; a true
  // VT_BOOL comes out as "True".
  VARIANT text;
  VariantInit(&text);
  EXPECT_EQ(VariantChangeType(&text, &result, 0, VT_BSTR), S_OK);
  std::string out = com::Utf8FromBstr(text.bstrVal);
  VariantClear(&text);
  VariantClear(&result);
  return out;
}

TEST(ComVariant, ConversionsRoundHalfToEvenAndRefuseWhatDoesNotFit) {
  struct ConversionCase {
    VARIANT source;
    VARTYPE to;
    const char* expected;
  };
  // Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4, and " 12.5 " gives 12 once its blanks
  // are ignored. The overflow rows lie just past or far past a limit: 32768 against 32767 for
  // VT_I2, 3000000000 against 2147483647 for VT_I4.
  ConversionCase cases[] = {
      {Text("256"), VT_I2, "256"},
      {Text("-1"), VT_I2, "-1"},
      {Text("32768"), VT_I2, "overflow"},
      {Long(70000), VT_I2, "overflow"},
      {Number(2.5), VT_I4, "2"},
      {Number(3.5), VT_I4, "4"},
      {Text(" 12.5 "), VT_I4, "12"},
      {Text("abc"), VT_I4, "mismatch"},
      {Text(""), VT_I4, "mismatch"},
      {Text("0x10"), VT_I4, "mismatch"},
      {Text("1e400"), VT_R8, "overflow"},
      {Text("nan"), VT_R8, "mismatch"},
      {Text("tRuE"), VT_BOOL, "True"},
      {Text("0"), VT_BOOL, "False"},
      {Text("-1"), VT_BOOL, "True"},
      {Text("maybe"), VT_BOOL, "mismatch"},
      {Long(-7), VT_BSTR, "-7"},
      {Number(0.25), VT_BSTR, "0.25"},
      {Text("3000000000"), VT_I4, "overflow"},
  };
  for (ConversionCase& c : cases) {
    std::string description = std::to_string(c.source.vt) + "->" + std::to_string(c.to);
    EXPECT_EQ(Convert(c.source, c.to), c.expected) << description << " " << c.expected;
  }
}

TEST(ComVariant, InPlaceConversionFreesTheOldString) {
  VARIANT v = Text("41");
  // Source and target are the same VARIANT, so the string must be read before it is released and
  // its place overwritten by the number.
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 41);
  VARIANT copy;
  VariantInit(&copy);
  VARIANT source = Text("x");
  ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
  // The copy needs its own allocation, since it is read after the source has been cleared.
  EXPECT_NE(copy.bstrVal, source.bstrVal);
  VariantClear(&source);
  EXPECT_EQ(com::Utf8FromBstr(copy.bstrVal), "x");
  VariantClear(&copy);
}

TEST(ComPropertyBag, ReadsConvertAndMissingNamesFail) {
  com::MemoryPropertyBag* bag = com::MemoryPropertyBag::Create();
  ASSERT_EQ(bag->WriteText("HttpPort", "8080"), S_OK);
  ASSERT_EQ(bag->WriteText("httpport", "81"), S_OK);  // same name, replaced in place
  EXPECT_EQ(bag->values().size(), 1u);
  VARIANT value;
  VariantInit(&value);
  // The type set on entry tells Read what to convert the stored text to.
  value.vt = VT_I4;
  ASSERT_EQ(bag->Read(u"HTTPPORT", &value, nullptr), S_OK);
  EXPECT_EQ(value.lVal, 81);
  VariantInit(&value);
  EXPECT_EQ(bag->Read(u"Absent", &value, nullptr), E_INVALIDARG);
  ASSERT_EQ(bag->WriteText("Word", "abc"), S_OK);
  value.vt = VT_I4;
  EXPECT_EQ(bag->Read(u"Word", &value, nullptr), DISP_E_TYPEMISMATCH);
  bag->Release();
}

bool KeyExists(const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

TEST(ComCategories, UnregisteringALinkKeepsTheCategory) {
  RegistrySandbox sandbox;
  ICatRegister* manager = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                             IID_ICatRegister, reinterpret_cast<void**>(&manager)),
            S_OK);
  CATEGORYINFO info{};
  info.catid = CATID_SafeForScripting;
  info.lcid = 1033;
  std::u16string description = u"Controls that are safely scriptable";
  // This copy adds no terminator; the zeroed structure supplies it, as long as the description is
  // shorter than the field.
  description.copy(info.szDescription, description.size());
  ASSERT_EQ(manager->RegisterCategories(1, &info), S_OK);
  // Only the first category was registered above; linking a class to the second is accepted all
  // the same.
  CATID both[2] = {CATID_SafeForScripting, CATID_SafeForInitializing};
  ASSERT_EQ(manager->RegisterClassImplCategories(kSample, 2, both), S_OK);
  std::string links = "CLSID\\" + com::GuidToString(kSample) + "\\Implemented Categories\\";
  EXPECT_TRUE(KeyExists(links + com::GuidToString(CATID_SafeForInitializing)));
  ASSERT_EQ(manager->UnRegisterClassImplCategories(kSample, 2, both), S_OK);
  // With both links removed, their parent key must be gone too, not merely empty.
  EXPECT_FALSE(KeyExists("CLSID\\" + com::GuidToString(kSample) + "\\Implemented Categories"));
  EXPECT_TRUE(KeyExists("Component Categories\\" + com::GuidToString(CATID_SafeForScripting)));
  // Removing links that are not there is no failure.
  EXPECT_EQ(manager->UnRegisterClassImplCategories(kSample, 1, both), S_OK);
  manager->Release();
}

TEST(ComCreation, UnregisteredOrUnloadableClassesFailCleanly) {
  RegistrySandbox sandbox;
  // A junk pointer shows that a failed creation sets the output to null.
  IUnknown* object = reinterpret_cast<IUnknown*>(0x1);
  EXPECT_EQ(CoCreateInstance(kSample, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&object)),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
  struct ServerCase {
    const char* path;
    HRESULT expected;
  };
  // An absent file, a relative path, and a file that exists but is no shared library all give the
  // same error.
  const ServerCase cases[] = {
      {"/nonexistent/Missing.so", CO_E_DLLNOTFOUND},
      {"relative/Lumivo.so", CO_E_DLLNOTFOUND},
      {"/proc/self/status", CO_E_DLLNOTFOUND},
  };
  std::string key_path = "CLSID\\" + com::GuidToString(kSample) + "\\InprocServer32";
  for (const ServerCase& c : cases) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, key_path.c_str(), 0, nullptr, 0, 0, nullptr, &key,
                             nullptr),
              ERROR_SUCCESS);
    // The null name writes the key's default value, and the size counts the terminator. Each pass
    // replaces the path left by the one before.
    RegSetValueEx(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(c.path),
                  static_cast<DWORD>(strlen(c.path) + 1));
    RegCloseKey(key);
    EXPECT_EQ(CoCreateInstance(kSample, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              c.expected)
        << c.path;
  }
  CLSID clsid = kSample;
  EXPECT_EQ(com::ClsidFromProgId("No.Such.1", &clsid), REGDB_E_CLASSNOTREG);
  // The output held a real id before the call, so a failed lookup must have cleared it.
  EXPECT_EQ(clsid, GUID_NULL);
  EXPECT_EQ(com::ClsidFromProgId("..\\CLSID", &clsid), CO_E_CLASSSTRING);
}

}  // namespace
