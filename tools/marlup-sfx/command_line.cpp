/*
 * Arguments walks a copy of the command's arguments with one cursor, next_. Next reads one
 * argument and marks whether it is an option. Value and Rest consume the arguments after it, so a
 * command calls Value only right after matching an option with Is. Once "--" has passed, every
 * later argument is an operand.
 */
#include "marlup-sfx/command_line.h"

#include "marlup-sfx/tool_error.h"

namespace sfxtool {

Arguments::Arguments(int argc, char** argv) : args_(argv, argv + argc) {}

bool Arguments::Next() {
    for (;;) {
        if (next_ >= args_.size()) return false;
        current_ = args_[next_++];
        // A lone "-" is never an option, because an option needs more than one character; "-"
        // counts as an operand.
        currentIsOption_ = !optionsEnded_ && current_.size() > 1 && current_[0] == '-';
        if (currentIsOption_ && current_ == "--") {
            optionsEnded_ = true;
            continue;
        }
        if (currentIsOption_ && (current_ == "--help" || current_ == "-h")) throw HelpRequested{};
        return true;
    }
}

bool Arguments::IsOption() const { return currentIsOption_; }

std::string Arguments::Value() {
    if (next_ >= args_.size()) ThrowUsageError(current_ + " needs a value");
    return args_[next_++];
}

void Arguments::Unexpected() const {
    if (currentIsOption_) ThrowUsageError("unknown option '" + current_ + "'");
    ThrowUsageError("unexpected argument '" + current_ + "'");
}

std::vector<std::string> Arguments::Rest() {
    // Takes everything from the cursor on and moves the cursor to the end, so a later Next returns
    // false.
    std::vector<std::string> rest(args_.begin() + long(next_), args_.end());
    next_ = args_.size();
    return rest;
}

std::string Count(unsigned long long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace sfxtool
