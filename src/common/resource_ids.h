// The numbers the built-in resources are known by: the message table's
// indices and the dialogs' control identifiers. One table for everyone that
// names them: the generator that writes the templates and texts, the
// dialogs' logic, the host's window model, marlup-sfx and the tests.
#pragma once
#include <stdint.h>

// Indices of the message table.
enum MessageIndex : uint32_t {
    kMsgIncomplete = 0,
    kMsgInsertDisk = 1,
    kMsgUnsafeName = 2,             // an otherwise unused slot: names that would leave the folder
    kMsgUnsupportedFolder = 3,      // an otherwise unused slot: the folder refusal of the dialog
    kMsgDiskMissingOrWrongLabel = 4,
    kMsgNoPassword = 5,
    kMsgIncorrectPassword = 6,
    kMsgSwitchNoAuto = 7,
    kMsgSetup = 8,
    kMsgSwitchAuto = 9,
    kMsgRequiresWindows95 = 10,
    kMsgAbortQuestion = 11,
    kMsgMethodNotSupported = 12,    // an otherwise unused slot: the method, naming the member
    kMsgUnzipAborted = 13,
    kMsgAesNotSupported = 14,       // an otherwise unused slot: AES, naming the member
    kMsgOverwriteQuestion = 16,
    kMsgNoFolder = 17,
    kMsgFilesUnzipped = 21,
    kMsgDescription = 22,
    kMsgToolNotFound = 27,
    kMsgCantCreate = 28,
    kMsgUnsupportedMethod = 29,
    kMsgBadCrc = 30,
    kMsgInvalidHeader = 31,
    kMsgCouldNotCreateFolder = 32,
    kMsgUnzippingName = 34,
    kMsgErrorWriting = 35,
    kMsgErrorReading = 36,
    kMsgIoError = 37,
    kMsgHelp = 38,
    kMsgDamaged = 39,
    kMsgAbout = 43,
    kMsgInvalidDrive = 45,
    kMsgUnzipToFolder = 48,
    kMsgTempFolderName = 49,
    kMsgNameTooLong = 50,
    kMsgThisFile = 51,
    kMsgMainTemplate = 52,          // the main dialog template's position
};
// Every index the table has, the template's position included; the slots
// without a name hold empty texts.
constexpr uint32_t kMessageTableEntries = 53;

// Control and command identifiers of the main dialog.
enum MainDialogId : int {
    kIdUnzip = 1,             // the default button: IDOK
    kIdClose = 2,             // IDCANCEL
    kIdDescription = 101,
    kIdOverwrite = 102,
    kIdBlankLine = 103,       // a static that stays empty
    kIdHelp = 104,
    kIdFolderLabel = 105,     // "Unzip to &folder: "
    kIdFolder = 106,
    kIdStatus = 109,          // the status line, in the meter's strip
    kIdHiddenCheck = 111,
    kIdAbout = 112,
    kIdRunTool = 113,
    kIdBrowse = 115,
    kIdMeter = 201,
};

// Control and command identifiers of the password dialog.
enum PasswordDialogId : int {
    kIdPasswordOk = 1,        // IDOK
    kIdPasswordCancel = 2,    // IDCANCEL
    kIdPasswordPrompt = 401,
    kIdPasswordField = 402,
};
