#pragma once
// The control library's type library KAVRINLib (version 1.0): _DKavrin, _DKavrinEvents and
// the class Kavrin.

#include "platform/afx/type_library.h"

COleTypeLibrary& KavrinTypeLibrary();
