// The container logic first: Qt defines slots as a keyword.
#include "ContainerProperties.h"

#include "CContainerPropertiesDlg.h"

#include "ControlIds.h"
#include "HeaderBackup.h"
#include "NoEncryptionWarning.h"
#include "RecodeJournal.h"
#include "RecodeProgress.h"
#include "SecretPrompts.h"
#include "SecureText.h"

#include "PelkUtilities/DialogHelpers.h"
#include "PelkUtilities/MessageBox.h"
#include "PelkUtilities/Translate.h"
#include "shared/CipherIds.h"
#include "ui/ControlId.h"
#include "ui/Dialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using PelkContainers::CContainerProperties;
using PelkUtilities::showErrorBox;
using PelkUtilities::translate;
using PelkUtilities::translated;
namespace mb = PelkUtilities;

namespace QuorlinProperties {

namespace {

// Returns true only when the answer is IdYes, so No and any other way of closing the box both
// count as a refusal.
bool askYes(QWidget* parent, const std::string& text) {
    return mb::messageBox(parent, text, translate("Warning"),
                          mb::MbYesNo | mb::MbIconExclamation) == mb::IdYes;
}

// Translates the cipher's name. fillControls adds these names in id order, so each combo index
// equals the cipher id.
std::string cipherName(uint32_t id) {
    return translate(std::string(CipherIds::nameOf(id)));
}

// Our own texts name ciphers as %1, %2 and are translated as a whole.
std::string withNames(const char* english, const std::string& first) {
    // The English text is translated before %1 is filled in, so a language file holds the whole
    // sentence, and the cipher name goes in unchanged.
    return translated(english).arg(QString::fromStdString(first)).toStdString();
}
std::string withNames(const char* english, const std::string& first, const std::string& second) {
    // Both names are filled by one arg call, so a name that itself contains "%2" is not replaced a
    // second time.
    return translated(english)
        .arg(QString::fromStdString(first), QString::fromStdString(second))
        .toStdString();
}

} // namespace

// The properties object starts empty and the combos stay empty until initialise has opened a slot
// and called fillControls.
CContainerPropertiesDlg::CContainerPropertiesDlg(bool allowSecretKeyFiles, QWidget* parent)
    : QDialog(parent), m_properties(std::make_unique<CContainerProperties>()),
      m_allowSecretKeyFiles(allowSecretKeyFiles), m_containerLine(new QLabel(this)),
      m_letters(new QComboBox(this)), m_ciphers(new QComboBox(this)) {
    setWindowTitle(translated("Container properties"));
    Desktop::setControlId(m_containerLine, kIdContainerLine);
    m_containerLine->setWordWrap(true);
    // The path can be selected with the mouse and copied, and word wrap keeps a long path inside
    // the minimum width.
    m_containerLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Desktop::setControlId(m_letters, kIdLetterCombo);
    Desktop::setControlId(m_ciphers, kIdAlgorithmCombo);

    auto* letterLabel = new QLabel(translated("Default disk letter"), this);
    Desktop::setControlId(letterLabel, kIdLetterLabel);
    auto* letterRow = new QFormLayout;
    letterRow->addRow(letterLabel, m_letters);

    auto* security = new QGroupBox(translated("Security"), this);
    Desktop::setControlId(security, kIdSecurityGroup);
    auto* algorithmLabel = new QLabel(translated("Encryption algorithm"), security);
    Desktop::setControlId(algorithmLabel, kIdAlgorithmLabel);
    auto* changePasswordButton = new QPushButton(translated("Change password..."), security);
    Desktop::setControlId(changePasswordButton, kIdChangePassword);
    // The button is kept from becoming the default, so Enter still reaches OK and saves instead of
    // opening the password question.
    changePasswordButton->setAutoDefault(false);
    auto* securityLayout = new QFormLayout(security);
    securityLayout->addRow(algorithmLabel, m_ciphers);
    // The warning row is built around m_ciphers, the same combo whose index changePassword
    // compares with CipherIds::None.
    securityLayout->addRow(
        PelkWizard::createNoEncryptionWarning(security, m_ciphers, kIdNoEncryptionWarning));
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(changePasswordButton);
    buttonRow->addStretch(1);
    // The empty label puts the button row in the field column, under the algorithm combo.
    securityLayout->addRow(QString(), buttonRow);
    connect(changePasswordButton, &QPushButton::clicked, this,
            &CContainerPropertiesDlg::changePassword);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
    ok->setText(translated("OK"));
    cancel->setText(translated("Cancel"));
    Desktop::setControlId(ok, kIdOk);
    Desktop::setControlId(cancel, kIdCancel);
    // OK goes to the accept override, which saves first. Cancel calls QDialog::reject directly, so
    // nothing is written.
    connect(buttons, &QDialogButtonBox::accepted, this, &CContainerPropertiesDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_containerLine);
    layout->addLayout(letterRow);
    layout->addWidget(security);
    layout->addStretch(1);
    layout->addWidget(buttons);
    setMinimumWidth(420);
}

CContainerPropertiesDlg::~CContainerPropertiesDlg() = default;

// The steps run in a fixed order: choose a file, settle any unfinished cipher change, check the
// path, then open a slot with a password. Every failure returns false after its message or after
// the user cancels, and fillControls runs only at the end.
bool CContainerPropertiesDlg::initialise(const QString& givenPath) {
    QString chosen = givenPath;
    if (chosen.isEmpty()) {
        Desktop::tFileDialogRequest request;
        request.kind = Desktop::FileDialogKind::Open;
        request.parent = parentWidget();
        request.caption = translated("Container properties");
        request.filter = QStringLiteral("%1 (*.qvc);;%2 (*)")
                             .arg(translated("Quorlin container"), translated("All files"));
        // An empty answer means the file dialog was cancelled. It returns false without a message.
        chosen = Desktop::askForFile(request);
        if (chosen.isEmpty())
            return false;
    }
    // The absolute path is the one used for the journal, the check, the open call and the line
    // shown in the dialog.
    const std::string path = QFileInfo(chosen).absoluteFilePath().toStdString();
    // The printf-style text of the language files; the path is put in as it is.
    m_containerLine->setText(
        translated("Container: %s").replace(QStringLiteral("%s"), QString::fromStdString(path)));

    std::string typed;
    // A journal left by an interrupted change must be finished or rolled back first. If the user
    // declines, or resuming fails, the dialog does not open.
    if (PelkContainers::CRecodeJournal::exists(path) && !finishPendingChange(path, typed))
        return false;
    // Holds the password the change was finished with, or an empty text when there was no journal.
    // It gets one try below before the user is asked.
    const PelkContainers::tSecretText resumedWith(std::move(typed));
    // The same path check the header wizard runs on its container page, here with true as its
    // flag.
    if (const auto check = PelkContainers::checkContainerPath(path, true);
        check != PelkContainers::tHeaderFileResult::Done) {
        showErrorBox(this, translate(PelkContainers::headerFileMessage(check)));
        return false;
    }
    // After a finished change the password it was finished with usually opens the slot.
    if (resumedWith.str().empty() ||
        m_properties->open(path, resumedWith.str()) != CContainerProperties::tOpenResult::Opened) {
        // Not shown yet: the question sits on the window the person came from.
        tSecretRequest request{promptParent(), tSecretKind::Current, m_allowSecretKeyFiles};
        request.container = path;
        // A cancelled prompt ends initialise. WrongPassword shows its message and asks again, and
        // any other refusal shows its message and ends it.
        for (;;) {
            std::string effective;
            if (!askSecret(request, effective))
                return false;
            PelkContainers::tSecretText password(std::move(effective));
            const auto opened = m_properties->open(path, password.str());
            if (opened == CContainerProperties::tOpenResult::Opened)
                break;
            showErrorBox(request.parent, translate(CContainerProperties::message(opened)));
            // A mistyped password is asked again; other refusals end here.
            if (opened != CContainerProperties::tOpenResult::WrongPassword)
                return false;
        }
    }
    // Runs only after a slot has opened, because it reads the slot's cipher and the letter list
    // from m_properties.
    fillControls();
    return true;
}

bool CContainerPropertiesDlg::finishPendingChange(const std::string& path, std::string& password) {
    // Both are filled from the journal by pendingCipherChange. When the journal cannot be read,
    // the JournalDamaged message is shown instead.
    uint32_t from = 0;
    uint32_t to = 0;
    if (!PelkContainers::pendingCipherChange(path, from, to)) {
        showErrorBox(this, translate(PelkContainers::recodeMessage(
                               PelkContainers::tRecodeResult::JournalDamaged)));
        return false;
    }
    bool rollback = false;
    // Answering No to finishing brings a second question offering a rollback. Refusing both
    // returns false, and the container stays as the journal left it.
    if (!askYes(this, withNames("The change of this container's encryption algorithm from %1 "
                                "to %2 did not finish, so the container cannot be mounted.\n"
                                "Do you want to finish it now?",
                                cipherName(from), cipherName(to)))) {
        if (!askYes(this,
                    withNames("Do you want to roll it back to %1 instead?", cipherName(from))))
            return false;
        rollback = true;
    }
    tSecretRequest request{promptParent(), tSecretKind::Current, m_allowSecretKeyFiles};
    request.container = path;
    if (!askSecret(request, password))
        return false;
    PelkContainers::tRecodeResult result;
    {
        // The progress object lives only in this block. Its destructor closes the window and
        // enables the dialog again before any message box appears.
        CRecodeProgress progress(this);
        result = PelkContainers::resumeCipherChange(path, password, rollback, progress);
    }
    // Done and RolledBack both count as success. On any other result the password is wiped, so
    // initialise has nothing to retry with and asks again.
    if (result != PelkContainers::tRecodeResult::Done &&
        result != PelkContainers::tRecodeResult::RolledBack) {
        PelkContainers::wipeString(password);
        showErrorBox(this, translate(PelkContainers::recodeMessage(result)));
        return false;
    }
    // On success the password stays in the out parameter, and initialise tries it first on the
    // container's slot.
    mb::messageBox(this, translate(PelkContainers::recodeMessage(result)), translate("Message"),
                   mb::MbOk | mb::MbIconInformation);
    return true;
}

void CContainerPropertiesDlg::fillControls() {
    m_letters->clear();
    // A busy letter keeps its own text and only the suffix is translated. For example, "Q (busy)"
    // becomes "Q" plus the translation of " (busy)". The size check keeps an item that is nothing
    // but the suffix whole.
    static const std::string Busy = " (busy)";
    for (const std::string& item : m_properties->letterItems()) {
        if (item == CContainerProperties::FirstFreeLetter)
            m_letters->addItem(translated(item));
        else if (item.size() > Busy.size() && item.ends_with(Busy))
            m_letters->addItem(QString::fromStdString(item.substr(0, item.size() - Busy.size())) +
                               translated(Busy));
        else
            m_letters->addItem(QString::fromStdString(item));
    }
    // Selects the item m_properties reports as current before any handler is connected.
    m_letters->setCurrentIndex(m_properties->letterItem());
    for (uint32_t id = 0; id < CipherIds::Count; ++id)
        m_ciphers->addItem(QString::fromStdString(cipherName(id)));
    m_ciphers->setCurrentIndex(static_cast<int>(m_properties->slot().cipherId));
    PelkUtilities::translateWindow(this);
    // Connected once filled, so that only the user's choices count as changes.
    connect(m_letters, &QComboBox::currentIndexChanged, this,
            [this](int item) { m_properties->selectLetterItem(item); });
    // Each handler only records the choice in m_properties. Nothing reaches the file until OK
    // calls save.
    connect(m_ciphers, &QComboBox::currentIndexChanged, this,
            [this](int item) { m_properties->selectCipher(static_cast<uint32_t>(item)); });
}

QWidget* CContainerPropertiesDlg::promptParent() {
    // During initialise called from run the dialog is still hidden, so prompts sit on the parent.
    // With no parent, or once the dialog is shown, they sit on the dialog.
    return isVisible() || parentWidget() == nullptr ? this : parentWidget();
}

// When opening fails the dialog is never shown and Rejected is returned. The reason was already
// shown by initialise.
int CContainerPropertiesDlg::run(const QString& path) {
    if (!initialise(path))
        return QDialog::Rejected;
    return exec();
}

void CContainerPropertiesDlg::changePassword() {
    // The request carries the weak-password setting and the container path for the question.
    tSecretRequest request{this, tSecretKind::New, m_allowSecretKeyFiles, m_allowWeakPasswords,
                           m_properties->path()};
    // An unencrypted container needs no password; the rule follows the chosen algorithm.
    request.encrypted = m_ciphers->currentIndex() != static_cast<int>(CipherIds::None);
    // Cancel returns with the password unchanged. Each refusal from m_properties shows its message
    // and asks again.
    for (;;) {
        std::string entered;
        if (!askSecret(request, entered))
            return;
        PelkContainers::tSecretText candidate(std::move(entered));
        const auto result = m_properties->changePassword(candidate.str());
        if (result == CContainerProperties::tPasswordResult::Accepted)
            return;
        showErrorBox(this, translate(CContainerProperties::message(result)));
    }
}

void CContainerPropertiesDlg::accept() {
    // The progress window appears only with the first progress report, so the cipher warning from
    // confirm is asked without it.
    CRecodeProgress progress(this);
    const auto confirm = [this] {
        return askYes(this, translate(CContainerProperties::CipherWarning));
    };
    // save calls confirm only when it needs the cipher warning. A No there comes back as Declined.
    const auto result = m_properties->save(confirm, progress);
    // Closed before any message box, so the dialog is enabled again when the box appears.
    progress.close();
    using tSave = CContainerProperties::tSaveResult;
    switch (result) {
    case tSave::Saved:
        mb::messageBox(this, translate(CContainerProperties::SavedMessage), translate("Message"),
                       mb::MbOk | mb::MbIconExclamation);
        QDialog::accept();
        return;
    case tSave::NothingChanged:
        QDialog::accept();
        return;
    // Declined, InUse and a recode failure that never started all leave the dialog open for
    // another choice.
    case tSave::Declined:
        return;
    case tSave::InUse:
        showErrorBox(this, translate(m_properties->message(result)));
        return;
    case tSave::RecodeFailed:
        showErrorBox(this, translate(m_properties->message(result)));
        // A change that stopped on the way keeps its journal: the dialog's slot is no longer
        // what the file holds, so it closes; opening the container again offers to finish.
        // A change that failed to start left the file as it was: back to the dialog.
        if (PelkContainers::CRecodeJournal::exists(m_properties->path()))
            QDialog::accept();
        return;
    }
}

} // namespace QuorlinProperties
