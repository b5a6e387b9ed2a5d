/*
 * Builds the About dialog: an icon on the left, and beside it a column of selectable, word-wrapped
 * labels with the name, version, build and licence. An OK button below accepts the dialog. The
 * labels are kept in m_lines in display order, so texts() returns exactly what is shown.
 */
#include "app/CAboutBox.h"

#include "PelkUtilities/Translate.h"
#include "app/HelpFiles.h"
#include "app/Resources.h"
#include "model/TranslatedFormat.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using PelkUtilities::translate;

namespace QuorlinGui {

CAboutBox::CAboutBox(QWidget* parent) : QDialog(parent) {
    // Resources must be registered before the icon is looked up by its resource path.
    initResources();
    setWindowTitle(QString::fromStdString(translate("About Quorlin")));
    auto* icon = new QLabel;
    icon->setPixmap(QIcon(":/icons/16").pixmap(64, 64));
    icon->setAlignment(Qt::AlignTop);

    auto* name = new QLabel("Quorlin");
    QFont big = name->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.6);
    name->setFont(big);
    const auto line = [](const std::string& text) {
        // CRLF pairs, as in the licence text, become single newlines, so each break shows as one
        // line break.
        auto* label = new QLabel(QString::fromStdString(text).replace("\r\n", "\n"));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setWordWrap(true);
        return label;
    };
    // The name label comes first, so texts() starts with it; the version and build lines fill
    // their values into translated formats.
    m_lines = {name, line(QuorlinCore::withArgument("Version %s", programVersion())),
               line(QuorlinCore::withArgument("Build: %s", buildDescription())),
               line(translate(licenceText()))};

    auto* text = new QVBoxLayout;
    for (QLabel* label : m_lines)
        text->addWidget(label);
    text->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addSpacing(12);
    // A stretch factor of 1 gives the text column the spare width beside the icon.
    top->addLayout(text, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    buttons->button(QDialogButtonBox::Ok)->setText(QString::fromStdString(translate("OK")));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
    setMinimumWidth(380);
}

QStringList CAboutBox::texts() const {
    QStringList all;
    for (const QLabel* label : m_lines)
        all << label->text();
    return all;
}

} // namespace QuorlinGui
