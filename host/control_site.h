#pragma once
// The container's side of one control: creates it by ProgID through the registry, loads
// the page's parameters into it, reads and writes its properties and calls its methods by
// name, and receives its events.
//
// Threads: everything runs on the container's UI thread, events included.

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/com/dispatch.h"
#include "platform/com/persist.h"
#include "platform/window/window.h"

struct IControlWindow;

namespace host {

// True for a property or parameter whose value is a secret and is never printed: a password
// (a name with "password" or "pwd" in it) or Kavrin's encoded credentials ("Dev").
bool IsSecretName(std::string_view name);

class ControlSite {
 public:
  // Called for every event with its name (or "#<dispid>" when the control does not
  // describe it) and its arguments in their natural order.
  using EventHandler = std::function<void(const std::string& name, std::span<const VARIANT> args)>;

  explicit ControlSite(EventHandler on_event);
  ~ControlSite();
  ControlSite(const ControlSite&) = delete;
  ControlSite& operator=(const ControlSite&) = delete;

  // Each returns S_OK or the failing HRESULT with a one-line explanation in *error (which
  // never contains a secret value).
  [[nodiscard]] HRESULT Create(const std::string& progid, std::string* error);
  // Loads the page's parameters into the control; *unread (when given) receives the names of
  // those the control did not read.
  [[nodiscard]] HRESULT LoadParams(const std::vector<std::pair<std::string, std::string>>& params,
                                   std::string* error, std::vector<std::string>* unread = nullptr);
  [[nodiscard]] HRESULT Get(const std::string& name, VARIANT* value, std::string* error);
  [[nodiscard]] HRESULT Set(const std::string& name, const std::string& value, std::string* error);
  [[nodiscard]] HRESULT Call(const std::string& name, const std::vector<std::string>& args,
                             VARIANT* result, std::string* error);
  // The persisted properties as the control saves them, in its order.
  [[nodiscard]] HRESULT SaveParams(std::vector<std::pair<std::string, VARIANT>>* values,
                                   std::string* error);
  [[nodiscard]] HRESULT Reset(std::string* error);
  // The number of the control's OLE verb named `name` (compared without the "&" of its
  // mnemonic, case-insensitively); fails for a control without verbs or without that one.
  [[nodiscard]] HRESULT FindVerb(const std::string& name, LONG* verb, std::string* error);
  // Runs verb `verb` with the control's window's parent as the container's window. A verb that
  // opens a modal dialog returns when the dialog has ended.
  [[nodiscard]] HRESULT DoVerb(LONG verb, std::string* error);
  // Makes the control's window a child of `parent` at `position`; fails for a control
  // without a window side.
  [[nodiscard]] HRESULT CreateWindowIn(HWND parent, const RECT& position, std::string* error);
  // Moves and sizes the control's window (or only records the size without one).
  [[nodiscard]] HRESULT SetRect(const RECT& position, std::string* error);
  // The control's window, or null.
  HWND window() const;
  // Destroys the control's window, detaches from the events and releases the control.
  void Close();

 private:
  class EventSink;
  HRESULT Lookup(const std::string& name, DISPID* id, std::string* error);
  void LearnEventNames(REFIID events_iid);

  EventHandler on_event_;
  IDispatch* dispatch_ = nullptr;
  IPersistPropertyBag* persist_ = nullptr;
  IConnectionPoint* point_ = nullptr;
  IControlWindow* window_ = nullptr;
  DWORD cookie_ = 0;
  EventSink* sink_ = nullptr;
  std::map<DISPID, std::string> event_names_;
};

// "0x80020006"
std::string HresultText(HRESULT hr);

// The diagnostic for a page parameter that the control did not read: it has no effect, and
// the name may be misspelt.
std::string UnreadParameterText(const std::string& progid, const std::string& name);

}  // namespace host
