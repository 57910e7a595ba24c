// Short (8.3) name aliases. On a volume that keeps short names, Windows
// gives a file with a long name a second name of at most 8 characters and
// a 1-3 character extension with a '~' in it (INSTAL~1.INI); a member
// whose name has that form may land on the file another member made, and
// the two then make one file. Which alias Windows picks depends on what the
// folder holds already, so this is a note for the person making the file,
// never a refusal: the self-extractor unpacks as the names say.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace sfxtool {

// 1 when the last step of name has the short-name form: at most 8
// characters before an optional extension of 1 to 3, a '~' followed by a
// digit or a letter in the first part.
bool HasShortNameForm(const std::string& step);

// Each member name (file entries and folder entries alike, as the archive's
// bytes) of short-name form whose alias another member in the same folder
// could own, with the first such owner: indices into names.
struct ShortNameAlias {
    size_t alias, owner;
};
std::vector<ShortNameAlias> FindShortNameAliases(const std::vector<std::string>& names);
// The note, "note: '...' has the form ...", for names as they are shown.
std::string ShortNameAliasNote(const std::string& alias, const std::string& owner);

}  // namespace sfxtool
