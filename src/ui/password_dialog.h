// The password step of the Unzip command: a modal dialog that asks for the
// password of an encrypted archive and keeps it for the rest of the process.
#pragma once
#include <stdint.h>

#include "common/resource_ids.h"
#include "platform/platform.h"

// The field's text is read with room for 254 characters and the terminator.
constexpr uint32_t kPasswordReadSize = 255;

// Non-zero to go on with the run, 0 to stop (Cancel). Shows the dialog, owned
// by owner, only while EncryptedFlag is set.
int PasswordStep(PlatWindow owner);
intptr_t PasswordDialogProc(PlatWindow dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);
