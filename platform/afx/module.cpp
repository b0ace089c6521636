/*
 * Keeps one AFX_MODULE_STATE for each library load and selects it per thread while calls run
 * inside that library. Module objects and factories find their state from their own address and
 * enter themselves in it. An AfxManageStateGuard makes a state current and starts its module on
 * first selection; string lookup, registration, class lookup and counting then work on whichever
 * state is current.
 */
#include "platform/afx/module.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

namespace {

// Module states by library load address. Process-wide because a library is loaded once
// per process; states are never freed, so a pointer stays valid for the process's life.
std::mutex g_states_mutex;
// The map is allocated once and never destroyed, so static objects torn down at process exit can
// still reach it.
std::map<const void*, std::unique_ptr<AFX_MODULE_STATE>>& States() {  // guarded by mutex
  static auto* states = new std::map<const void*, std::unique_ptr<AFX_MODULE_STATE>>();
  return *states;
}

// Each thread has its own selection, so a new thread starts with none until it opens a guard.
thread_local AFX_MODULE_STATE* t_current_state = nullptr;

void EnsureInitialized(AFX_MODULE_STATE* state) {
  if (state == nullptr || state->initialized) return;
  // Set before InitInstance runs, because a guard opened inside InitInstance would otherwise start
  // the module again.
  state->initialized = true;
  if (state->app != nullptr && !state->app->InitInstance()) state->init_failed = true;
}

}  // namespace

AFX_MODULE_STATE* AfxModuleStateOf(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fbase == nullptr) return nullptr;
  std::lock_guard lock(g_states_mutex);
  auto& slot = States()[info.dli_fbase];
  const std::string loaded_name = info.dli_fname != nullptr ? info.dli_fname : "";
  if (slot && slot->loaded_name != loaded_name) {
    // Another library now sits where an unloaded one was: it gets a state of its own. The old
    // one is kept (under g_states_mutex), so a pointer to it stays valid.
    static auto* retired = new std::vector<std::unique_ptr<AFX_MODULE_STATE>>();
    // Moving the state out leaves the slot null, so the next block builds a fresh one for the new
    // library.
    retired->push_back(std::move(slot));
  }
  if (!slot) {
    slot = std::make_unique<AFX_MODULE_STATE>();
    slot->base = info.dli_fbase;
    slot->loaded_name = loaded_name;
    if (info.dli_fname != nullptr) {
      char resolved[4096];
      slot->path = realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname;
    }
  }
  return slot.get();
}

AFX_MODULE_STATE* AfxGetModuleState() { return t_current_state; }

HINSTANCE AfxGetInstanceHandle() {
  AFX_MODULE_STATE* state = AfxGetModuleState();
  return state == nullptr ? nullptr : reinterpret_cast<HINSTANCE>(const_cast<void*>(state->base));
}

const char* AfxFindStringResource(UINT id) {
  AFX_MODULE_STATE* state = AfxGetModuleState();
  if (state == nullptr) return nullptr;
  // The first entry wins when an id occurs twice. Without a table the count is 0, so the null
  // pointer is not read.
  for (size_t i = 0; i < state->string_count; ++i) {
    if (state->strings[i].id == id) return state->strings[i].text;
  }
  return nullptr;
}

// Selection precedes initialization so that InitInstance already sees its own module as current.
// The saved pointer lets guards nest: with A selected, a guard for B returns to A when its scope
// ends.
AfxManageStateGuard::AfxManageStateGuard(AFX_MODULE_STATE* state) : previous_(t_current_state) {
  t_current_state = state;
  EnsureInitialized(state);
}

AfxManageStateGuard::~AfxManageStateGuard() { t_current_state = previous_; }

// The count goes to the module selected at this moment, so the matching unlock must run with the
// same module selected.
void AfxOleLockApp() {
  if (AFX_MODULE_STATE* state = AfxGetModuleState(); state != nullptr) ++state->object_count;
}

void AfxOleUnlockApp() {
  if (AFX_MODULE_STATE* state = AfxGetModuleState(); state != nullptr) --state->object_count;
}

COleControlModule::COleControlModule() : state_(AfxModuleStateOf(this)) {
  if (state_ != nullptr) state_->app = this;
}

