// The discarding output side of the host platform (HostMachine::discardOutput):
// the file operations hand over to these when it is on, or when a handle is
// one of its own.
#pragma once
#include <string>

#include "platform/platform.h"

// True for a handle made by HostDiscardCreateFile.
bool HostIsDiscardHandle(PlatFile file);
PlatFile HostDiscardCreateFile(const char* path);
int32_t HostDiscardWriteFile(PlatFile file, uint32_t count);
void HostDiscardCloseFile(PlatFile file);
PlatPathKind HostDiscardPathInfo(const char* path);
int HostDiscardCreateFolder(const char* path);
