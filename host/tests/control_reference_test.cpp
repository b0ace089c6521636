// docs/controls.md held against the three built control libraries as a container sees them.
// Each control's type library is read through the control's own type information, as the
// container learns the event names: every property, method and event it describes is in the
// document with the same type, read-only mark and arguments, and every member the document
// names is in it. The properties the document lists as reachable by name only answer by name
// and are not in the type library. And a new control answers the defaults the document gives,
// and loads from a page's parameters exactly the properties it marks "yes".

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/tests/control_libraries.h"
#include "platform/com/bstr.h"
#include "platform/com/creation.h"
#include "platform/com/dispatch.h"
#include "platform/com/persist.h"
#include "platform/com/variant.h"
#include "platform/tests/registry_sandbox.h"

namespace {

// The path is joined from adjacent string literals, so the build must define PROJECT_SOURCE_DIR as
// a quoted string.
constexpr const char* kDocument = PROJECT_SOURCE_DIR "/docs/controls.md";

// ---------------------------------------------------------------------------------------
// The document

enum class TableKind { kNone, kProperty, kPropertyByName, kMethod, kEvent };

// One row of a member table for one expanded name. Types and arguments are already turned into
// VARTYPEs for comparison with the type library, while the default and page cells stay as text
// because the tests interpret them later.
struct DocMember {
  std::string name;
  // An event row has no result cell, so this stays VT_EMPTY, and CompareMembers then expects
  // VT_EMPTY from the type library as well.
  VARTYPE type = VT_EMPTY;  // a property's type or a method's result
  bool read_only = false;
  std::vector<std::pair<std::string, VARTYPE>> arguments;
  std::string default_cell;
  std::string page_cell;
  // Counted from 1. Names expanded from the same row share it, so a failure on any of them points
  // at that row.
  int line = 0;
};

// An empty progid marks a section that describes no control. ReadDocument uses such entries while
// reading and drops them before it returns.
struct DocControl {
  std::string progid;
  std::vector<DocMember> properties;
  std::vector<DocMember> properties_by_name;
  std::vector<DocMember> methods;
  std::vector<DocMember> events;
};

struct TypeWord {
  const char* word;
  VARTYPE vt;
};
// Read in both directions, by word and by VARTYPE, with the first match winning, so a word or a
// type should appear once. A type missing here makes a document row that uses it unreadable.
constexpr TypeWord kTypeWords[] = {
    {"none", VT_EMPTY},        {"text", VT_BSTR},         {"Boolean", VT_BOOL},
    {"16-bit integer", VT_I2}, {"32-bit integer", VT_I4}, {"double", VT_R8},
};

std::string TypeName(VARTYPE vt) {
  for (const TypeWord& word : kTypeWords) {
    if (word.vt == vt) return word.word;
  }
  // A type without a word still gets a distinct text, so two different unknown types do not
  // compare equal. VT_R4, for example, gives "VARTYPE 4".
  return "VARTYPE " + std::to_string(vt);
}

// Leaves *vt untouched when the word is unknown. The match is exact, including case.
bool TypeFromWord(const std::string& word, VARTYPE* vt) {
  for (const TypeWord& entry : kTypeWords) {
    if (word == entry.word) {
      *vt = entry.vt;
      return true;
    }
  }
  return false;
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  // Text of spaces alone must return here, because substr with npos as its start would throw.
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  // The leading bar is dropped, so the line must not be empty. A bar that ends the line adds no
  // empty cell, since getline finds nothing after it: "| a | b |" gives "a" and "b".
  std::stringstream row(line.substr(1));
  std::string cell;
  while (std::getline(row, cell, '|')) cells.push_back(Trim(cell));
  return cells;
}

// The text inside one pair of backticks that makes up the whole cell, or "".
std::string Quoted(const std::string& cell) {
  // The length check rejects a lone backtick, which would otherwise count as both the opening and
  // the closing one.
  if (cell.size() < 2 || cell.front() != '`' || cell.back() != '`') return "";
  const std::string inner = cell.substr(1, cell.size() - 2);
  // A further backtick inside means the cell holds several quoted parts, such as "`a` or `b`", and
  // is not one literal. A default of empty text is written with its double quotes inside the
  // backticks, so it still comes back as two characters and not as "".
  return inner.find('`') == std::string::npos ? inner : "";
}

// `Motion_M[0-9]_X` stands for ten names, `ROI[1-2]_X` for two.
std::vector<std::string> ExpandName(const std::string& name) {
  static const std::regex kRange(R"(\[(\d)-(\d)\])");
  std::smatch range;
  // Ends the recursion: a name without a range stands for itself.
  if (!std::regex_search(name, range, kRange)) return {name};
  std::vector<std::string> names;
  for (char digit = range.str(1)[0]; digit <= range.str(2)[0]; ++digit) {
    // The rest of the name is expanded for each digit, so several ranges multiply: `A[0-1]_[1-2]`
    // gives A0_1, A0_2, A1_1 and A1_2. A range whose first digit is the larger gives no names.
    for (const std::string& rest : ExpandName(range.suffix().str())) {
      names.push_back(range.prefix().str() + digit + rest);
    }
  }
  return names;
}

// "none", or "`flags` (32-bit integer), `x` (32-bit integer)".
bool ParseArguments(const std::string& cell,
                    std::vector<std::pair<std::string, VARTYPE>>* arguments) {
  // The one case in which success leaves the list empty; a cell with no readable argument fails at
  // the end instead.
  if (cell == "none") return true;
  static const std::regex kArgument(R"(`(\w+)` \(([^)]+)\))");
  std::string rebuilt;
  for (auto it = std::sregex_iterator(cell.begin(), cell.end(), kArgument);
       it != std::sregex_iterator(); ++it) {
    VARTYPE vt = VT_EMPTY;
    // Arguments parsed before the unknown type stay in the list, so the caller has to discard the
    // member on failure, as ReadDocument does.
    if (!TypeFromWord((*it)[2].str(), &vt)) return false;
    arguments->emplace_back((*it)[1].str(), vt);
    // The regex iterator silently skips text it cannot match. Joining the matches again with ", "
    // and comparing the result with the cell exposes what was skipped: "`x` (text) `y` (text)"
    // lacks the comma, rebuilds differently and is refused.
    rebuilt += (rebuilt.empty() ? "" : ", ") + it->str();
  }
  return !arguments->empty() && rebuilt == cell;
}

// The header's first cell must match exactly. Any other header gives kNone, and the rows of that
// table are then skipped without a failure.
TableKind KindOfHeader(const std::string& first_cell) {
  if (first_cell == "property") return TableKind::kProperty;
  if (first_cell == "property by name only") return TableKind::kPropertyByName;
  if (first_cell == "method") return TableKind::kMethod;
  if (first_cell == "event") return TableKind::kEvent;
  return TableKind::kNone;
}

// Reads the document's tables; a row it cannot read is a failure of the test.
std::vector<DocControl> ReadDocument() {
  std::ifstream file(kDocument);
  EXPECT_TRUE(file.good()) << "cannot read " << kDocument;
  std::vector<DocControl> controls;
  // Captures a ProgID with its version number, in backticks and parentheses, from a heading such
  // as "## Name (`A.B.1`)".
  static const std::regex kProgId(R"(^## .*\(`([\w]+\.[\w]+\.\d+)`\))");
  TableKind kind = TableKind::kNone;
  bool in_table = false;
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    const std::string where = "docs/controls.md:" + std::to_string(number) + ": ";
    std::smatch heading;
    // Tests for a prefix: a "### " heading does not match, so subsections stay within the control
    // above them.
    if (line.rfind("## ", 0) == 0) {
      if (std::regex_search(line, heading, kProgId)) {
        controls.emplace_back();
        controls.back().progid = heading.str(1);
      } else {
        controls.emplace_back();  // a section of no control: its tables are not read
      }
    }
    // Any line that does not begin with a bar ends the table, so the next line that does is taken
    // as a new header.
    if (line.empty() || line[0] != '|') {
      in_table = false;
      continue;
    }
    const std::vector<std::string> cells = Cells(line);
    if (!in_table) {
      in_table = true;
      // The kind chosen from the header holds for the rows below it until the table ends.
      kind = KindOfHeader(cells.empty() ? "" : cells[0]);
      continue;
    }
    // Skips tables of other kinds and the separator row, whose first cell begins with three
    // hyphens.
    if (kind == TableKind::kNone || cells.empty() || cells[0].rfind("---", 0) == 0) continue;
    // Tables of kind kNone have already been skipped, so only member tables get here. The empty
    // progid catches one placed under a heading that names no control.
    if (controls.empty() || controls.back().progid.empty()) {
      ADD_FAILURE() << where << "a member table outside a control's section";
      continue;
    }
    // Events have name, arguments and one more cell; methods add a result; properties have name,
    // type, default, page parameter and one more. The last cell is counted but not read.
    const size_t wanted = kind == TableKind::kEvent ? 3 : kind == TableKind::kMethod ? 4 : 5;
    const std::string name = Quoted(cells[0]);
    if (cells.size() != wanted || name.empty()) {
      ADD_FAILURE() << where << "a row of " << wanted << " cells with a `name` first: " << line;
      continue;
    }
    DocMember member;
    member.line = number;
    bool readable = true;
    if (kind == TableKind::kProperty || kind == TableKind::kPropertyByName) {
      std::string type = cells[1];
      const std::string kReadOnly = ", read-only";
      // The length is compared first so that the subtraction cannot wrap round and some type text
      // remains. "text, read-only" becomes the type "text" with read_only set.
      if (type.size() > kReadOnly.size() &&
          type.compare(type.size() - kReadOnly.size(), kReadOnly.size(), kReadOnly) == 0) {
        member.read_only = true;
        type.resize(type.size() - kReadOnly.size());
      }
      // "none" is a valid word for a method's result but not for a property, so VT_EMPTY is
      // refused here.
      readable = TypeFromWord(type, &member.type) && member.type != VT_EMPTY;
      member.default_cell = cells[2];
      member.page_cell = cells[3];
    } else if (kind == TableKind::kMethod) {
      readable =
          ParseArguments(cells[1], &member.arguments) && TypeFromWord(cells[2], &member.type);
    } else {
      readable = ParseArguments(cells[1], &member.arguments);
    }
    if (!readable) {
      ADD_FAILURE() << where << "unreadable type or arguments: " << line;
      continue;
    }
    DocControl& control = controls.back();
    std::vector<DocMember>& table = kind == TableKind::kProperty ? control.properties
                                    : kind == TableKind::kPropertyByName
                                        ? control.properties_by_name
                                    : kind == TableKind::kMethod ? control.methods
                                                                 : control.events;
    // The expanded names get copies of the same row, differing only in the name.
    for (const std::string& expanded : ExpandName(name)) {
      member.name = expanded;
      table.push_back(member);
    }
  }
  // These entries were needed until now: without them, a member table under a heading of no
  // control would have been added to the control before it.
  std::erase_if(controls, [](const DocControl& control) { return control.progid.empty(); });
  return controls;
}

