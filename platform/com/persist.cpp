/*
 * Keeps named VARIANTs in memory behind the property-bag interface. Names arrive as UTF-16 and are
 * stored as UTF-8; reads and writes both locate entries through Find. The vectors values_ and
 * read_ run in parallel, so an entry must be added to both. The bag owns its stored values, and
 * readers receive copies.
 */
#include "platform/com/persist.h"

#include <strings.h>

namespace com {

MemoryPropertyBag* MemoryPropertyBag::Create() { return new MemoryPropertyBag(); }

MemoryPropertyBag::~MemoryPropertyBag() {
  for (auto& [name, value] : values_) VariantClear(&value);
}

HRESULT MemoryPropertyBag::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IPropertyBag) {
    *object = static_cast<IPropertyBag*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG MemoryPropertyBag::AddRef() { return ++references_; }

ULONG MemoryPropertyBag::Release() {
  // The count is kept in a local because the member is gone after the delete. It is a plain
  // integer, so threads must not share the bag without their own locking.
  ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

std::vector<std::pair<std::string, VARIANT>>::iterator MemoryPropertyBag::Find(
    const std::string& name) {
  for (auto it = values_.begin(); it != values_.end(); ++it) {
    if (strcasecmp(it->first.c_str(), name.c_str()) == 0) return it;
  }
  return values_.end();
}

HRESULT MemoryPropertyBag::Read(LPCOLESTR property_name, VARIANT* value, IErrorLog* /*error_log*/) {
  if (property_name == nullptr || value == nullptr) return E_POINTER;
  auto it = Find(Utf16ToUtf8(property_name));
  if (it == values_.end()) return E_INVALIDARG;
  // Marked before the conversion, so a failed one still counts as asked for.
  read_[static_cast<size_t>(it - values_.begin())] = true;
  // Only the type of the incoming value is used. Its old content is overwritten without being
  // freed, so it must own nothing.
  VARTYPE wanted = value->vt;
  VARIANT result;
  VariantInit(&result);
  HRESULT hr = wanted == VT_EMPTY ? VariantCopy(&result, &it->second)
                                  : VariantChangeType(&result, &it->second, 0, wanted);
  if (FAILED(hr)) return hr;
  *value = result;
  return S_OK;
}

HRESULT MemoryPropertyBag::Write(LPCOLESTR property_name, VARIANT* value) {
  if (property_name == nullptr || value == nullptr) return E_POINTER;
  // Copying first means a failed copy leaves the stored value intact.
  VARIANT copy;
  VariantInit(&copy);
  HRESULT hr = VariantCopy(&copy, value);
  if (FAILED(hr)) return hr;
  std::string name = Utf16ToUtf8(property_name);
  auto it = Find(name);
  if (it != values_.end()) {
    VariantClear(&it->second);
    // Plain assignment hands ownership to the entry, so the local is not cleared. The entry's read
    // mark stays as it was.
    it->second = copy;
  } else {
    values_.emplace_back(name, copy);
    read_.push_back(false);
  }
  return S_OK;
}

std::vector<std::string> MemoryPropertyBag::UnreadNames() const {
  std::vector<std::string> names;
  for (size_t i = 0; i < values_.size(); ++i) {
    if (!read_[i]) names.push_back(values_[i].first);
  }
  return names;
}

HRESULT MemoryPropertyBag::WriteText(const std::string& name, const std::string& value) {
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = BstrFromUtf8(value);
  if (text.bstrVal == nullptr && !value.empty()) return E_OUTOFMEMORY;
  std::u16string wide_name = Utf8ToUtf16(name);
  HRESULT hr = Write(wide_name.c_str(), &text);
  // Write stored its own copy, so this string is freed on success and failure alike.
  VariantClear(&text);
  return hr;
}

}  // namespace com
