/*
 * Makes a new uniquely named folder under $TMPDIR, or /tmp when that is unset or empty, by filling
 * mkdtemp's XXXXXX pattern; failure throws.
 */
#include "support/scratch.h"

#include <stdlib.h>

#include <cstdlib>
#include <stdexcept>

std::filesystem::path MakeScratchFolder(const std::string& stem) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/marlup-" + stem + "-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder like " + pattern);
    return pattern;
}