// ---------------------------------------------------------------------------------------
// The controls

IDispatch* CreateControl(const std::string& progid) {
  // Returns null if either the ProgID lookup or the creation fails. Otherwise the caller holds a
  // reference and must release it.
  CLSID clsid = GUID_NULL;
  IDispatch* control = nullptr;
  if (FAILED(com::ClsidFromProgId(progid, &clsid)) ||
      FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                              reinterpret_cast<void**>(&control)))) {
    return nullptr;
  }
  return control;
}

// One function of a type information. INVOKE_PROPERTYGET marks a property; CompareMembers treats
// the other kinds as methods or events.
struct LibraryMember {
  std::string name;
  INVOKEKIND kind = INVOKE_FUNC;
  VARTYPE type = VT_EMPTY;
  bool read_only = false;
  std::vector<std::pair<std::string, VARTYPE>> parameters;  // a method's are unnamed
};

// Copies the described functions into a map keyed by name, so the result stays usable after the
// type information is released.
std::map<std::string, LibraryMember> Members(ITypeInfo* info) {
  std::map<std::string, LibraryMember> members;
  TYPEATTR attributes{};
  EXPECT_EQ(info->GetTypeAttr(&attributes), S_OK);
  for (UINT i = 0; i < attributes.cFuncs; ++i) {
    MEMBERDESC desc{};
    EXPECT_EQ(info->GetMemberDesc(i, &desc), S_OK);
    // One slot for the member's own name, which comes first, and one for each parameter that can
    // be described.
    BSTR names[kMaxDescribedParams + 1] = {};
    UINT count = 0;
    EXPECT_EQ(info->GetNames(desc.memid, names, kMaxDescribedParams + 1, &count), S_OK);
    LibraryMember member;
    member.kind = desc.invkind;
    member.type = desc.vtResult;
    member.read_only = desc.readOnly != FALSE;
    for (UINT n = 0; n < count; ++n) {
      const std::string text = com::Utf8FromBstr(names[n]);
      // The returned names belong to the caller, so each is freed once its text is copied.
      SysFreeString(names[n]);
      if (n == 0) {
        member.name = text;
      } else if (n - 1 < desc.cParams) {
        member.parameters.emplace_back(text, desc.params[n - 1]);
      }
    }
    // Parameters for which no name was returned are added with an empty one, so the list still has
    // cParams entries. With two parameters and only the member's name returned, the loop starts at
    // 0 and adds both.
    for (UINT n = static_cast<UINT>(member.parameters.size()); n < desc.cParams; ++n) {
      member.parameters.emplace_back("", desc.params[n]);
    }
    // A name that occurs twice keeps its last description.
    members[member.name] = member;
  }
  return members;
}

