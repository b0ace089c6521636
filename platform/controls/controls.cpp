// The child controls' classes, registered once per process.

#include "platform/controls/controls.h"

#include "platform/controls/internal/child_control.h"
#include "platform/gdi/resources.h"

namespace platform::internal {

// Registers each class from a table row and leaves the tab control's class to its own file.
// Windows of these classes can be created once this has run.
void RegisterControlClasses() {
  const struct {
    const char* name;
    WNDPROC procedure;
    UINT style;
    LPCSTR cursor;
  } classes[] = {
      {WC_BUTTON, ButtonProc, CS_DBLCLKS, IDC_ARROW},  {TRACKBAR_CLASS, TrackbarProc, 0, IDC_ARROW},
      {WC_EDIT, EditProc, CS_DBLCLKS, IDC_IBEAM},      {WC_STATIC, StaticProc, 0, IDC_ARROW},
      {WC_COMBOBOX, ComboProc, CS_DBLCLKS, IDC_ARROW}, {WC_COMBOLBOX, ComboListProc, 0, IDC_ARROW}};
  for (const auto& entry : classes) {
    WNDCLASS window_class{};
    window_class.style = entry.style;
    window_class.lpfnWndProc = entry.procedure;
    // Room for one pointer, at offset 0, where LifeCycle stores the control's state. Without it
    // there would be no slot for StateOf to read.
    window_class.cbWndExtra = sizeof(void*);
    window_class.hCursor = LoadCursor(nullptr, entry.cursor);
    window_class.lpszClassName = entry.name;
    RegisterClass(&window_class);
  }
  RegisterTabControlClass();
}

}  // namespace platform::internal
