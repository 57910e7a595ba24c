// <windows.h> for the Win32 side of the platform layer. The constants the
// logic names itself (platform.h) live under scoped names, so the system's
// macros stand here untouched.
#pragma once
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <shlobj.h>