// The control's dispatch interface and event interface as its type information gives them.
struct TypeLibraryView {
  std::map<std::string, LibraryMember> dispatch;
  std::map<std::string, LibraryMember> events;
};

TypeLibraryView ReadTypeLibrary(IDispatch* control) {
  TypeLibraryView view;
  ITypeInfo* info = nullptr;
  // The checks here are EXPECT and not ASSERT, because a fatal assertion can be used only in a
  // function returning void. The null tests that follow therefore guard the later steps.
  EXPECT_EQ(control->GetTypeInfo(0, 0, &info), S_OK);
  // With an empty view, CompareMembers reports the documented members as absent from the type
  // library.
  if (info == nullptr) return view;
  view.dispatch = Members(info);
  IProvideClassInfo2* class_info = nullptr;
  GUID events_iid = GUID_NULL;
  EXPECT_EQ(control->QueryInterface(IID_IProvideClassInfo2, reinterpret_cast<void**>(&class_info)),
            S_OK);
  if (class_info != nullptr) {
    // The GUID of the control's default event interface is the key with which the event interface
    // is looked up in the type library below.
    EXPECT_EQ(class_info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events_iid), S_OK);
    class_info->Release();
  }
  ITypeLib* library = nullptr;
  ITypeInfo* events = nullptr;
  EXPECT_EQ(info->GetContainingTypeLib(&library, nullptr), S_OK);
  if (library != nullptr) {
    EXPECT_EQ(library->GetTypeInfoOfGuid(events_iid, &events), S_OK);
    if (events != nullptr) {
      view.events = Members(events);
      events->Release();
    }
    library->Release();
  }
  info->Release();
  return view;
}

