// COleControl's verbs: the enumerator over its verb map, DoVerb, and the Properties verb.

#include <algorithm>
#include <new>
#include <vector>

#include "platform/afx/ole_control.h"
#include "platform/com/bstr.h"
#include "platform/dialogs/property_frame.h"

namespace {

// A copy of the verb map's numbers and names, read from the start or from where Next stopped.
class VerbEnumerator final : public IEnumOLEVERB {
 public:
  explicit VerbEnumerator(std::span<const AFX_OLEVERB_ENTRY> verbs)
      : verbs_(verbs.begin(), verbs.end()) {}

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IEnumOLEVERB) {
      *object = static_cast<IEnumOLEVERB*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT Next(ULONG count, OLEVERB* verbs, ULONG* fetched) override {
    if (count > 0 && verbs == nullptr) return E_POINTER;
    ULONG given = 0;
    while (given < count && next_ < verbs_.size()) {
      const AFX_OLEVERB_ENTRY& entry = verbs_[next_];
      LPOLESTR name = com::TaskStringFromUtf8(entry.name);
      if (name == nullptr) break;
      // Every verb here is shown enabled on a container's menu and changes nothing by itself.
      verbs[given] =
          OLEVERB{entry.verb, name, 0, OLEVERBATTRIB_NEVERDIRTIES | OLEVERBATTRIB_ONCONTAINERMENU};
      ++given;
      ++next_;
    }
    if (fetched != nullptr) *fetched = given;
    return given == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    const size_t left = verbs_.size() - next_;
    next_ += std::min<size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }

 private:
  ~VerbEnumerator() = default;

  std::vector<AFX_OLEVERB_ENTRY> verbs_;
  size_t next_ = 0;
  ULONG references_ = 1;
};

}  // namespace

std::span<const AFX_OLEVERB_ENTRY> COleControl::GetVerbMap() const { return {}; }

HRESULT COleControl::EnumVerbs(IEnumOLEVERB** verbs) {
  if (verbs == nullptr) return E_POINTER;
  *verbs = new (std::nothrow) VerbEnumerator(GetVerbMap());
  return *verbs != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT COleControl::DoVerb(LONG verb, MSG* message, IUnknown* /*site*/, LONG /*index*/,
                            HWND parent, LPCRECT position) {
  for (const AFX_OLEVERB_ENTRY& entry : GetVerbMap()) {
    if (entry.verb != verb) continue;
    // The control stays alive while a verb's dialog runs, whatever its container does.
    AddRef();
    const BOOL ran = (this->*entry.handler)(message, parent, position);
    Release();
    return ran ? S_OK : E_FAIL;
  }
  return OLEOBJ_E_INVALIDVERB;
}

BOOL COleControl::OnProperties(MSG* /*message*/, HWND parent, LPCRECT /*position*/) {
  ULONG page_count = 0;
  const CLSID* pages = GetPropPageIDs(page_count);
  if (page_count == 0 || pages == nullptr) return FALSE;
  HWND placed = m_hWnd != nullptr ? m_hWnd : parent;
  HWND owner = placed != nullptr ? ::GetAncestor(placed, GA_ROOT) : nullptr;
  // The frame's corner at the control's place in its top-level window.
  RECT control_rect{0, 0, 0, 0};
  RECT owner_rect{0, 0, 0, 0};
  if (placed != nullptr) ::GetWindowRect(placed, &control_rect);
  if (owner != nullptr) ::GetWindowRect(owner, &owner_rect);
  const UINT x = static_cast<UINT>(std::max<LONG>(control_rect.left - owner_rect.left, 0));
  const UINT y = static_cast<UINT>(std::max<LONG>(control_rect.top - owner_rect.top, 0));
  const char* type_name = nullptr;
  {
    AFX_MANAGE_STATE(m_module);
    type_name = AfxFindStringResource(GetUserTypeNameID());
  }
  const std::u16string caption = com::Utf8ToUtf16(type_name != nullptr ? type_name : "");
  IUnknown* self = static_cast<IDispatch*>(this);
  return SUCCEEDED(OleCreatePropertyFrame(owner, x, y, caption.c_str(), 1, &self, page_count, pages,
                                          0, 0, nullptr))
             ? TRUE
             : FALSE;
}
