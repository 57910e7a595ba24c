// Pieces the host platform's files share among themselves.
#pragma once
#include <sys/stat.h>

#include <csignal>
#include <optional>
#include <string>

#include "platform/host/host_platform.h"

extern HostMachine hostMachine;
extern volatile sig_atomic_t hostInterruptPending;
std::string HostLower(std::string s);
// A host path as Windows would find it: when the exact name does not exist,
// each step that is missing is matched without regard to case against the
// entries of its folder. The path unchanged when nothing matches.
std::string HostExistingPath(const std::string& hostPath);
// The same for a path just seen missing as it stands (its lstat failed).
std::string HostExistingPathOfMissing(const std::string& hostPath);
// What the names of a folder as read last say of name, when they are still
// the names of the folder that folderNow (a stat of it made now) shows:
// there as it stands or with another case (*match: the name there), or not
// there in any case; Stale when they say nothing.
enum class HostListed { Stale, Missing, Exact, OtherCase };
HostListed HostLookUpListed(const struct stat& folderNow, const std::string& name, std::string* match);
// The folder the link test has just walked to for the member being made
// (see host_paths.cpp): what it says of a host path there, without a look.
// Folder: the folder itself or one above it below the user's part; Missing:
// a name in it that its names, as read and as this layer made them since,
// do not hold in any case.
enum class HostWalkLook { Unknown, Folder, Missing };
HostWalkLook HostLookInWalkEnd(const std::string& hostPath);
// Make the folder hostPath through the walk's end when it goes there and is
// missing: 1 when made (and it becomes the walk's end), 0 when the system
// refused, -1 when the path goes elsewhere.
int HostMakeFolderInWalkEnd(const std::string& hostPath);
// The same for a new file, opened with flags and O_EXCL: its descriptor
// (*device: its file system), -1 when the system refused, -2 when the path
// goes elsewhere or is there already.
int HostCreateInWalkEnd(const std::string& hostPath, int flags, dev_t* device);
// The member's calls are done: the walk's end answers nothing more.
void HostForgetWalkEnd();
// Whether two host names (UTF-8) are one name to Windows: equal when case
// is ignored, as Windows compares names.
bool HostSameName(const std::string& a, const std::string& b);
// The folder a host path names its entry in.
std::string HostParentFolder(const std::string& hostPath);
// Tell the name search that this layer has just made the entry hostPath in a
// folder that looked like parentBefore (stat) before, so that it needs not
// read the folder's names again for it.
void HostNoteCreated(const std::string& hostPath, const struct stat& parentBefore);
// Whether a Windows path is empty or its last character is '\\' or '/': a
// character, so that the second byte of a double-byte one does not count.
bool HostEndsInSeparator(const char* path);
// A name in the imitated ANSI code page as the host keeps it (UTF-8), and
// back; unchanged when it cannot be converted.
std::string HostNameFromWindows(const std::string& name);
std::string WindowsNameFromHost(const std::string& name);
// The user's own folder that stands for the Windows folder by default; empty
// when the one under the host's temporary folder is not safely the user's.
std::string HostPrivateWindowsFolder();
// Close every file the program left open, as a process end would.
void HostCloseAllFiles();

// The window model's reading of controls, shared with the terminal
// front-end: a button's label without its mnemonic '&' or a trailing
// ellipsis, and the kinds of button.
std::string HostButtonLabel(const std::string& text);
bool HostIsCheckBox(const HostWindow* window);
bool HostIsPushButton(const HostWindow* window);
// The terminal front-end (host_terminal.cpp): a box asked on the terminal,
// the answer; a dialog shown as text, acted on by one typed line; the folder
// browser's question (nothing: Cancel).
int HostAskOnTerminal(const char* text, const char* caption, uint32_t flags);
void HostTerminalFrontEnd(HostWindow* dialog);
std::optional<std::string> HostAskFolderOnTerminal(const ShellBrowseRequest& request);
