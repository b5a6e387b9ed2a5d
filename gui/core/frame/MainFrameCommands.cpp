// The main window's commands on disks and favourites.
#include "frame/CMainFrame.h"

#include "FormatProgress.h"
#include "PelkUtilities/DialogHelpers.h"
#include "PelkUtilities/IPelkFactory.h"
#include "PelkUtilities/MessageBox.h"
#include "PelkUtilities/Translate.h"
#include "dialogs/CFormatDlg.h"
#include "drivecontrol/Corvend.h"
#include "frame/CContainerList.h"
#include "model/DiskFacts.h"
#include "model/DiskUsers.h"
#include "model/TranslatedFormat.h"
#include "panel/CDiskPropertiesDlg.h"
#include "ui/Dialogs.h"
#include "ui/Shell.h"
#include "win32/Volumes.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>
#include <filesystem>

using PelkUtilities::CWaitCursor;
using PelkUtilities::messageBox;
using PelkUtilities::showErrorBox;
using PelkUtilities::translate;
namespace mb = PelkUtilities;

namespace QuorlinGui {

using QuorlinCore::withArgument;

namespace {

// Two file filters for the file dialogs, separated by ";;": the first shows only .qvc containers,
// the second every file.
constexpr char ContainerFilter[] = "Quorlin container (*.qvc);;All files (*)";

// True only when the person answers Yes; closing the box or any other answer counts as No. The
// title is always the translated "Warning".
bool askYesNo(QWidget* parent, const std::string& text, unsigned icon) {
    return messageBox(parent, text, translate("Warning"), mb::MbYesNo | icon) == mb::IdYes;
}

// The wait cursor while the drive-control library works.
QString e4defragProgram() {
    // Because a list of folders is given, Qt looks only in these three folders and not on the
    // PATH. An empty result means the defragmenter is not there, which canDefragmentSelected
    // treats as no defragmenting.
    return QStandardPaths::findExecutable("e4defrag", {"/usr/sbin", "/sbin", "/usr/bin"});
}

} // namespace

// Rows whose disk text yields letter 0 are left out, so the result can be shorter than m_rows.
std::vector<char> CMainFrame::mountedLetters() const {
    std::vector<char> letters;
    for (const auto& row : m_rows) {
        if (const char letter = QuorlinCore::letterOf(row.disk); letter != 0)
            letters.push_back(letter);
    }
    return letters;
}

// Each row adds a line break, the disk, two spaces and its container. A non-empty result gets one
// more break in front, so it starts on a blank line under the question. With rows "X:" /a.qvc and
// "Y:" /b.qvc it gives "\r\n\r\nX:  /a.qvc\r\nY:  /b.qvc". With no rows it stays empty.
std::string CMainFrame::listOfDisks() const {
    std::string text;
    for (const auto& row : m_rows)
        text += "\r\n" + row.disk + "  " + row.containerPath;
    return text.empty() ? text : "\r\n" + text;
}

// Letters with no drive object, or no folder, are skipped without a word. Disks that no program
// holds add nothing.
std::string CMainFrame::programsOnDisks(const std::vector<char>& letters) const {
    // Named so that the person can close them rather than force the disk away from them.
    std::string text;
    for (const char letter : letters) {
        PelkDrive::IDriveInfo* drive = m_control != nullptr ? m_control->getDrive(letter) : nullptr;
        if (drive == nullptr || drive->getFolderPath() == nullptr)
            continue;
        const std::string users =
            QuorlinCore::describeUsers(QuorlinCore::programsUsing(drive->getFolderPath()));
        if (!users.empty())
            text += "\r\n\r\n" + withArgument("Programs using disk %s:", std::string(1, letter) + ":\\") +
                    "\r\n" + users;
    }
    return text;
}

// Empty when nothing mounted is selected, there is no drive control, or the library knows no drive
// for that letter. Callers take empty to mean "do nothing".
QString CMainFrame::folderOfSelectedDisk() const {
    const char letter = selectedLetter();
    PelkDrive::IDriveInfo* drive =
        letter != 0 && m_control != nullptr ? m_control->getDrive(letter) : nullptr;
    return drive != nullptr ? QString::fromUtf8(drive->getFolderPath()) : QString();
}

void CMainFrame::mountWithFileDialog() {
    Desktop::tFileDialogRequest request;
    request.kind = Desktop::FileDialogKind::Open;
    request.parent = this;
    request.caption = QString::fromStdString(translate("Mount container"));
    request.filter = ContainerFilter;
    const QString file = Desktop::askForFile(request);
    if (!file.isEmpty())
        mountContainerFile(file);
}

// The letter is taken from the first column of the selected row. The first try is not forced. Only
// if it fails is the person asked again, with the programs that hold the disk, before forcing. If
// the person declines the force, the lists are not read again.
void CMainFrame::unmountSelected() {
    const int row = selectedMountedRow();
    if (row < 0 || m_control == nullptr)
        return;
    const std::string disk = m_mountedList->topLevelItem(row)->text(0).toStdString();
    const char letter = QuorlinCore::letterOf(disk);
    if (!askYesNo(this, withArgument("Are you sure to unmount disk %s?", disk),
                  mb::MbIconExclamation))
        return;
    CWaitCursor wait;
    if (m_control->unmountDisk(letter, false)) {
        refreshDrives();
        return;
    }
    if (askYesNo(this,
                 withArgument("Disk %s is used. Do you want to forcibly unmount?", disk) +
                     programsOnDisks({letter}),
                 mb::MbIconExclamation)) {
        m_control->unmountDisk(letter, true);
        refreshDrives();
    }
}

// The refresh after the first try matters. mountedLetters reads m_rows, so the second question
// names only programs on disks that are still mounted, not on those the first pass already
// removed.
void CMainFrame::unmountAllAsk() {
    if (m_rows.empty() || m_control == nullptr)
        return;
    if (!askYesNo(this, translate("Are you sure to unmount all virtual disks?") + listOfDisks(),
                  mb::MbIconExclamation))
        return;
    CWaitCursor wait;
    const bool unmounted = m_control->unmountAll(false);
    refreshDrives();
    if (!unmounted &&
        askYesNo(this,
                 translate("Some disks are used. Do you want to forcibly unmount disks ?") +
                     programsOnDisks(mountedLetters()),
                 mb::MbIconExclamation)) {
        m_control->unmountAll(true);
        refreshDrives();
    }
}

// Forces every disk off at once, with no question and no list of programs.
void CMainFrame::unmountAllForced() {
    if (m_rows.empty() || m_control == nullptr)
        return;
    CWaitCursor wait;
    m_control->unmountAll(true);
    refreshDrives();
}

void CMainFrame::explore() {
    exploreFolder(folderOfSelectedDisk());
}

// The window is held through a QPointer because the fallback may run after this window is gone.
// The message is then dropped instead of touching a deleted frame.
void CMainFrame::exploreFolder(const QString& folder) {
    if (folder.isEmpty())
        return;
    // Without a file manager the person still learns where the files are.
    QPointer<CMainFrame> self(this);
    Desktop::openFolder(folder, [self, folder] {
        if (self != nullptr)
            messageBox(self,
                       withArgument("No file manager could show the disk. Its files are in:\r\n%s",
                                    folder.toStdString()),
                       translate("Message"), mb::MbOk | mb::MbIconInformation);
    });
}

// On desktops with a primary selection (middle-click paste), the folder goes there too, so both
// ways of pasting give it.
void CMainFrame::copySelectedPath() {
    const QString folder = folderOfSelectedDisk();
    if (folder.isEmpty())
        return;
    QApplication::clipboard()->setText(folder);
    if (QApplication::clipboard()->supportsSelection())
        QApplication::clipboard()->setText(folder, QClipboard::Selection);
    setStatusText(QString::fromStdString(withArgument("Copied: %s", folder.toStdString())));
}

// The drive is refreshed before its facts are read, so the figures are current. The facts are
// captured by value, so our own dialog still has them if the desktop cannot show its window and
// the callback runs later.
void CMainFrame::showSelectedProperties() {
    const char letter = selectedLetter();
    PelkDrive::IDriveInfo* drive =
        letter != 0 && m_control != nullptr ? m_control->getDrive(letter) : nullptr;
    if (drive == nullptr)
        return;
    drive->refresh();
    const QuorlinCore::tDiskFacts facts = QuorlinCore::readDiskFacts(drive);
    QPointer<CMainFrame> self(this);
    // The desktop's own window where a file manager offers one; ours otherwise.
    Desktop::showItemProperties(QString::fromStdString(facts.folderPath), QString(), [self, facts] {
        if (self != nullptr)
            self->showOwnProperties(facts);
    });
}

// The dialog is modeless and deletes itself on close, so the frame keeps no pointer to it.
void CMainFrame::showOwnProperties(const QuorlinCore::tDiskFacts& facts) {
    auto* dialog = new CDiskPropertiesDlg(facts, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

// The order is fixed: first the data-loss question, then the format dialog. Cancelling either one
// leaves the disk alone.
void CMainFrame::formatSelected() {
    const int row = selectedMountedRow();
    if (row < 0 || m_control == nullptr)
        return;
    const QString disk = m_mountedList->topLevelItem(row)->text(0);
    const char letter = QuorlinCore::letterOf(disk.toStdString());
    if (!askYesNo(this,
                  translate("Warning: ALL DATA WILL BE DESTROYED\r\nAre you sure to format disk?"),
                  mb::MbIconExclamation))
        return;
    QString fileSystem;
    QString label;
    if (!CFormatDlg::choose(disk, this, fileSystem, label))
        return;
    PelkDrive::IPelkDriveControl* control = m_control;
    const std::string system = fileSystem.toStdString();
    const std::string name = label.toStdString();
    uint32_t error = 0;
    PelkUtilities::RefPtr<PelkUtilities::IBuilder> builder = getPelkFactory()->createBuilder();
    // The task captures the locals by reference. On failure it reads the last error right away,
    // before other calls can overwrite it, and hands the code back through error for the box after
    // run returns.
    builder->addTask(translate("Formatting disk").c_str(), [&](PelkUtilities::IBuilder* stage) {
        PelkContainers::tFormatCallback progress(stage);
        if (control->formatDisk(letter, system.c_str(), name.c_str(), &progress))
            return true;
        error = getLastError();
        return false;
    });
    // Cancel is turned off, so a format that has started cannot be broken off from the progress
    // window.
    builder->enableCancel(false);
    builder->run(this, translate("Format").c_str());
    // The lists are read again whether or not the format worked; only a non-zero error code brings
    // up the error box.
    refreshDrives();
    if (error != 0)
        showErrorBox(this, translate(getErrorDescription(error)));
}

// The root comes from the first column of the row. All three must hold: the volume query succeeds,
// the file-system name is exactly "EXT4", and e4defrag is found.
bool CMainFrame::canDefragmentSelected() const {
    const int row = selectedMountedRow();
    if (row < 0)
        return false;
    const std::string root = m_mountedList->topLevelItem(row)->text(0).toStdString();
    // The buffer is zeroed, so a query that fills nothing still compares as an empty name.
    char fileSystem[64] = {};
    // ext4 brings its own defragmenter; the other file systems have none here.
    return GetVolumeInformationA(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, fileSystem,
                                 sizeof fileSystem) &&
           std::string(fileSystem) == "EXT4" && !e4defragProgram().isEmpty();
}

void CMainFrame::defragmentSelected() {
    const QString folder = folderOfSelectedDisk();
    if (folder.isEmpty() || !canDefragmentSelected())
        return;
    // The process is a child of the frame, and it is also deleted from its own finished handler.
    auto* process = new QProcess(this);
    process->setProgram(e4defragProgram());
    process->setArguments({"-v", folder});
    // With stdout and stderr merged, the last non-empty line of whichever one spoke last is added
    // under the message.
    process->setProcessChannelMode(QProcess::MergedChannels);
    setStatusText(QString::fromStdString(translate("Defragmenting...")));
    connect(process, &QProcess::finished, this, [this, process](int code, QProcess::ExitStatus) {
        const QStringList lines =
            QString::fromLocal8Bit(process->readAll()).split('\n', Qt::SkipEmptyParts);
        const std::string last =
            lines.isEmpty() ? std::string() : lines.last().trimmed().toStdString();
        process->deleteLater();
        // The disk panel is read again so it shows the figures after defragmenting.
        showSelectedDisk();
        messageBox(this,
                   translate(code == 0 ? "Defragmentation complete" : "Defragmentation failed") +
                       (last.empty() ? std::string() : "\r\n" + last),
                   translate(code == 0 ? "Message" : "Error"),
                   mb::MbOk | (code == 0 ? mb::MbIconInformation : mb::MbIconError));
    });
    process->start();
}

void CMainFrame::addSelectedToFavorites() {
    const int row = selectedMountedRow();
    // The row is checked against m_rows too, because the index from the list widget is used to
    // index m_rows.
    if (row < 0 || row >= static_cast<int>(m_rows.size()))
        return;
    const std::string path = m_rows[static_cast<size_t>(row)].containerPath;
    // Disks with no container path, and containers that are already favourites, are left alone, so
    // the list holds no duplicates.
    if (path.empty() || m_options.isFavorite(path))
        return;
    m_options.addFavorite(path);
    rebuildFavorites();
}

void CMainFrame::removeSelectedFavorite() {
    const int row = selectedFavoriteRow();
    if (row < 0 || !askYesNo(this, translate("Are you sure?"), mb::MbIconExclamation))
        return;
    // The row of the favourites list is used as the index into the stored favourites. This relies
    // on rebuildFavorites listing them in stored order.
    m_options.removeFavorite(static_cast<size_t>(row));
    m_options.save();
    rebuildFavorites();
}

void CMainFrame::clearFavorites() {
    // With no favourites the question is skipped, so nothing is asked for nothing.
    if (m_options.favorites.empty() ||
        !askYesNo(this, translate("Are you sure?"), mb::MbIconExclamation))
        return;
    m_options.clearFavorites();
    m_options.save();
    rebuildFavorites();
}

void CMainFrame::addFavoriteWithFileDialog() {
    Desktop::tFileDialogRequest request;
    request.kind = Desktop::FileDialogKind::Open;
    request.parent = this;
    request.caption = QString::fromStdString(translate("Add to favorites"));
    request.filter = ContainerFilter;
    const QString file = Desktop::askForFile(request);
    if (!file.isEmpty())
        addFavoriteFile(file);
}

void CMainFrame::addFavoriteFile(const QString& path) {
    // The path is made absolute first so the duplicate check compares like with like: "a.qvc"
    // opened from /data becomes "/data/a.qvc" and matches that stored entry.
    const std::string file = QFileInfo(path).absoluteFilePath().toStdString();
    if (m_options.isFavorite(file))
        return;
    m_options.addFavorite(file);
    m_options.save();
    rebuildFavorites();
}

} // namespace QuorlinGui
