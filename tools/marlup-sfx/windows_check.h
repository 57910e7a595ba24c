// verify's "Windows" block: what Windows and scanners will see of a
// self-extractor beyond its archive, one line each with its reason. A line
// fails verify only when the user's run would break or be endangered by
// what it names; the others are notes.
#pragma once
#include <string>
#include <vector>

#include "marlup-sfx/codepage.h"
#include "marlup-sfx/sfx_input.h"

namespace sfxtool {

enum class Verdict { kOk, kNote, kFails };

struct WindowsLine {
    std::string topic;  // "signature", "image", "manifest", "imports", "longest path"
    Verdict verdict = Verdict::kOk;
    std::string text;   // what it is, and why that matters
};

// The checks, in the order they are printed. `page` reads the names of a
// file that is not in Unicode mode.
std::vector<WindowsLine> CheckWindows(const SelfExtractor& sfx, const CodePage& page);

// The block as verify prints it: "Windows:" and an indented line each.
std::string FormatWindowsBlock(const std::vector<WindowsLine>& lines);

// Windows' limits on a path that a program without long-path awareness
// creates: MAX_PATH less the terminating zero for a file, and 12 less for a
// folder (room for an 8.3 name), as CreateDirectory needs.
constexpr size_t kMaxFilePath = 259;
constexpr size_t kMaxFolderPath = 247;

// The longest path unpacking makes under `folder` (the default folder's
// text, UTF-8): for each member its full path is the folder, one '\' and
// the name; lengths count UTF-16 code units, as Windows does. Fails, naming
// the member, when a file's path passes kMaxFilePath or a folder's passes
// kMaxFolderPath.
struct LongestPath {
    size_t length = 0;     // of the longest path, in UTF-16 units
    std::string path;      // it, UTF-8
    std::string problem;   // "" or why Windows refuses a path
};
LongestPath FindLongestPath(const std::string& folder, const std::vector<std::pair<std::string, bool>>& members);

}  // namespace sfxtool
