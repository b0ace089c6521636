/*
 * Exercises the control framework through one small sample control and a worker thread class. The
 * control's dispatch and event tables serve both the calls made through Invoke and the type
 * library built from them, so the tests check the two against the same source. Calls go in through
 * the COM interfaces, events come back to a recording sink, and a property bag carries the saved
 * state. The module test reaches the control through a class factory defined at namespace scope.
 * The thread tests control timing with an atomic flag that keeps the worker inside a message.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/afx/module.h"
#include "platform/afx/ole_control.h"
#include "platform/afx/type_library.h"
#include "platform/afx/win_thread.h"
#include "platform/afx/win_thread_testing.h"

namespace {

constexpr IID kSampleIid = {
    0x1D5B0E10, 0x77A1, 0x4E0B, {0x9A, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x01}};
constexpr IID kSampleEventsIid = {
    0x1D5B0E10, 0x77A1, 0x4E0B, {0x9A, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x02}};
constexpr CLSID kSampleClsid = {
    0x1D5B0E10, 0x77A1, 0x4E0B, {0x9A, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x03}};
constexpr GUID kSampleLibid = {
    0x1D5B0E10, 0x77A1, 0x4E0B, {0x9A, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x04}};
// The sink logs this id before the arguments, and Ping's first argument is 7 as well; in "7: 7 hi"
// the first 7 is the event.
constexpr DISPID kPingEvent = 7;

// Its members cover the kinds of table entry: accessor pairs, stored members with and without a
// change handler, a read-only property, and methods that fail or fire an event. The tests create
// it with `new` and give it up with Release.
class SampleControl : public COleControl {
 public:
  SampleControl() { InitializeIIDs(&kSampleIid, &kSampleEventsIid); }

  static const AFX_DISPMAP& Map() {
    // Built once and shared by all instances, since the entries name class members and no
    // particular object.
    static const AFX_DISPMAP map = [] {
      using S = SampleControl;
      AFX_DISPMAP m = {
          DispPropertyEx<S, &S::GetCount, &S::SetCount>("Count", 1, VT_I4),
          DispPropertyNotify<S, &S::name_, &S::OnNameChanged>("Name", 2, VT_BSTR),
          DispPropertyNotify<S, &S::small_, nullptr>("Small", 3, VT_I2),
          DispPropertyEx<S, &S::GetFixed, nullptr>("Fixed", 4, VT_I4),
          DispFunction<S, &S::Fail>("Fail", 10, VT_I4),
          DispFunction<S, &S::Ping>("Ping", 11, VT_BOOL),
      };
      // Picks "Small" by its position, so inserting or moving entries above it would hide another
      // member. Hidden members still answer to their id: the write test uses 3.
      m[2].hidden = true;
      return m;
    }();
    return map;
  }
  static const AFX_EVENTMAP& Events() {
    // The parameters are listed in the order in which sinks are expected to see them.
    static const AFX_EVENTMAP events = {{"Ping", kPingEvent, {{"code", VT_I4}, {"text", VT_BSTR}}}};
    return events;
  }
  const AFX_DISPMAP& GetDispatchMap() const override { return Map(); }
  const AFX_EVENTMAP& GetEventMap() const override { return Events(); }
  // Load, Save and InitNew are all checked against this one list. Its order is the order of the
  // saved values, and the last argument of each PX_ call is the default for a missing or unusable
  // value.
  void DoPropExchange(CPropExchange* px) override {
    ExchangeVersion(px, 0x10000);
    PX_Long(px, "Count", count_, 5);
    PX_String(px, "Name", name_, "none");
    PX_Bool(px, "On", on_, TRUE);
    PX_Short(px, "Small", small_, -2);
  }

  // The starting values differ from the defaults above (0 against 5, FALSE against TRUE), so a
  // test can tell an applied default from a member that was never touched.
  LONG count_ = 0;
  CString name_;
  BOOL on_ = FALSE;
  SHORT small_ = 0;
  int name_changes_ = 0;

 private:
  LONG GetCount() { return count_; }
  void SetCount(LONG value) {
    count_ = value;
    // The setter marks the control as changed itself; the persistence test relies on this after
    // writing Count.
    SetModifiedFlag();
  }
  void OnNameChanged() { ++name_changes_; }
  LONG GetFixed() { return 42; }
  LONG Fail() {
    // The error decides the outcome: the caller gets E_NOTIMPL with this description, and the 0
    // returned below doesn't count.
    SetDispatchError(E_NOTIMPL, "later");
    return 0;
  }
  BOOL Ping() {
    VARIANT args[2];
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    args[0].vt = VT_I4;
    args[0].lVal = 7;
    args[1].vt = VT_BSTR;
    args[1].bstrVal = com::BstrFromUtf8("hi");
    FireEvent(kPingEvent, args);
    // Only the string owns memory; the integer argument needs no clearing.
    VariantClear(&args[1]);
    return TRUE;
  }
};

// The caller owns the string inside and has to release it with VariantClear.
VARIANT Text(const char* text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = com::BstrFromUtf8(text);
  return v;
}

// Passes each value as a string whatever the property's type, so the control has to convert it.
HRESULT Put(IDispatch* dispatch, DISPID id, const char* value, UINT* arg_error = nullptr) {
  VARIANT argument = Text(value);
  // Automation expects the new value of a property put to be a named argument with this id.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{&argument, &named, 1, 1};
  HRESULT hr =
      dispatch->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, arg_error);
  VariantClear(&argument);
  return hr;
}

std::string GetText(IDispatch* dispatch, DISPID id) {
  VARIANT value;
  VariantInit(&value);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  HRESULT hr =
      dispatch->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr);
  if (FAILED(hr)) return "error";
  // Converted in place, so that numbers and strings can be compared with the same kind of expected
  // text.
  VariantChangeType(&value, &value, 0, VT_BSTR);
  std::string text = com::Utf8FromBstr(value.bstrVal);
  VariantClear(&value);
  return text;
}

TEST(AfxDispatch, WritesAreConvertedOrRefusedByThePropertysType) {
  struct WriteCase {
    DISPID id;
    const char* value;
    HRESULT expected;
    const char* read_back;
  };
  const WriteCase cases[] = {
      {1, "17", S_OK, "17"},
      {1, "12.5", S_OK, "12"},  // rounded half to even
      {1, "abc", DISP_E_TYPEMISMATCH, "0"},
      {3, "40000", DISP_E_OVERFLOW, "0"},
      {3, "-2", S_OK, "-2"},
      {4, "1", CTL_E_SETNOTSUPPORTED, "42"},
      {2, "caf\xc3\xa9", S_OK, "caf\xc3\xa9"},
  };
  for (const WriteCase& c : cases) {
    // A new control for each row: after a refused write the property must still read as
    // constructed, hence the "0" for Count and Small.
    auto* control = new SampleControl();
    // 99 is a marker. A failed conversion must replace it with 0, the index of the only argument,
    // while success and a refused read-only write leave it alone.
    UINT arg_error = 99;
    EXPECT_EQ(Put(control, c.id, c.value, &arg_error), c.expected) << c.value;
    EXPECT_EQ(GetText(control, c.id), c.read_back) << c.value;
    EXPECT_EQ(arg_error,
              c.expected == DISP_E_TYPEMISMATCH || c.expected == DISP_E_OVERFLOW ? 0u : 99u)
        << c.value;
    control->Release();
  }
}

TEST(AfxDispatch, NamesCallsAndArgumentCountsAreChecked) {
  auto* control = new SampleControl();
  // The table has "Count", so finding it under this spelling shows that the lookup ignores case.
  std::u16string name = u"cOuNt";
  LPOLESTR names[1] = {name.data()};
  DISPID id = 0;
  EXPECT_EQ(control->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
  EXPECT_EQ(id, 1);
  std::u16string unknown = u"Nope";
  names[0] = unknown.data();
  EXPECT_EQ(control->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
  // `id` still held 1 from the lookup before, so this proves that a failed one overwrites it.
  EXPECT_EQ(id, DISPID_UNKNOWN);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(
      control->Invoke(99, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
      DISP_E_MEMBERNOTFOUND);
  VARIANT argument = Text("1");
  DISPPARAMS one{&argument, nullptr, 1, 0};
  EXPECT_EQ(control->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, &one, &result, nullptr, nullptr),
            DISP_E_BADPARAMCOUNT);
  // Fail takes no arguments. The count error has to win over the E_NOTIMPL that the method itself
  // reports.
  EXPECT_EQ(control->Invoke(10, IID_NULL, 0, DISPATCH_METHOD, &one, &result, nullptr, nullptr),
            DISP_E_BADPARAMCOUNT);
  VariantClear(&argument);
  // A handler's reported failure is the call's result, with its description.
  EXCEPINFO exception{};
  EXPECT_EQ(control->Invoke(10, IID_NULL, 0, DISPATCH_METHOD, &none, &result, &exception, nullptr),
            E_NOTIMPL);
  EXPECT_EQ(com::Utf8FromBstr(exception.bstrDescription), "later");
  SysFreeString(exception.bstrDescription);
  // The next call starts clean.
  EXPECT_EQ(Put(control, 1, "3"), S_OK);
  EXPECT_EQ(Put(control, 2, "x"), S_OK);
  // Only the write to Name has a change handler; the write to Count just before doesn't add to it.
  EXPECT_EQ(control->name_changes_, 1);
  EXPECT_TRUE(control->IsModified());
  control->Release();
}

// Writes down each event as text. It lives on the test's stack, so Release only counts and never
// deletes, and the tests read `references` to see who still holds it.
class RecordingSink : public IDispatch {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
      *object = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references; }
  ULONG Release() override { return --references; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                 UINT*) override {
    std::string seen = std::to_string(member) + (flags == DISPATCH_METHOD ? ":" : "?");
    // Automation passes arguments last first, so walking back from the end restores the declared
    // order. Counting down to 1 and indexing with i - 1 also copes with zero arguments, as `i` is
    // unsigned.
    for (UINT i = params->cArgs; i > 0; --i) {
      VARIANT text;
      VariantInit(&text);
      VariantChangeType(&text, &params->rgvarg[i - 1], 0, VT_BSTR);
      seen += " " + com::Utf8FromBstr(text.bstrVal);
      VariantClear(&text);
    }
    calls.push_back(seen);
    // Detaches in the middle of the event, after recording it, to test that the list of sinks may
    // change while the control is going through it.
    if (detach_on_call != nullptr) detach_on_call->Unadvise(cookie);
    return S_OK;
  }
  ULONG references = 1;
  std::vector<std::string> calls;
  IConnectionPoint* detach_on_call = nullptr;
  DWORD cookie = 0;
};

TEST(AfxEvents, SinksGetArgumentsInOrderAndMayDetachWhileHandling) {
  auto* control = new SampleControl();
  IConnectionPoint* point = nullptr;
  // The control's own dispatch interface is no event source; only the events interface has a
  // connection point.
  EXPECT_EQ(control->FindConnectionPoint(kSampleIid, &point), CONNECT_E_NOCONNECTION);
  ASSERT_EQ(control->FindConnectionPoint(kSampleEventsIid, &point), S_OK);
  RecordingSink first;
  RecordingSink second;
  ASSERT_EQ(point->Advise(&first, &first.cookie), S_OK);
  ASSERT_EQ(point->Advise(&second, &second.cookie), S_OK);
  first.detach_on_call = point;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(control->Invoke(11, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr),
            S_OK);
  ASSERT_EQ(control->Invoke(11, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(first.calls, std::vector<std::string>({"7: 7 hi"}));
  // The second sink misses nothing, although the one attached before it left during the first
  // event.
  EXPECT_EQ(second.calls, std::vector<std::string>({"7: 7 hi", "7: 7 hi"}));
  EXPECT_EQ(first.references, 1u);  // the control let go of the detached sink
  point->Release();
  control->Release();
  EXPECT_EQ(second.references, 1u);  // and of the other one when it went away
}

TEST(AfxPersistence, LoadSaveAndResetThroughAPropertyBag) {
  auto* control = new SampleControl();
  com::MemoryPropertyBag* bag = com::MemoryPropertyBag::Create();
  bag->WriteText("Count", "9");
  bag->WriteText("On", "false");
  bag->WriteText("Small", "not a number");  // unusable: the default is taken
  // The bag has no "Name", so this load covers a present, a missing and an unusable value at once.
  ASSERT_EQ(control->Load(bag, nullptr), S_OK);
  bag->Release();
  EXPECT_EQ(control->count_, 9);
  EXPECT_EQ(control->name_, "none");
  EXPECT_EQ(control->on_, FALSE);
  EXPECT_EQ(control->small_, -2);
  EXPECT_FALSE(control->IsModified());

  EXPECT_EQ(Put(control, 1, "11"), S_OK);
  EXPECT_TRUE(control->IsModified());
  com::MemoryPropertyBag* saved = com::MemoryPropertyBag::Create();
  // The first TRUE asks the control to clear its modified state, which the next check confirms;
  // the second asks for all properties, not just the changed ones.
  ASSERT_EQ(control->Save(saved, TRUE, TRUE), S_OK);
  EXPECT_FALSE(control->IsModified());
  std::vector<std::string> names;
  for (const auto& [name, value] : saved->values()) names.push_back(name);
  EXPECT_EQ(names, std::vector<std::string>({"_Version", "Count", "Name", "On", "Small"}));
  EXPECT_EQ(saved->values()[0].second.lVal, 0x10000);
  EXPECT_EQ(saved->values()[1].second.lVal, 11);
  saved->Release();

  // Must replace values that are no longer the defaults: Count is 11 and On is FALSE at this
  // point.
  ASSERT_EQ(control->InitNew(), S_OK);
  EXPECT_EQ(control->count_, 5);
  EXPECT_EQ(control->on_, TRUE);
  control->Release();
}

// Uses the very tables the control dispatches from, so the type information can't drift away from
// what Invoke accepts.
std::vector<AFX_TYPE_DESC> DescribeSample() {
  return {AfxDescribeDispatchMap(SampleControl::Map(), kSampleIid, "_DSample", "Sample"),
          AfxDescribeEventMap(SampleControl::Events(), kSampleEventsIid, "_DSampleEvents", "")};
}
COleTypeLibrary g_sample_library(kSampleLibid, 1, 0, "SampleLib", "Sample library", "s.hlp",
                                 &DescribeSample);

TEST(AfxTypeInfo, DescribesTheTableWithoutItsHiddenMembers) {
  ITypeInfo* info = nullptr;
  ASSERT_EQ(g_sample_library.GetTypeInfoOfGuid(kSampleIid, &info), S_OK);
  TYPEATTR attributes{};
  ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
  std::vector<std::string> members;
  for (UINT i = 0; i < attributes.cFuncs; ++i) {
    MEMBERDESC desc{};
    ASSERT_EQ(info->GetMemberDesc(i, &desc), S_OK);
    BSTR name = nullptr;
    ASSERT_EQ(info->GetDocumentation(desc.memid, &name, nullptr, nullptr, nullptr), S_OK);
    members.push_back(com::Utf8FromBstr(name) + (desc.readOnly ? " ro" : "") +
                      (desc.invkind == INVOKE_FUNC ? "()" : ""));
    SysFreeString(name);
  }
  EXPECT_EQ(members, std::vector<std::string>({"Count", "Name", "Fixed ro", "Fail()", "Ping()"}));
  // The index is one past the end and the pointer is null; the null pointer is what gets reported.
  EXPECT_EQ(info->GetMemberDesc(attributes.cFuncs, nullptr), E_POINTER);
  ITypeInfo* events = nullptr;
  ASSERT_EQ(g_sample_library.GetTypeInfoOfGuid(kSampleEventsIid, &events), S_OK);
  // Room for the event's own name followed by its two parameters, which puts "text" at index 2.
  BSTR names[3] = {};
  UINT count = 0;
  ASSERT_EQ(events->GetNames(kPingEvent, names, 3, &count), S_OK);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(com::Utf8FromBstr(names[2]), "text");
  for (BSTR n : names) SysFreeString(n);
}

class SampleFactory final : public COleObjectFactoryEx {
 public:
  SampleFactory()
      : COleObjectFactoryEx(
            kSampleClsid,
            []() -> IUnknown* { return static_cast<IDispatch*>(new SampleControl()); }, FALSE,
            "Sample.Control.1") {}
  // Records the request instead of writing to a registry, so the module test can check what was
  // asked and in which order.
  BOOL UpdateRegistry(BOOL register_class) override {
    registry_calls.push_back(register_class);
    return TRUE;
  }
  std::vector<BOOL> registry_calls;
};
// The module test never passes this object on: AfxDllGetClassObject has to find it by its class
// id.
SampleFactory g_sample_factory;

TEST(AfxModule, ObjectsAndLocksKeepTheModuleLoaded) {
  SampleControl outer;  // made outside the module's scope: not counted in it
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  IClassFactory* factory = nullptr;
  EXPECT_EQ(AfxDllGetClassObject(kSampleIid, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            CLASS_E_CLASSNOTAVAILABLE);
  ASSERT_EQ(
      AfxDllGetClassObject(kSampleClsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
      S_OK);
  // The test holds a factory here, and that alone must not keep the module loaded; a live object
  // or a server lock does.
  EXPECT_EQ(AfxDllCanUnloadNow(), S_OK);
  IDispatch* object = nullptr;
  // A non-null outer object asks for aggregation, which the factory has to refuse.
  EXPECT_EQ(factory->CreateInstance(static_cast<IDispatch*>(&outer), IID_IDispatch,
                                    reinterpret_cast<void**>(&object)),
            CLASS_E_NOAGGREGATION);
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&object)),
            S_OK);
  EXPECT_EQ(AfxDllCanUnloadNow(), S_FALSE);
  object->Release();
  EXPECT_EQ(AfxDllCanUnloadNow(), S_OK);
  factory->LockServer(TRUE);
  EXPECT_EQ(AfxDllCanUnloadNow(), S_FALSE);
  factory->LockServer(FALSE);
  EXPECT_EQ(AfxDllCanUnloadNow(), S_OK);
  factory->Release();

  EXPECT_TRUE(COleObjectFactoryEx::UpdateRegistryAll(TRUE));
  EXPECT_TRUE(COleObjectFactoryEx::UpdateRegistryAll(FALSE));
  EXPECT_EQ(g_sample_factory.registry_calls, std::vector<BOOL>({TRUE, FALSE}));
}

// A worker thread with its own queue: InitInstance has run when CreateThread returns, its
// messages arrive in order until it quits, and the bounded join tells a running thread from
// an ended one.
class Counter : public CWinThread {
 public:
  std::atomic<bool> initialised{false};
  std::vector<WPARAM> seen;  // the thread's own until it is joined
  // While true it keeps the worker inside its current message, which lets a test see the bounded
  // join time out without depending on the machine's speed.
  std::atomic<bool> hold{false};

 protected:
  BOOL InitInstance() override {
    initialised = true;
    return TRUE;
  }
  BOOL OnThreadMessage(const MSG& message) override {
    if (message.message != WM_USER + 1) return FALSE;
    seen.push_back(message.wParam);
    while (hold) std::this_thread::yield();
    // Zero is the stop value: the thread leaves its message loop after this message, so it has to
    // be posted last.
    if (message.wParam == 0) PostQuitMessage(0);
    return TRUE;
  }
};

TEST(WinThread, RunsItsMessagesInOrderAndJoinsWithABound) {
  Counter thread;
  EXPECT_EQ(thread.Join(0), TRUE);  // never started
  ASSERT_TRUE(thread.CreateThread());
  EXPECT_TRUE(thread.initialised);
  EXPECT_FALSE(thread.CreateThread());
  // Set before anything is posted; otherwise the worker could reach the final 0 and end before the
  // short join below.
  thread.hold = true;
  for (WPARAM value : {3, 2, 1, 0}) EXPECT_TRUE(thread.PostThreadMessage(WM_USER + 1, value, 0));
  EXPECT_FALSE(thread.Join(50));  // held in its first message
  thread.hold = false;
  EXPECT_TRUE(thread.Join(10000));
  // `seen` has no lock, so it is read only after the join has shown that the worker is finished.
  EXPECT_EQ(thread.seen, (std::vector<WPARAM>{3, 2, 1, 0}));
  EXPECT_FALSE(thread.PostThreadMessage(WM_USER + 1, 9, 0));  // ended
}

// The test hook fails the chosen start only: that thread never runs, the next starts do.
TEST(WinThread, TestHookFailsTheChosenStartOnly) {
  // Counts the starts that follow: `first` is number 1 and `second` number 2, and `third` shows
  // that the hook is used up.
  WinThreadTestFailStart(2);
  Counter first;
  Counter second;
  Counter third;
  ASSERT_TRUE(first.CreateThread());
  EXPECT_FALSE(second.CreateThread());
  EXPECT_FALSE(second.initialised);
  EXPECT_FALSE(second.PostThreadMessage(WM_USER + 1, 0, 0));
  // With no thread behind it the join succeeds at once, even with a bound of zero.
  EXPECT_TRUE(second.Join(0));
  ASSERT_TRUE(third.CreateThread());
  for (Counter* running : {&first, &third}) {
    // Zero makes each worker quit by itself, and since `hold` is false here the join needn't wait
    // for a release.
    EXPECT_TRUE(running->PostThreadMessage(WM_USER + 1, 0, 0));
    EXPECT_TRUE(running->Join(10000));
  }
}

}  // namespace
