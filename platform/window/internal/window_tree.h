#pragma once
// The window tree as the window units walk it.

#include <vector>

#include "platform/base_types.h"

namespace platform::internal {

// The window's children, topmost first (none for a bad handle), copied so that a walk survives
// procedures that change the tree. Call with WindowManagerMutex() NOT held.
std::vector<HWND> ChildrenOf(HWND window);

}  // namespace platform::internal
