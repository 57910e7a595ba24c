// <windows.h> for the Win32 side of the platform layer. The constants the
// logic names itself (platform.h) live under scoped names, so the system's
// macros stand here untouched.
#pragma once
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <shlobj.h>
#include <stdint.h>

// Unicode mode (win32_wide.cpp): set from the option bit before anything
// else runs; then the core's texts are UTF-8 and the layer uses the wide
// calls, converting at its border.
extern int Win32UnicodeMode;
// Room for the longest text the core hands over in one piece, in UTF-16
// units: a message (1,024 bytes) or a path; UTF-16 never takes more units
// than UTF-8 takes bytes.
constexpr int kWideRoom = 1100;
// Three slots, for the calls that take three texts at once; a wide text the
// system hands back is also received in one.
extern wchar_t wideSlots[3][kWideRoom];
// A text as the mode's call takes it: in Unicode mode its UTF-16 form in
// one of the three slots (0-2), valid until the slot is used again; else
// the text itself, typed for the wide call (see ModeCall). nullptr stays.
const wchar_t* SystemText(const char* text, int slot);
// A wide text as UTF-8 into buffer (size > 0 bytes); the length of the
// whole UTF-8 form, terminator not counted. A text that does not fit leaves
// the buffer empty and answers size or more.
uint32_t Narrow(const wchar_t* text, char* buffer, uint32_t size);
// The system call of the mode: NameW in Unicode mode, else NameA called
// through the wide one's type. The two take the same arguments but for the
// texts' type, and SystemText gives each its own.
#define ModeCall(name) (Win32UnicodeMode ? name##W : reinterpret_cast<decltype(&name##W)>(&name##A))
// CreateFile by the mode's call on a text of the core's (SystemText slot
// 0), with no security attributes and no template.
HANDLE OpenPath(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD flags);