// Renders a signature as text so that one comparison covers count, order and types, and a failure
// shows both sides. With names it reads "(flags 32-bit integer, x 32-bit integer)"; an empty list
// gives "()".
std::string Arguments(const std::vector<std::pair<std::string, VARTYPE>>& arguments,
                      bool with_names) {
  std::string text;
  for (const auto& [name, vt] : arguments) {
    text += (text.empty() ? "" : ", ") + (with_names ? name + " " : "") + TypeName(vt);
  }
  return "(" + text + ")";
}

// Compares one kind of member both ways, then the types of the members in both.
void CompareMembers(const std::string& what, const std::vector<DocMember>& documented,
                    const std::map<std::string, LibraryMember>& library, bool property,
                    bool named_parameters) {
  std::set<std::string> seen;
  for (const DocMember& doc : documented) {
    SCOPED_TRACE("docs/controls.md:" + std::to_string(doc.line));
    EXPECT_TRUE(seen.insert(doc.name).second) << what << " " << doc.name << " is listed twice";
    auto found = library.find(doc.name);
    // Properties and methods share the dispatch map, so a name found with the wrong kind counts as
    // not found.
    const bool is_property = found != library.end() && found->second.kind == INVOKE_PROPERTYGET;
    if (found == library.end() || is_property != property) {
      ADD_FAILURE() << what << " " << doc.name << " is documented but not in the type library";
      continue;
    }
    const LibraryMember& member = found->second;
    EXPECT_EQ(TypeName(doc.type), TypeName(member.type)) << what << " " << doc.name;
    if (property) {
      EXPECT_EQ(doc.read_only, member.read_only) << what << " " << doc.name << " read-only";
      continue;
    }
    // A method's parameters are unnamed in the type library: only their types are compared.
    EXPECT_EQ(Arguments(doc.arguments, named_parameters),
              Arguments(member.parameters, named_parameters))
        << what << " " << doc.name << " arguments";
  }
  for (const auto& [name, member] : library) {
    // Members of the other kind are passed over here, or a method would be reported as missing
    // from the property tables.
    if ((member.kind == INVOKE_PROPERTYGET) != property) continue;
    EXPECT_TRUE(seen.count(name) != 0)
        << what << " " << name << " is in the type library but not in docs/controls.md";
  }
}

