/*
 * Shows message boxes as QMessageBox and file dialogs through a replaceable responder. Flags are
 * split into an icon nibble and a button nibble, and the pressed button is mapped back to an Id
 * code. askForFile calls whichever responder is current, either the real QFileDialog or one a test
 * installed. It remembers the folder of any absolute answer, and fileDialogStart reads that folder
 * to decide where the next dialog opens.
 */
#include "ui/Dialogs.h"

#include "PelkUtilities/MessageBox.h"
#include "PelkUtilities/Translate.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include <utility>

namespace Desktop {

namespace {

int showWidgetMessageBox(PelkUtilities::HWND parent, const std::string& text,
                         const std::string& caption, unsigned flags) {
    using namespace PelkUtilities;
    QMessageBox box(parent);
    box.setText(QString::fromStdString(text));
    box.setWindowTitle(QString::fromStdString(caption));
    // The high nibble of the flags selects the icon; any value other than these four leaves the
    // box without one.
    switch (flags & 0xF0) {
    case MbIconError:
        box.setIcon(QMessageBox::Critical);
        break;
    case MbIconQuestion:
        box.setIcon(QMessageBox::Question);
        break;
    case MbIconExclamation:
        box.setIcon(QMessageBox::Warning);
        break;
    case MbIconInformation:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    // The low nibble selects the buttons; anything but Yes/No or OK/Cancel gets a single OK.
    switch (flags & 0xF) {
    case MbYesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        break;
    case MbOkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    // The buttons speak the program's language, not the system's.
    const std::pair<QMessageBox::StandardButton, const char*> labels[] = {
        {QMessageBox::Yes, "Yes"},
        {QMessageBox::No, "No"},
        {QMessageBox::Ok, "OK"},
        {QMessageBox::Cancel, "Cancel"}};
    for (const auto& [button, english] : labels) {
        // button() is null for a button that is not on this box, so only the buttons shown are
        // relabelled.
        if (QAbstractButton* control = box.button(button))
            control->setText(QString::fromStdString(translate(english)));
    }
    switch (box.exec()) {
    case QMessageBox::Yes:
        return IdYes;
    case QMessageBox::No:
        return IdNo;
    case QMessageBox::Cancel:
        return IdCancel;
    case QMessageBox::Ok:
        return IdOk;
    default: // closed with Escape or the window's close box
        // Escape or the close box counts as the negative answer of the button set shown, and as OK
        // for a box that only has OK.
        return (flags & 0xF) == MbYesNo ? IdNo : ((flags & 0xF) == MbOkCancel ? IdCancel : IdOk);
    }
}

// Shared for the whole process: askForFile writes it and fileDialogStart reads it.
QString& lastChosenFolder() {
    static QString folder;
    return folder;
}

QString showFileDialog(const tFileDialogRequest& request) {
    const QString start = fileDialogStart(request);
    switch (request.kind) {
    case FileDialogKind::Open:
        return QFileDialog::getOpenFileName(request.parent, request.caption, start,
                                            request.filter);
    case FileDialogKind::Save:
        return QFileDialog::getSaveFileName(request.parent, request.caption, start,
                                            request.filter);
    case FileDialogKind::Directory:
        return QFileDialog::getExistingDirectory(request.parent, request.caption, start);
    }
    return {};
}

tFileDialogResponder& fileResponder() {
    static tFileDialogResponder current = showFileDialog;
    return current;
}

} // namespace

void installWidgetMessageBoxes() {
    PelkUtilities::setMessageBoxResponder(showWidgetMessageBox);
}

QString askForFile(const tFileDialogRequest& request) {
    const QString chosen = fileResponder()(request);
    // An empty or relative answer leaves the remembered folder as it was. A chosen directory is
    // remembered itself, and a file by its folder, so "/home/a/docs/x.qvc" leaves "/home/a/docs".
    if (!chosen.isEmpty() && QDir::isAbsolutePath(chosen))
        lastChosenFolder() = request.kind == FileDialogKind::Directory
                                 ? QDir::cleanPath(chosen)
                                 : QFileInfo(chosen).absolutePath();
    return chosen;
}

QString fileDialogStart(const tFileDialogRequest& request) {
    if (QDir::isAbsolutePath(request.directory))
        return request.directory;
    const QString base = lastChosenFolder().isEmpty() ? QDir::homePath() : lastChosenFolder();
    // With "/home/a/docs" remembered, a Save request for "new.qvc" starts at
    // "/home/a/docs/new.qvc".
    return request.directory.isEmpty() ? base : base + QLatin1Char('/') + request.directory;
}

tFileDialogResponder setFileDialogResponder(tFileDialogResponder responder) {
    if (!responder)
        responder = showFileDialog;
    // std::exchange installs the new responder and hands back the one it replaced, so a test can
    // put it back afterwards.
    return std::exchange(fileResponder(), std::move(responder));
}

} // namespace Desktop
