// The key slot layout first: Qt defines slots as a keyword.
#include "shared/KeySlot.h"

#include "tBackupInterface.h"

#include "CWizard.h"
#include "CommandEvent.h"
#include "ControlIds.h"
#include "HeaderBackup.h"
#include "SecretPrompts.h"
#include "SecureText.h"

#include "PelkUtilities/DialogHelpers.h"
#include "PelkUtilities/MessageBox.h"
#include "PelkUtilities/Translate.h"
#include "ui/ControlId.h"
#include "ui/Dialogs.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using PelkContainers::tHeaderFileResult;
using PelkUtilities::showErrorBox;
using PelkUtilities::translate;
using PelkUtilities::translated;
using PelkWizard::CWizardPage;
namespace mb = PelkUtilities;

namespace QuorlinProperties {

namespace {

// Done shows nothing and returns false. Any other result shows its translated message and returns
// true, so callers use !failed as their success value.
bool failed(QWidget* parent, tHeaderFileResult result) {
    if (result == tHeaderFileResult::Done)
        return false;
    showErrorBox(parent, translate(PelkContainers::headerFileMessage(result)));
    return true;
}

struct tPageControls {
    int label;
    int edit;
    int browse;
    const char* text;
};

// Indexed by page, 0 for the container and 1 for the header. buildPage, pathEdit and onMessage all
// read it, so their control ids always match.
constexpr tPageControls PageControls[] = {
    {kIdContainerPathLabel, kIdContainerPath, kIdContainerBrowse, "Container path"},
    {kIdHeaderPathLabel, kIdHeaderPath, kIdHeaderBrowse, "Security header path"},
};

QLineEdit* pathEdit(int pageIndex, QWidget* page) {
    return Desktop::findControl<QLineEdit>(page, PageControls[pageIndex].edit);
}

// Surrounding spaces are dropped, and an empty field stays empty instead of becoming the current
// folder. For example, " a.qvc " becomes a.qvc under the current folder.
std::string pathOf(int pageIndex, QWidget* page) {
    QLineEdit* edit = pathEdit(pageIndex, page);
    const QString text = edit != nullptr ? edit->text().trimmed() : QString();
    return text.isEmpty() ? std::string() : QFileInfo(text).absoluteFilePath().toStdString();
}

} // namespace

QString tBackupInterface::pageTitle(int pageIndex) const {
    // Rows follow the mode (backup, then restore) and columns follow the page index.
    static const char* const Titles[2][2] = {
        {"Backup: select container", "Backup: select header"},
        {"Restore: select container", "Restore: select header"}};
    return translated(Titles[restore() ? 1 : 0][pageIndex]);
}

void tBackupInterface::buildPage(int pageIndex, CWizardPage* page) const {
    const tPageControls& controls = PageControls[pageIndex];
    auto* label = new QLabel(translated(controls.text), page);
    auto* edit = new QLineEdit(page);
    auto* browse = new QPushButton(QStringLiteral("..."), page);
    Desktop::setControlId(label, controls.label);
    Desktop::setControlId(edit, controls.edit);
    Desktop::setControlId(browse, controls.browse);
    browse->setAutoDefault(false);
    label->setBuddy(edit);
    edit->setMinimumWidth(320);
    auto* layout = new QGridLayout(page);
    // The label spans both columns of row 0, the field and the browse button share row 1, and row
    // 2 takes the spare height.
    layout->addWidget(label, 0, 0, 1, 2);
    layout->addWidget(edit, 1, 0);
    layout->addWidget(browse, 1, 1);
    layout->setRowStretch(2, 1);
}

void tBackupInterface::onInitPage(int, CWizardPage* page) {
    // Remembered so onFinish and finishRestore have a window to put their messages on.
    m_page = page;
}

bool tBackupInterface::onMessage(int pageIndex, CWizardPage* page, QEvent* event, qintptr& result) {
    // A page being shown also updates m_page. Only a click on this page's own browse button is
    // handled, and everything else returns false.
    if (event->type() == QEvent::Show)
        m_page = page;
    if (event->type() != PelkWizard::tCommandEvent::eventType())
        return false;
    const auto* command = static_cast<PelkWizard::tCommandEvent*>(event);
    if (command->controlId() != PageControls[pageIndex].browse ||
        command->kind() != PelkWizard::CommandKind::Clicked)
        return false;
    browse(pageIndex, page);
    // Sets result to 1 and returns true to mark the command handled.
    result = 1;
    return true;
}

void tBackupInterface::browse(int pageIndex, CWizardPage* page) {
    Desktop::tFileDialogRequest request;
    request.parent = page->window();
    request.caption = pageTitle(pageIndex);
    // The container page always opens an existing file. The header page opens one for restore, and
    // for backup uses a save dialog with the default header file name suggested.
    if (pageIndex == 0) {
        request.kind = Desktop::FileDialogKind::Open;
        request.filter = QStringLiteral("%1 (*.qvc);;%2 (*)")
                             .arg(translated("Quorlin container"), translated("All files"));
    } else {
        // The save dialog asks before replacing a file.
        request.kind = restore() ? Desktop::FileDialogKind::Open : Desktop::FileDialogKind::Save;
        request.directory = restore() ? QString() : QString(PelkContainers::DefaultHeaderFileName);
        request.filter = QStringLiteral("%1 (*.hdr)").arg(translated("Container header"));
    }
    const QString chosen = Desktop::askForFile(request);
    if (!chosen.isEmpty())
        pathEdit(pageIndex, page)->setText(chosen);
}

bool tBackupInterface::onLeavePage(int pageIndex, CWizardPage* page) {
    QWidget* parent = page->window();
    if (pageIndex == 0) {
        // The path is stored before the check, so onFinish reads whatever was on the page when the
        // user left it.
        m_containerPath = pathOf(0, page);
        return !failed(parent, PelkContainers::checkContainerPath(m_containerPath, restore()));
    }
    // The header path is checked for the current mode before the restore-only size check below.
    m_headerPath = pathOf(1, page);
    if (failed(parent, PelkContainers::checkHeaderPath(m_headerPath, restore())))
        return false;
    // Only a whole header is ever written into a container: anything else is refused here,
    // before the password is asked.
    if (restore() && QFileInfo(QString::fromStdString(m_headerPath)).size() != Qvc::HeaderSize)
        return !failed(parent, tHeaderFileResult::NotAHeaderFile);
    return true;
}

// Backup writes the header from the container to the header file and reports any failure. Restore
// needs a password first.
bool tBackupInterface::onFinish() {
    if (restore())
        return finishRestore();
    QWidget* parent = m_page ? m_page->window() : nullptr;
    return !failed(parent, PelkContainers::backupHeader(m_containerPath, m_headerPath));
}

bool tBackupInterface::finishRestore() {
    QWidget* parent = m_page ? m_page->window() : nullptr;
    std::string entered;
    // Cancelling the password prompt returns false without touching the container.
    if (!askSecret({parent, tSecretKind::Current, m_allowSecretKeyFiles}, entered))
        return false;
    const PelkContainers::tSecretText password(std::move(entered));
    tHeaderFileResult result =
        PelkContainers::restoreHeader(m_headerPath, m_containerPath, password.str(), false);
    // A header of another container, or one the password does not open, only on a second Yes.
    if (PelkContainers::overridable(result)) {
        const std::string question = translate(PelkContainers::headerFileMessage(result)) + "\n" +
                                     translate("Do you want to write it anyway?");
        if (mb::messageBox(parent, question, translate("Warning"),
                           mb::MbYesNo | mb::MbIconExclamation) != mb::IdYes)
            return false;
        result = PelkContainers::restoreHeader(m_headerPath, m_containerPath, password.str(), true);
    }
    return !failed(parent, result);
}

bool runHeaderWizard(tHeaderMode mode, bool allowSecretKeyFiles, QWidget* parent) {
    // Restore asks the RestoreWarning question first, and anything but Yes returns before the
    // wizard is built.
    if (mode == tHeaderMode::Restore &&
        mb::messageBox(parent, translate(PelkContainers::RestoreWarning), translate("Warning"),
                       mb::MbYesNo | mb::MbIconExclamation) != mb::IdYes)
        return false;
    tBackupInterface handler(mode, allowSecretKeyFiles);
    PelkWizard::CWizard wizard(handler, true, handler.pageTitle(0), parent);
    for (int index = 0; index < 2; ++index)
        wizard.addPage(handler.pageTitle(index),
                       [&handler, index](CWizardPage* page) { handler.buildPage(index, page); });
    PelkUtilities::translateWindow(&wizard);
    // A nonzero result from runModal returns false without the success message.
    if (wizard.runModal())
        return false;
    mb::messageBox(parent, translate("Success"), translate("Message"), mb::MbOk);
    return true;
}

} // namespace QuorlinProperties
