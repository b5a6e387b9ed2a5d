/*
 * Builds a modal form with a file system list and a volume label field. choose() either runs that
 * form and copies both values out, or passes the same out-parameters to a test responder. The
 * responder is held in a file-level variable; setResponder swaps it and returns the old one so the
 * caller can restore it.
 */
#include "dialogs/CFormatDlg.h"

#include "PelkUtilities/DialogHelpers.h"
#include "PelkUtilities/Translate.h"
#include "ui/ControlId.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

using PelkUtilities::translated;

namespace QuorlinGui {

namespace {

// Empty until setResponder is called; while it is empty, choose shows the real dialog.
CFormatDlg::tResponder g_responder;

} // namespace

CFormatDlg::CFormatDlg(const QString& disk, QWidget* parent)
    : QDialog(parent), m_fileSystem(new QComboBox(this)), m_label(new QLineEdit(this)) {
    setWindowTitle(translated("Format disk") + " " + disk);
    m_fileSystem->addItems({"FAT", "FAT32", "NTFS", "EXT4"});
    // Preselected, so OK without a change formats as NTFS.
    m_fileSystem->setCurrentText("NTFS");
    Desktop::setControlId(m_fileSystem, ControlFileSystem);
    Desktop::setControlId(m_label, ControlLabel);
    // Eleven characters, the same bound as the validator's {0,11}.
    m_label->setMaxLength(11);
    // Labels every file system of the list takes.
    m_label->setValidator(
        new QRegularExpressionValidator(QRegularExpression("[A-Za-z0-9 _-]{0,11}"), m_label));

    auto* form = new QFormLayout;
    form->addRow(translated("File system:"), m_fileSystem);
    form->addRow(translated("Volume label:"), m_label);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(translated("Format"));
    buttons->button(QDialogButtonBox::Cancel)->setText(translated("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(320);
}

QString CFormatDlg::fileSystem() const {
    return m_fileSystem->currentText();
}

QString CFormatDlg::label() const {
    return m_label->text();
}

CFormatDlg::tResponder CFormatDlg::setResponder(tResponder responder) {
    tResponder previous = std::move(g_responder);
    g_responder = std::move(responder);
    return previous;
}

// On Cancel, fileSystem and label are left untouched. With a responder set, the responder's return
// value alone decides, and the disk and parent are not used.
bool CFormatDlg::choose(const QString& disk, QWidget* parent, QString& fileSystem, QString& label) {
    if (g_responder)
        return g_responder(fileSystem, label);
    CFormatDlg dialog(disk, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    fileSystem = dialog.fileSystem();
    label = dialog.label();
    return true;
}

} // namespace QuorlinGui
