/*
 * Builds a dialog whose length field, checkable list of character classes and read-only result
 * line feed PelkTools::generatePassword. Each list item carries its class bit under ClassRole, and
 * checkedClasses ORs the checked bits together. No item is ever current, so the combo's
 * placeholder text, kept by showCheckedClasses, names the checked classes. An event filter on the
 * popup's viewport turns a press and a release on the same row into a toggle, so several classes
 * can be ticked without the popup closing. Captions stay English until translateWindow runs at the
 * end of the constructor.
 */
#include "CPasswordsGeneratorDlg.h"

#include "PasswordGenerator.h"
#include "PelkUtilities/DialogHelpers.h"
#include "PelkUtilities/MessageBox.h"
#include "PelkUtilities/Translate.h"
#include "SecureText.h"
#include "ToolControlIds.h"
#include "ui/ControlId.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <utility>

using PelkUtilities::translate;
using PelkUtilities::translated;

namespace PelkToolsUi {

namespace {

// Left for translateWindow, which walks the whole window once it is built.
QString english(const char* text) {
    return QString::fromUtf8(text);
}

// Tags a control with its id and hands it back, so creating and tagging fit in one expression.
template <typename T> T* withId(T* control, int id) {
    Desktop::setControlId(control, id);
    return control;
}

// Data role holding each item's class bit, read back by checkedClasses and setCheckedClasses.
constexpr int ClassRole = Qt::UserRole + 1;

} // namespace

CPasswordsGeneratorDlg::CPasswordsGeneratorDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(english("Passwords generator"));
    auto* layout = new QVBoxLayout(this);

    auto* lengthRow = new QFormLayout;
    m_length = withId(new QLineEdit(QString::number(PelkTools::DefaultPasswordLength), this),
                      kIdGenLength);
    // The range reaches down to minus the maximum, so a minus sign can be typed; generate answers
    // a negative length by clearing the result. An empty field reads as 0 there and gets the
    // length message.
    m_length->setValidator(
        new QIntValidator(-PelkTools::MaxPasswordLength, PelkTools::MaxPasswordLength, m_length));
    lengthRow->addRow(withId(new QLabel(english("Password length"), this), kIdGenLengthLabel),
                      m_length);
    layout->addLayout(lengthRow);

    auto* group = withId(new QGroupBox(english("Password properties"), this), kIdGenProperties);
    auto* groupLayout = new QFormLayout(group);
    m_characterSet = withId(new QComboBox(group), kIdGenCharacterSet);
    m_classes = new QStandardItemModel(m_characterSet);
    for (const PelkTools::tCharacterClass& c : PelkTools::characterClasses()) {
        auto* item = new QStandardItem(translated(c.caption));
        // Without ItemIsSelectable the items can be checked but never picked as the combo's
        // current entry.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setData(static_cast<unsigned>(c.flag), ClassRole);
        item->setCheckState((c.flag & PelkTools::ClassesAtStart) != 0 ? Qt::Checked
                                                                      : Qt::Unchecked);
        m_classes->appendRow(item);
    }
    m_characterSet->setModel(m_classes);
    // With no current item the combo shows its placeholder text, and that text carries the checked
    // names.
    m_characterSet->setCurrentIndex(-1);
    m_characterSet->setMinimumContentsLength(36);
    // A click on an item toggles its mark and keeps the list open for the next one.
    m_characterSet->view()->viewport()->installEventFilter(this);
    // Fires on each check change; the starting states were set before this connection, hence the
    // call at the end of the constructor.
    connect(m_classes, &QStandardItemModel::itemChanged, this,
            &CPasswordsGeneratorDlg::showCheckedClasses);
    groupLayout->addRow(
        withId(new QLabel(english("Characters set"), group), kIdGenCharacterSetLabel),
        m_characterSet);
    layout->addWidget(group);

    m_result = withId(new QLineEdit(this), kIdGenResult);
    m_result->setReadOnly(true);
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::TypeWriter);
    m_result->setFont(mono);
    layout->addWidget(m_result);

    auto* buttons = new QHBoxLayout;
    auto* generateButton = withId(new QPushButton(english("Generate"), this), kIdGenGenerate);
    // Enter anywhere in the dialog generates; the other buttons opt out of becoming the default
    // while focused.
    generateButton->setDefault(true);
    connect(generateButton, &QPushButton::clicked, this, &CPasswordsGeneratorDlg::generate);
    auto* copyButton = withId(new QPushButton(english("Copy"), this), kIdGenCopy);
    copyButton->setAutoDefault(false);
    connect(copyButton, &QPushButton::clicked, this, &CPasswordsGeneratorDlg::copyResult);
    auto* closeButton = withId(new QPushButton(english("Close"), this), kIdCancel);
    closeButton->setAutoDefault(false);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addStretch(1);
    buttons->addWidget(generateButton);
    buttons->addWidget(copyButton);
    buttons->addWidget(closeButton);
    layout->addLayout(buttons);

    // Fills the placeholder for the classes checked at start, which raised no itemChanged.
    showCheckedClasses();
    PelkUtilities::translateWindow(this);
}

