// Reading a command's arguments, the same way for every command: options
// and operands in any order, "--" ends the options, --help (or -h) where an
// option may stand asks for the command's help. Problems are usage errors
// (tool_error.h), which the dispatcher follows with the command's usage.
#pragma once
#include <string>
#include <vector>

namespace sfxtool {

// Thrown when --help stands where an option may: the dispatcher prints the
// command's help on standard output and ends with status 0.
struct HelpRequested {};

class Arguments {
public:
    Arguments(int argc, char** argv);

    // Moves to the next argument; false when there is none. Throws
    // HelpRequested for --help or -h at an option's place.
    bool Next();
    const std::string& Current() const { return current_; }
    // The current argument is an option (starts with '-', is not "-" alone,
    // and no "--" came before it).
    bool IsOption() const;
    bool Is(const char* option) const { return IsOption() && current_ == option; }
    // The value of the current option: the next argument, whatever it looks
    // like; a usage error when there is none.
    std::string Value();
    // A usage error naming the current argument: an unknown option, or an
    // operand where none goes.
    [[noreturn]] void Unexpected() const;
    // The arguments after the current one, untouched (a command tail).
    std::vector<std::string> Rest();

private:
    std::vector<std::string> args_;
    size_t next_ = 0;
    std::string current_;
    bool optionsEnded_ = false;
    bool currentIsOption_ = false;
};

// "N thing" or "N things".
std::string Count(unsigned long long n, const char* one, const char* many);

}  // namespace sfxtool
