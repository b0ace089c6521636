#pragma once
// The registered window classes, as window creation finds them.

#include "platform/base_types.h"
#include "platform/window/internal/window_manager.h"

namespace platform::internal {

// Registers the child controls' classes, once per process; creation and GetClassInfo call it
// before they look a class up.
void EnsureControlClasses();

// The class registered under `name`, matched without regard to case; nullptr when there is none.
// Needs WindowManagerMutex() held; the class lives until it is unregistered.
const WindowClass* FindClassLocked(LPCSTR name);

}  // namespace platform::internal
