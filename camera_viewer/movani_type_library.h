#pragma once
// The control library's type library MOVANILib (version 1.0): _DMovani, _DMovaniEvents
// and the class Movani.

#include "platform/afx/type_library.h"

COleTypeLibrary& MovaniTypeLibrary();
