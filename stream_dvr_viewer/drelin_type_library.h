#pragma once
// The control library's type library DRELINV2Lib (version 2.0): _DDrelinV2, _DDrelinV2Events
// and the class DrelinV2.

#include "platform/afx/type_library.h"

COleTypeLibrary& DrelinTypeLibrary();
