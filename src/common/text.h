// Small text helpers shared by every subsystem. Texts are 8-bit ANSI,
// zero-terminated, lengths counted in bytes.
#pragma once
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

uint32_t TextLength(const char* text);
// Copy source into a destination of size bytes, cut to size - 1 characters;
// always terminates (size > 0).
void CopyText(char* destination, const char* source, uint32_t size);
// Append source to the text in destination, cut to the destination's size.
void AppendText(char* destination, const char* source, uint32_t size);
bool TextsEqual(const char* a, const char* b, uint32_t count);
void CopyBytes(void* destination, const void* source, uint32_t count);
void FillBytes(void* destination, uint8_t value, uint32_t count);

// The text after the last '\\' or '/' of a path; a separator in the first
// position does not count; a path without one is returned whole.
const char* FileNamePart(const char* path);
// Append '\\' unless the text is non-empty and already ends in '/' or '\\';
// the text is cut to its size.
void AppendBackslash(char* text, uint32_t size);
// Remove a final '\\' when the text is longer than two characters and the
// character before it is neither '\\' nor ':'.
void StripTrailingBackslash(char* text);

// printf-style formatting into a buffer of size bytes, never past its end:
// a longer result is cut. Understands %s, %d, %u, %x (with or without 'l';
// numbers are 32-bit as in wsprintfA), a zero flag and a width (%08lx), and %%.
void FormatText(char* out, uint32_t size, const char* format, ...);
void FormatTextV(char* out, uint32_t size, const char* format, va_list args);

// UTF-8, for self-extractors in Unicode mode.
// The next character: a byte and the continuation bytes (10xxxxxx) after
// it. In valid UTF-8 that is one sequence; in any text no step takes a
// separator or the terminator along, and the terminator stays.
const char* Utf8Next(const char* text);
// Whether the length bytes are UTF-8 that Windows' wide names can hold: no
// stray or missing continuation byte, no overlong form, no surrogate, nothing
// past U+10FFFF.
bool IsValidUtf8(const char* text, uint32_t length);