HRESULT Get(IDispatch* control, const std::string& name, VARIANT* value) {
  // Initialised before the call, so the caller can clear the value even when the get fails.
  VariantInit(value);
  return host_test::InvokeByName(control, name, DISPATCH_PROPERTYGET, value);
}

// A value as the document writes a default: 80, true, "admin".
std::string Shown(const VARIANT& value) {
  // Text is shown in double quotes, so the text "80" and the number 80 differ. A type without a
  // case, such as double, shows only its number, "VARTYPE 5".
  switch (value.vt) {
    case VT_BOOL:
      return value.boolVal != VARIANT_FALSE ? "true" : "false";
    case VT_I2:
      return std::to_string(value.iVal);
    case VT_I4:
      return std::to_string(value.lVal);
    case VT_BSTR:
      return "\"" + com::Utf8FromBstr(value.bstrVal) + "\"";
    default:
      return "VARTYPE " + std::to_string(value.vt);
  }
}

std::string Answer(IDispatch* control, const std::string& name) {
  VARIANT value;
  const HRESULT hr = Get(control, name, &value);
  // The text is built before the VARIANT is cleared, because clearing frees its string. "get
  // failed" has no quotes, so it cannot be confused with a text value.
  const std::string shown = SUCCEEDED(hr) ? Shown(value) : "get failed";
  VariantClear(&value);
  return shown;
}

// Plays the part of a page: the parameters go into a property bag as text and the control loads
// itself from it. An empty list still calls Load, with an empty bag.
HRESULT LoadParameters(IDispatch* control,
                       const std::vector<std::pair<std::string, std::string>>& parameters) {
  IPersistPropertyBag* persist = nullptr;
  HRESULT hr = control->QueryInterface(IID_IPersistPropertyBag, reinterpret_cast<void**>(&persist));
  if (FAILED(hr)) return hr;
  com::MemoryPropertyBag* bag = com::MemoryPropertyBag::Create();
  for (const auto& [name, value] : parameters) {
    // The first failed write stops the remaining writes and the Load, while both references are
    // still released below.
    if (SUCCEEDED(hr)) hr = bag->WriteText(name, value);
  }
  if (SUCCEEDED(hr)) hr = persist->Load(bag, nullptr);
  bag->Release();
  persist->Release();
  return hr;
}

// A page parameter that differs from the default, and how `get` then shows it; false when
// the document gives no default to differ from.
bool OtherValue(const DocMember& property, std::string* parameter, std::string* shown) {
  const std::string literal = Quoted(property.default_cell);
  // Text needs no documented default, as the test value is the same for all text properties.
  if (property.type == VT_BSTR) {
    *parameter = "doc-check";
    *shown = "\"doc-check\"";
    return true;
  }
  if (literal.empty()) return false;
  // Booleans are passed as "0" or "1" but shown as words: a default of true gives the parameter
  // "0" and the answer "false". Numbers look the same both ways: a default of 80 gives "0", and 0
  // gives "1".
  if (property.type == VT_BOOL) {
    *parameter = literal == "true" ? "0" : "1";
    *shown = literal == "true" ? "false" : "true";
  } else {
    *parameter = literal == "0" ? "1" : "0";
    *shown = *parameter;
  }
  return true;
}

// The sandbox is a member, so it exists before SetUp registers the libraries and is destroyed only
// after TearDown.
class ControlReference : public ::testing::Test {
 protected:
  void SetUp() override {
    host_test::RegisterAll();
    document_ = ReadDocument();
    // The tests loop over the sections found, so without this check a document with none would
    // pass with nothing compared.
    ASSERT_EQ(document_.size(), std::size(host_test::kControlLibraries))
        << "one section per control library";
  }
  // Runs after the test body has released its controls, so that libraries no longer in use can be
  // unloaded.
  void TearDown() override { CoFreeUnusedLibraries(); }

