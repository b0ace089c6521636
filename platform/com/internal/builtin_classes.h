#pragma once
// Classes the platform serves without a registry entry.

#include "platform/com/unknown.h"

namespace com::internal {
// The platform's own factory for `clsid` (no reference added: it lives as long as the
// process), or nullptr when the class is not built in.
IClassFactory* BuiltinClassFactory(REFCLSID clsid);
}  // namespace com::internal
