// The Tools menu: file encryption, text encrypter, passwords generator and wipe manager.
#include "frame/CMainFrame.h"

#include "CPasswordsGeneratorDlg.h"
#include "CTextEncoderDlg.h"
#include "CWipeManagerDlg.h"
#include "FileCommands.h"

namespace QuorlinGui {

// Runs a Tools menu command and returns true, or returns false for an id that is not a tool so the
// caller can handle it. Each dialog is modal and is destroyed at the end of its braced case.
bool CMainFrame::runToolCommand(int id) {
    switch (id) {
    case IdEncryptFile:
        PelkToolsUi::encryptFileCommand(this);
        return true;
    case IdDecryptFile:
        PelkToolsUi::decryptFileCommand(this);
        return true;
    case IdTextEncrypter: {
        PelkToolsUi::CTextEncoderDlg dialog(this);
        dialog.exec();
        return true;
    }
    case IdPasswordsGenerator: {
        PelkToolsUi::CPasswordsGeneratorDlg dialog(this);
        dialog.exec();
        return true;
    }
    case IdWipeManager: {
        PelkToolsUi::CWipeManagerDlg dialog(this);
        dialog.exec();
        return true;
    }
    default:
        return false;
    }
}

} // namespace QuorlinGui