// Drops the shown password from the field when the dialog is destroyed.
CPasswordsGeneratorDlg::~CPasswordsGeneratorDlg() {
    m_result->clear();
}

unsigned CPasswordsGeneratorDlg::checkedClasses() const {
    // ORs the bits of the checked rows, so checked rows with bits 1 and 4 give 5, and no checked
    // row gives 0.
    unsigned classes = 0;
    for (int row = 0; row < m_classes->rowCount(); ++row) {
        const QStandardItem* item = m_classes->item(row);
        if (item->checkState() == Qt::Checked)
            classes |= item->data(ClassRole).toUInt();
    }
    return classes;
}

void CPasswordsGeneratorDlg::setCheckedClasses(unsigned classes) {
    for (int row = 0; row < m_classes->rowCount(); ++row) {
        QStandardItem* item = m_classes->item(row);
        // A row is checked when any of its bits is in classes and unchecked otherwise, so every
        // row is rewritten.
        item->setCheckState((classes & item->data(ClassRole).toUInt()) != 0 ? Qt::Checked
                                                                            : Qt::Unchecked);
    }
}

void CPasswordsGeneratorDlg::showCheckedClasses() {
    QStringList names;
    for (int row = 0; row < m_classes->rowCount(); ++row) {
        if (m_classes->item(row)->checkState() == Qt::Checked)
            names << m_classes->item(row)->text();
    }
    // Checked names in row order joined with commas, or a dash when none is checked.
    m_characterSet->setPlaceholderText(names.isEmpty() ? QStringLiteral("-")
                                                       : names.join(QStringLiteral(", ")));
}

bool CPasswordsGeneratorDlg::eventFilter(QObject* watched, QEvent* event) {
    // Only the popup's viewport is handled here; every other object goes to the base filter.
    if (watched != m_characterSet->view()->viewport())
        return QDialog::eventFilter(watched, event);
    const bool press = event->type() == QEvent::MouseButtonPress ||
                       event->type() == QEvent::MouseButtonDblClick;
    if (press || event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = m_characterSet->view()->indexAt(mouse->position().toPoint());
        if (press) {
            // A press or double click records the row under the cursor, or -1 off the items, and
            // is passed on unchanged.
            m_pressedRow = index.isValid() ? index.row() : -1;
            return QDialog::eventFilter(watched, event);
        }
        // The click on the arrow that opened the list ends over the list: its release came
        // without a press here and ticks nothing.
        const int pressedRow = std::exchange(m_pressedRow, -1);
        // A release over an item toggles it only when its row matches the recorded press, and is
        // swallowed either way so the combo does not act on it; a release off the items falls
        // through.
        if (QStandardItem* item = m_classes->itemFromIndex(index)) {
            if (index.row() == pressedRow)
                item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked
                                                                      : Qt::Checked);
            return true;
        }
    }
    // Hiding clears the recorded row, so a press made before the list closed cannot pair with a
    // release after it reopens.
    if (event->type() == QEvent::Hide)
        m_pressedRow = -1;
    return QDialog::eventFilter(watched, event);
}

void CPasswordsGeneratorDlg::generate() {
    const unsigned classes = checkedClasses();
    // toInt gives 0 for empty or unparsable text.
    const int length = m_length->text().toInt();
    // Nothing to draw from, or nothing asked for: the last password stays, and the person
    // learns what to change.
    if (classes == 0 || length == 0) {
        // When both are wrong, the missing classes are reported first.
        const std::string why =
            classes == 0
                ? translate("Tick at least one kind of characters in the Characters set list.")
                : translated("The password length must be from 1 to %1.")
                      .arg(PelkTools::MaxPasswordLength)
                      .toStdString();
        PelkUtilities::messageBox(this, why, translate("Passwords generator"),
                                  PelkUtilities::MbOk | PelkUtilities::MbIconExclamation);
        return;
    }
    // Negative lengths, which the validator lets through, clear the result without a message.
    if (length < 0) {
        m_result->clear();
        return;
    }
    std::string password, error;
    // On failure the last password stays, and the error text is translated for the box.
    if (!PelkTools::generatePassword(classes, length, password, error)) {
        PelkUtilities::messageBox(this, translate(error), translate("Error"),
                                  PelkUtilities::MbOk | PelkUtilities::MbIconError);
        return;
    }
    m_result->setText(QString::fromStdString(password));
    // The local copy is wiped once the field holds the text.
    PelkContainers::wipeString(password);
}

void CPasswordsGeneratorDlg::copyResult() {
    // Selecting all shows what was copied; the whole field goes to the clipboard whatever was
    // selected before.
    m_result->selectAll();
    QApplication::clipboard()->setText(m_result->text());
}

} // namespace PelkToolsUi
