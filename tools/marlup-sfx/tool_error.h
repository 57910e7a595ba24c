// One error of the tool: a line naming the file and the reason, which the
// command prints after "marlup-sfx: " before it ends with status 1.
#pragma once
#include <stdexcept>
#include <string>

namespace sfxtool {

struct ToolError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] inline void Fail(const std::string& text) { throw ToolError(text); }

}  // namespace sfxtool
