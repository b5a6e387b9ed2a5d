// The file encryption tool without its dialogs: a file to its compressed, encrypted form in
// 1 MB chunks and back. Used by the Tools menu's commands and by quorlin.
#pragma once

#include "ToolProgress.h"
#include "ToolSettings.h"

#include <cstdint>
#include <string>

namespace PelkTools {

struct tFileJob {
    std::string source;
    std::string destination; // may be the source itself: it is replaced only when complete
    std::string password;    // empty: the settings' default file password
    tToolSettings settings = toolSettings();
    int threads = 1;      // chunks compressed or decompressed at once
    int chunkPauseMs = 0; // the desktop's pause after each chunk
};

enum class eFileResult {
    Done,
    Cancelled,
    CannotRead,
    CannotCreate,
    CannotWrite,
    EncryptionError,
    Corrupted,
    CannotDecrypt,
    DecryptionError,
};

struct tFileOutcome {
    eFileResult result = eFileResult::Done;
    std::string detail; // what exactly, for a log line or the console

    bool ok() const { return result == eFileResult::Done; }
    // The message the user sees, untranslated.
    const char* message() const;
};

// Every failure and a cancel leave no output behind and the source untouched.
tFileOutcome encryptFile(const tFileJob& job, IToolProgress* progress);
tFileOutcome decryptFile(const tFileJob& job, IToolProgress* progress);

// Opens the first chunk of an encrypted file with the job's password, writing nothing: a wrong
// password (DecryptionError, CannotDecrypt) or a file that is no encrypted file (Corrupted) is
// known before anyone is asked where to save. Done for a sound first chunk or no chunks.
tFileOutcome checkDecryptionPassword(const tFileJob& job);

} // namespace PelkTools
