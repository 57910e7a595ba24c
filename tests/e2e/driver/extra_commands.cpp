/*
 * Holds the named script commands that static ExtraCommandRegistration objects add before main, in
 * a function-local list so it exists whichever file registers first; lookup is linear and the
 * first match wins.
 */
#include "extra_commands.h"

#include <vector>

namespace {

// Filled while static objects are made, before main runs.
std::vector<ExtraCommand>& Commands() {
    static std::vector<ExtraCommand> commands;
    return commands;
}

}  // namespace

ExtraCommandRegistration::ExtraCommandRegistration(const char* name, ExtraCommandRun run) {
    Commands().push_back({name, run});
}

const ExtraCommand* FindExtraCommand(const std::string& name) {
    for (const ExtraCommand& command : Commands())
        if (name == command.name) return &command;
    return nullptr;
}
