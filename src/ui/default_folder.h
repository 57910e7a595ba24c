// The default target folder, and the test for folder names the extraction
// cannot handle.
#pragma once
#include <stdint.h>

// Fill target (261 bytes) with the first usable of TMP, TEMP and the Windows
// folder's TEMP; 1 when one was usable, else 0 and target untouched.
int ChooseDefaultFolder(char* target);
int UsableVariableFolder(const char* name, char* candidate);
int WindowsTempFolder(char* candidate);
// Whether a multi-byte character of the path has '/' or '\\' as its first or
// second byte, or when the path is made of separators only.
bool HasUnsupportedCharacters(const char* path);
