#pragma once
// <windows.h> for the layer's few Windows calls, without the parts and macros (min, max) that
// would collide with standard C++. Included by the layer's .cpp files only, never by a header.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