  RegistrySandbox sandbox_;
  std::vector<DocControl> document_;
};

TEST_F(ControlReference, NamesEveryMemberOfEachTypeLibraryWithItsTypes) {
  for (const DocControl& doc : document_) {
    SCOPED_TRACE(doc.progid);
    IDispatch* control = CreateControl(doc.progid);
    ASSERT_NE(control, nullptr) << "no control " << doc.progid;
    const TypeLibraryView library = ReadTypeLibrary(control);
    // Properties and methods are both checked against the dispatch interface, separated by the
    // first flag. The second flag is set for events alone, whose argument names are compared too.
    CompareMembers("property", doc.properties, library.dispatch, true, false);
    CompareMembers("method", doc.methods, library.dispatch, false, false);
    CompareMembers("event", doc.events, library.events, false, true);
    for (const DocMember& property : doc.properties_by_name) {
      SCOPED_TRACE("docs/controls.md:" + std::to_string(property.line));
      EXPECT_EQ(library.dispatch.count(property.name), 0u)
          << property.name << " is in the type library";
      VARIANT value;
      const HRESULT hr = Get(control, property.name, &value);
      EXPECT_EQ(hr, S_OK) << property.name << " does not answer by name";
      if (SUCCEEDED(hr)) {
        EXPECT_EQ(TypeName(value.vt), TypeName(property.type)) << property.name;
      }
      VariantClear(&value);
    }
    control->Release();
  }
}

TEST_F(ControlReference, DefaultsAndPageParametersAreWhatANewControlAnswers) {
  for (const DocControl& doc : document_) {
    SCOPED_TRACE(doc.progid);
    // Properties reachable by name only have default and page cells as well, so both lists go
    // through the same checks.
    std::vector<DocMember> properties = doc.properties;
    properties.insert(properties.end(), doc.properties_by_name.begin(),
                      doc.properties_by_name.end());

    // A control as a page without parameters leaves it.
    IDispatch* fresh = CreateControl(doc.progid);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(LoadParameters(fresh, {}), S_OK);
    for (const DocMember& property : properties) {
      const std::string literal = Quoted(property.default_cell);
      // A default cell that is not one backticked literal gives no value to compare, so the
      // property is skipped.
      if (literal.empty()) continue;
      EXPECT_EQ(Answer(fresh, property.name), literal)
          << "default of " << property.name << " (docs/controls.md:" << property.line << ")";
    }
    fresh->Release();

    // A page that gives every property another value: only those marked "yes" take it.
    struct Expectation {
      // Points into `properties`, which must not grow or be reassigned while the expectations are
      // in use.
      const DocMember* property;
      std::string shown;
    };
    std::vector<std::pair<std::string, std::string>> parameters;
    std::vector<Expectation> expectations;
    for (const DocMember& property : properties) {
      // Only the start of the cell is tested, so a note may follow "yes" or "no".
      const bool loaded = property.page_cell.rfind("yes", 0) == 0;
      if (!loaded && property.page_cell.rfind("no", 0) != 0) {
        ADD_FAILURE() << "docs/controls.md:" << property.line << ": page parameter \""
                      << property.page_cell << "\" is neither yes nor no";
        continue;
      }
      std::string parameter;
      std::string shown;
      if (!OtherValue(property, &parameter, &shown)) continue;
      parameters.emplace_back(property.name, parameter);
      const std::string literal = Quoted(property.default_cell);
      if (loaded) {
        // For an integer with default `80` the parameter is "0": marked "yes" it must then answer
        // 0, marked "no" it must still answer 80. A "no" property without a literal default is
        // sent but not checked.
        expectations.push_back({&property, shown});
      } else if (!literal.empty()) {
        expectations.push_back({&property, literal});
      }
    }
    // A second control is made so that nothing loaded into the first one can affect these answers.
    IDispatch* paged = CreateControl(doc.progid);
    ASSERT_NE(paged, nullptr);
    EXPECT_EQ(LoadParameters(paged, parameters), S_OK);
    for (const Expectation& expected : expectations) {
      EXPECT_EQ(Answer(paged, expected.property->name), expected.shown)
          << expected.property->name
          << " after a page parameter (docs/controls.md:" << expected.property->line << ")";
    }
    paged->Release();
  }
}

}  // namespace
