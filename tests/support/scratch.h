// Scratch folders for the tests, in $TMPDIR when it is set (tests/run-all.sh
// points it at a folder of its own that it removes at the end), else /tmp.
#pragma once
#include <filesystem>
#include <string>

// A new, empty folder named after the stem, made private to the user; it
// stays until the caller (or the run's TMPDIR) removes it.
std::filesystem::path MakeScratchFolder(const std::string& stem);
