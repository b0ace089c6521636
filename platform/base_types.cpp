#include "platform/base_types.h"

// The base types are header-only; this unit gives the shared library its first member.
