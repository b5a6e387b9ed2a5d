/*
 * Runs the encrypt and decrypt file commands in one order. It picks the source, gets the password,
 * checks that the source is a readable regular file and builds a tFileJob. For decryption it then
 * tests the password on the file, then picks the destination, runs the job under a progress dialog
 * and reports the outcome. Once job.password is set it is wiped before every return, and the
 * calling window is disabled only while the job runs.
 */
#include "FileCommands.h"

#include "FileEncryption.h"
#include "PasswordDialogs.h"
#include "PelkUtilities/DialogHelpers.h"
#include "PelkUtilities/IPelkFactory.h"
#include "PelkUtilities/MessageBox.h"
#include "PelkUtilities/Translate.h"
#include "ProgressAdapter.h"
#include "SecureText.h"
#include "ui/Dialogs.h"

#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using PelkUtilities::showErrorBox;
using PelkUtilities::translate;

namespace PelkToolsUi {

namespace {

constexpr char AllFilesFilter[] = "All files (*)";
constexpr char WrongPasswordText[] =
    "The file does not open with this password: the password is wrong, or the file was "
    "changed or damaged.";

// Opens the shared file chooser with the translated caption; proposal becomes the starting
// directory, which is the source's path when saving.
QString askPath(QWidget* window, Desktop::FileDialogKind kind, const char* caption,
                const QString& proposal = {}) {
    Desktop::tFileDialogRequest request;
    request.kind = kind;
    request.parent = window;
    request.caption = QString::fromStdString(translate(caption));
    request.directory = proposal;
    request.filter = AllFilesFilter;
    return Desktop::askForFile(request);
}

bool readable(const std::string& path) {
    // Opens read-only and checks the open descriptor, so the answer is about the file actually
    // opened: true only for a regular file this process can read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    const bool file = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    return file;
}

bool askNewPassword(QWidget* window, std::string& password) {
    // A new password for encryption, with the strength checks and the keyfile field turned off.
    PelkWizard::CChangePasswordDlg dialog(window);
    dialog.setStrengthChecks(false);
    dialog.setKeyfileField(false);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    password = dialog.password();
    return true;
}

bool askExistingPassword(QWidget* window, std::string& password) {
    PelkWizard::CPasswordDlg dialog(window);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    password = dialog.password();
    return true;
}

// Disables a window for its own lifetime and enables it again on destruction; a null window is
// left alone.
class CDisabledWhileRunning final {
public:
    explicit CDisabledWhileRunning(QWidget* window) : m_window(window) {
        if (m_window != nullptr)
            m_window->setEnabled(false);
    }
    ~CDisabledWhileRunning() {
        if (m_window != nullptr)
            m_window->setEnabled(true);
    }

private:
    QWidget* m_window;
};

void runFileCommand(QWidget* window, bool encrypt) {
    const QString source =
        askPath(window, Desktop::FileDialogKind::Open, encrypt ? "Encrypt file" : "Decrypt file");
    if (source.isEmpty())
        return;
    std::string typed;
    // The typed copy moves into a tSecretText and is wiped before the answer is looked at, so a
    // cancelled dialog leaves no plain copy either.
    const bool asked = encrypt ? askNewPassword(window, typed) : askExistingPassword(window, typed);
    PelkContainers::tSecretText password(typed);
    PelkContainers::wipeString(typed);
    if (!asked)
        return;
    // Made absolute before the readability check and the job use it.
    const std::string sourcePath = QFileInfo(source).absoluteFilePath().toStdString();
    if (!readable(sourcePath)) {
        showErrorBox(window, translate("Can not read file"));
        return;
    }
    PelkTools::tFileJob job;
    job.source = sourcePath;
    job.password = password.str();
    // hardware_concurrency can return 0, so the job gets at least one thread.
    job.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    job.chunkPauseMs = kChunkPauseMs;
    // A wrong password shows in the first chunk: said before a place to save is asked for.
    if (!encrypt) {
        const PelkTools::tFileOutcome check = PelkTools::checkDecryptionPassword(job);
        if (!check.ok()) {
            PelkContainers::wipeString(job.password);
            showErrorBox(window, translate(check.result == PelkTools::eFileResult::DecryptionError
                                               ? WrongPasswordText
                                               : check.message()));
            return;
        }
    }
    // The chooser asks before overwriting; the source itself is replaced only when complete.
    const QString destination = askPath(window, Desktop::FileDialogKind::Save,
                                        encrypt ? "Save encrypted file" : "Save decrypted file",
                                        QString::fromStdString(sourcePath));
    if (destination.isEmpty()) {
        // A cancelled save chooser ends the command after wiping the job's password.
        PelkContainers::wipeString(job.password);
        return;
    }
    job.destination = QFileInfo(destination).absoluteFilePath().toStdString();

    // The main window waits while the job runs; the progress dialog (a window of its own)
    // keeps its Cancel.
    CDisabledWhileRunning disabled(window);
    CProgressDialogAdapter progress(getPelkFactory()->createProgressDialog(window));
    // Taken before the run and used as the parent of the closing boxes.
    QWidget* progressWindow = progress.dialog()->getWindow();
    const PelkTools::tFileOutcome outcome =
        encrypt ? PelkTools::encryptFile(job, &progress) : PelkTools::decryptFile(job, &progress);
    // Wiped as soon as the run returns, whatever the outcome.
    PelkContainers::wipeString(job.password);
    if (outcome.ok()) {
        // The progress window closes by itself: without a word the person cannot tell a
        // finished file from a vanished window.
        const QString done = PelkUtilities::translated(encrypt ? "The file was encrypted into %1."
                                                               : "The file was decrypted into %1.")
                                 .arg(QString::fromStdString(job.destination));
        PelkUtilities::messageBox(progressWindow, done.toStdString(),
                                  translate(encrypt ? "Encrypt file" : "Decrypt file"),
                                  PelkUtilities::MbOk | PelkUtilities::MbIconInformation);
    } else if (outcome.result != PelkTools::eFileResult::Cancelled) {
        showErrorBox(progressWindow, translate(outcome.message()));
    }
}

} // namespace

void encryptFileCommand(QWidget* window) {
    runFileCommand(window, true);
}

void decryptFileCommand(QWidget* window) {
    runFileCommand(window, false);
}

} // namespace PelkToolsUi
