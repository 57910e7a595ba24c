// Member names checked the way Windows will meet them when the
// self-extractor unpacks: the name joined to the target folder as the stub
// joins it (one leading separator dropped, '/' turned into '\\'), every step
// a name Windows can create, and no two names landing on the same file or
// folder, since Windows compares names without regard to case. `build --zip`
// refuses what fails here and `verify` reports it.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "format/member_names.h"

namespace sfxtool {

// The longest name the self-extractor takes, in bytes of the code page.
constexpr size_t kMaxMemberNameBytes = 200;

// Why one name (the archive's bytes, in the target code page or UTF-8)
// cannot be unpacked on Windows, or "" when it can. `step` reads the bytes
// character by character as the self-extractor does (CodePage::Step): the
// one rule of format/member_names.h, so that a double-byte character whose
// second byte is '\\' or '|' is neither split nor refused.
std::string MemberNameProblem(const std::string& bytes, NameCharStep step);

// The names met so far, by the target each lands on with case ignored.
class MemberNameSet {
public:
    // Adds a member (its name as UTF-8, '/' or '\\' separated; a folder's
    // ends in a separator). Returns why it collides with one added before,
    // or "" when it does not. The folders above a file count as folders.
    std::string Add(const std::string& utf8Name);

private:
    struct Seen {
        std::string name;  // as given first
        bool folder;
        bool implied;      // a folder only named as the path of another member
    };
    std::map<std::string, Seen> seen_;
};

// The target path a member name lands on below the target folder: one
// leading separator dropped (a folder entry keeps its name whole, but a
// doubled separator names the same folder), separators as '\\', the
// trailing one of a folder dropped.
std::string LandingPath(const std::string& name);

// A UTF-8 text folded to one case as Windows compares names.
std::string FoldCase(const std::string& utf8);

}  // namespace sfxtool