void AfxTermModule(AFX_MODULE_STATE* state) {
  if (state == nullptr || !state->initialized || state->app == nullptr) return;
  // Cleared before ExitInstance, so a second call returns early and the module object's destructor
  // does not end the module again.
  state->initialized = false;
  state->app->ExitInstance();
}

COleControlModule::~COleControlModule() {
  if (state_ != nullptr) {
    if (state_->initialized) ExitInstance();
    // The state outlives the module object, so the pointer and flags are reset to leave nothing
    // dangling.
    state_->app = nullptr;
    state_->initialized = false;
    state_->init_failed = false;
  }
}

BOOL COleControlModule::InitInstance() { return TRUE; }

int COleControlModule::ExitInstance() { return 0; }

void COleControlModule::SetStringTable(const AFX_STRING_RESOURCE* strings, size_t count) {
  if (state_ == nullptr) return;
  state_->strings = strings;
  state_->string_count = count;
}

void COleControlModule::SetDialogBkColor(COLORREF background, COLORREF text) {
  if (state_ == nullptr) return;
  state_->has_dialog_colors = true;
  state_->dialog_bk_color = background;
  state_->dialog_text_color = text;
}

COleObjectFactoryEx::COleObjectFactoryEx(REFCLSID clsid, AfxCreateObjectFunction create,
                                         BOOL multi_instance, LPCSTR progid)
    : m_clsid(clsid),
      m_create(create),
      m_bMultiInstance(multi_instance),
      m_lpszProgID(progid),
      m_module(AfxModuleStateOf(this)) {
  // Joining the list at construction is what makes the class visible to AfxDllGetClassObject and
  // UpdateRegistryAll.
  if (m_module != nullptr) m_module->factories.push_back(this);
}

COleObjectFactoryEx::~COleObjectFactoryEx() {
  if (m_module == nullptr) return;
  auto& list = m_module->factories;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

BOOL COleObjectFactoryEx::UpdateRegistryAll(BOOL register_class) {
  AFX_MODULE_STATE* state = AfxGetModuleState();
  if (state == nullptr) return FALSE;
  for (COleObjectFactoryEx* factory : state->factories) {
    if (!factory->UpdateRegistry(register_class)) return FALSE;
  }
  return TRUE;
}

HRESULT COleObjectFactoryEx::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IClassFactory) {
    *object = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

// The constants tell callers that references remain; no Release here destroys the factory.
ULONG COleObjectFactoryEx::AddRef() { return 2; }

ULONG COleObjectFactoryEx::Release() { return 1; }

HRESULT COleObjectFactoryEx::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  if (m_create == nullptr) return E_UNEXPECTED;
  // The object counts itself in the module selected while it is built.
  AFX_MANAGE_STATE(m_module);
  IUnknown* created = m_create();
  if (created == nullptr) return E_OUTOFMEMORY;
  // On success the caller's interface holds its own reference and the Release below drops the
  // creation reference. If the interface is refused, that same Release gives up the only
  // reference, so the object does not leak.
  HRESULT hr = created->QueryInterface(iid, object);
  created->Release();
  return hr;
}

HRESULT COleObjectFactoryEx::LockServer(BOOL lock) {
  if (m_module == nullptr) return S_OK;
  if (lock) {
    ++m_module->lock_count;
  } else if (m_module->lock_count > 0) {
    --m_module->lock_count;
  }
  return S_OK;
}

HRESULT AfxDllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  AFX_MODULE_STATE* state = AfxGetModuleState();
  if (state == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
  // Selecting the state has already run InitInstance, so its failure is known before a factory is
  // looked up.
  if (state->init_failed) return E_FAIL;
  for (COleObjectFactoryEx* factory : state->factories) {
    if (factory->GetClassID() == clsid) return factory->QueryInterface(iid, object);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT AfxDllCanUnloadNow() {
  AFX_MODULE_STATE* state = AfxGetModuleState();
  if (state == nullptr) return S_OK;
  // Either count keeps the library loaded: no objects but one LockServer lock still gives S_FALSE.
  return state->object_count == 0 && state->lock_count == 0 ? S_OK : S_FALSE;
}
