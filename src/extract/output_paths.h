// Where each member goes and whether it may be written: the target path
// from the target folder and the member's name, the folders on the way, the
// drive check, and the overwrite question.
#pragma once
#include <stdint.h>

// MemberPath (the member's name) becomes the full target path: the target
// folder, a separator, the name without one leading separator, every '/'
// turned into '\\'.
void BuildTargetPath();
// The same join into path (size bytes) for length bytes of name: a file
// entry's join, which the program started after the run shares, so that
// the program started is the file that was unpacked.
void JoinToTargetFolder(char* path, uint32_t size, const char* name, uint32_t length);
// Create every missing folder for MemberPath: above the file for a file
// entry (after BuildTargetPath), down to the entry's own for a folder entry
// (its name as read). A bad drive or a folder that cannot be made is fatal.
void MakeFolders();
// 1 to write the member, 0 to pass it over; Cancel unwinds with code 1.
int DecideOverwrite();
// Whether the drive named by the path's first character exists.
bool DriveIsValid(const char* path);
// Whether an entry of that name exists; when isFolder is given, it also
// tells whether the entry is a folder.
bool PathExists(const char* path, int* isFolder);
