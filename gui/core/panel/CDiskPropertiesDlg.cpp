/*
 * Builds a read-only dialog that lists one disk's facts as name/value rows. The constructor first
 * turns each fact into translated text and keeps the pairs in m_rows, so rows() returns exactly
 * what is displayed. It then makes one selectable, word-wrapping label per row in a form above a
 * single Close button.
 */
#include "panel/CDiskPropertiesDlg.h"

#include "PelkUtilities/Translate.h"
#include "model/FormatSize.h"
#include "model/TranslatedFormat.h"
#include "shared/CipherIds.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using PelkUtilities::translate;

namespace QuorlinGui {

namespace {

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

QString sizeText(uint64_t bytes) {
    return text(QuorlinCore::formatSize(static_cast<int64_t>(bytes)));
}

} // namespace

CDiskPropertiesDlg::CDiskPropertiesDlg(const QuorlinCore::tDiskFacts& facts, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(text(QuorlinCore::withArgument("Properties of disk %s", facts.rootPath)));
    // An empty container path stands for a disk without a container file, which is shown as the
    // translated word "RAM".
    const std::string container =
        facts.containerPath.empty() ? translate("RAM") : facts.containerPath;
    // The order of this list is the display order, because the loop below adds the form rows in
    // the same order.
    m_rows = {
        {text(translate("Folder:")), text(facts.folderPath)},
        {text(translate("File system:")), text(facts.fileSystem)},
        {text(translate("Size:")), sizeText(facts.totalBytes)},
        {text(translate("Used space:")), sizeText(facts.usedBytes)},
        {text(translate("Free space:")), sizeText(facts.freeBytes)},
        {text(translate("Container file:")), text(container)},
        {text(translate("Encryption:")),
         text(translate(std::string(CipherIds::nameOf(facts.cipherId))))},
        {text(translate("Access:")), text(translate(facts.readOnly ? "Read only" : "Full"))},
    };
    auto* form = new QFormLayout;
    for (const auto& [name, value] : m_rows) {
        auto* shown = new QLabel(value);
        // Paths are copied from here into a terminal or a file manager's address line.
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        shown->setWordWrap(true);
        form->addRow(name, shown);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    buttons->button(QDialogButtonBox::Close)->setText(text(translate("Close")));
    // Close is wired only to reject, so exec() returns Rejected however the dialog ends.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Passing this installs the layout on the dialog, and the dialog then owns the form, its
    // labels and the button box.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(420);
}

} // namespace QuorlinGui
