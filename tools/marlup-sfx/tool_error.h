// The tool's one error path. A command that cannot go on throws; the
// dispatcher (command_table.cpp) prints "marlup-sfx: " and the text, one
// line on standard error, and the tool ends with status 1. The text names
// the file concerned first ("FILE: reason"), or gives the reason alone when
// no file is concerned.
#pragma once
#include <stdexcept>
#include <string>
#include <vector>

namespace sfxtool {

struct ToolError : std::runtime_error {
    explicit ToolError(const std::string& text, std::vector<std::string> details = {})
        : std::runtime_error(text), details(std::move(details)) {}
    // Lines printed before the text itself, each in the same form: one per
    // member of an archive refused for several reasons at once.
    std::vector<std::string> details;
};

// A command line the command cannot take (an unknown option, a missing
// value or operand): the line is followed by the command's usage.
struct UsageError : ToolError {
    using ToolError::ToolError;
};

[[noreturn]] inline void ThrowToolError(const std::string& text) { throw ToolError(text); }
[[noreturn]] inline void ThrowUsageError(const std::string& text) { throw UsageError(text); }

}  // namespace sfxtool
