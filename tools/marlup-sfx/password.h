// Passwords for encrypted self-extractors: asked on the terminal without
// echo, or read from a file, never taken from the command line or the
// environment, and never printed.
#pragma once
#include <string>

namespace sfxtool {

// The first line of the file, without its line end. Throws ToolError naming
// the file when it cannot be read or the line is empty.
std::string ReadPasswordFile(const std::string& path);

// Asks on the controlling terminal (not standard input, which may carry
// other data) with echo off; `twice` asks again and requires the same text.
// Throws ToolError when there is no terminal, or the answers are empty or
// differ. `purpose` completes the message given when there is no terminal.
std::string PromptPassword(bool twice, const std::string& purpose);

}  // namespace sfxtool
