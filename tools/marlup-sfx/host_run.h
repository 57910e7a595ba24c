// Running a self-extractor's own logic on this machine, through the host
// platform layer, as `run` and `verify` do.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/host/host_platform.h"

// Runs the self-extractor at path with the command tail (the text after its
// own name, starting with a blank when not empty). The imitated machine is
// reset first; then `configure`, when given, may adjust it and the
// configuration block as loaded (60 bytes) before the program starts.
// Returns the program's own exit code; throws sfxtool::ToolError
// ("PATH: why") when the file cannot be run at all.
int RunSelfExtractorFile(const std::string& path, const std::string& tail,
                         const std::function<void(HostMachine&, uint8_t* block)>& configure);

// A text of the self-extractor's message table (kMsg...), unpacked on the
// side once a run is over. It resets the imitated machine and the program's
// state: read what the run left before asking.
std::string SelfExtractorMessage(uint32_t index);
