/*
 * A Qt dialog that collects what a container mount needs and performs it on OK. The constructor
 * only builds the controls; the setters must run before initDialog, which fills the controls from
 * them and from the free drive letters. doModal either runs the dialog or hands it to a
 * process-wide test responder. onOk packs the fields into a tMountRequest, lets the model mount
 * it, and records mounted(), mountedLetter() and explore() for the caller to read. Every close
 * passes through done, which wipes the password field.
 */
#include "mount/CMountContainerDlg.h"

#include "PelkUtilities/DialogHelpers.h"
#include "PelkUtilities/MessageBox.h"
#include "PelkUtilities/Translate.h"
#include "SecretEdit.h"
#include "SecureText.h"
#include "app/Resources.h"
#include "drivecontrol/Corvend.h"
#include "model/MountRequest.h"
#include "model/TranslatedFormat.h"
#include "ui/ControlId.h"
#include "ui/DialogUnits.h"
#include "ui/Dialogs.h"
#include "win32/Volumes.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cstdio>

using PelkUtilities::CWaitCursor;
using PelkUtilities::showErrorBox;
using PelkUtilities::translate;
using PelkUtilities::translated;
namespace mb = PelkUtilities;

namespace QuorlinGui {

using QuorlinCore::withArgument;

namespace {

// Shared by every dialog instance: while set, doModal calls it instead of exec.
tMountDialogResponder g_responder;
// Empty means the real GetLogicalDrives mask is used.
tLogicalDrivesSource g_logicalDrives;

// Returns the same pointer, so creating a control, tagging its id and storing it fit in one
// expression.
template <typename T> T* withId(T* control, int id) {
    Desktop::setControlId(control, id);
    return control;
}

} // namespace

// Hands back the previous responder so a test can restore it; an empty responder brings back the
// modal run.
tMountDialogResponder setMountDialogResponder(tMountDialogResponder responder) {
    tMountDialogResponder previous = std::move(g_responder);
    g_responder = std::move(responder);
    return previous;
}

tLogicalDrivesSource setLogicalDrivesSource(tLogicalDrivesSource source) {
    tLogicalDrivesSource previous = std::move(g_logicalDrives);
    g_logicalDrives = std::move(source);
    return previous;
}

// The control texts set while building are the English ones; initDialog later runs translateWindow
// over the dialog.
CMountContainerDlg::CMountContainerDlg(PelkDrive::IPelkDriveControl& control, QWidget* parent)
    : QDialog(parent), m_control(control) {
    initResources();
    Desktop::setControlId(this, MountDlgResource);
    setWindowTitle(QStringLiteral("Mount container..."));
    buildControls();
}

// Wipes again here in case the dialog is destroyed without ever passing through done.
CMountContainerDlg::~CMountContainerDlg() {
    PelkWizard::wipeSecretEdit(m_password);
}

void CMountContainerDlg::buildControls() {
    const Desktop::DialogUnits units(this);
    auto* layout = new QVBoxLayout(this);

    auto* head = new QHBoxLayout;
    auto* picture = withId(new QLabel(this), IdcPicture);
    picture->setPixmap(QIcon(":/bitmaps/167").pixmap(48, 48));
    picture->setAlignment(Qt::AlignTop);
    head->addWidget(picture);
    auto* facts = new QGridLayout;
    m_pathLabel = withId(new QLabel(this), IdcPath);
    m_pathLabel->setWordWrap(true);
    m_pathLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_pathLabel->setMinimumWidth(units.x(150));
    facts->addWidget(new QLabel(QStringLiteral("Container:"), this), 0, 0, Qt::AlignTop);
    facts->addWidget(m_pathLabel, 0, 1);
    m_letters = withId(new QComboBox(this), IdcLetters);
    auto* letterLabel = new QLabel(QStringLiteral("Disk letter:"), this);
    letterLabel->setBuddy(m_letters);
    facts->addWidget(letterLabel, 1, 0);
    facts->addWidget(m_letters, 1, 1, Qt::AlignLeft);
    m_readOnly = withId(new QCheckBox(QStringLiteral("Mount as read only"), this), IdcReadOnly);
    m_exploreBox =
        withId(new QCheckBox(QStringLiteral("Run explorer to view files"), this), IdcExplore);
    facts->addWidget(m_readOnly, 2, 1);
    facts->addWidget(m_exploreBox, 3, 1);
    facts->setColumnStretch(1, 1);
    head->addLayout(facts, 1);
    layout->addLayout(head);

    m_tabs = withId(new QTabWidget(this), IdcTabs);
    auto* security = new QWidget;
    auto* securityLayout = new QGridLayout(security);
    m_password = PelkWizard::createSecretEdit(security, IdcPassword);
    auto* passwordLabel =
        withId(new QLabel(QStringLiteral("Password"), security), IdcPasswordLabel);
    passwordLabel->setBuddy(m_password);
    securityLayout->addWidget(passwordLabel, 0, 0, 1, 2);
    securityLayout->addWidget(m_password, 1, 0, 1, 2);
    m_keyfile = withId(new QLineEdit(security), IdcKeyfile);
    auto* keyfileLabel =
        withId(new QLabel(QStringLiteral("Secret keyfile"), security), IdcKeyfileLabel);
    keyfileLabel->setBuddy(m_keyfile);
    auto* browse = withId(new QPushButton(QStringLiteral("..."), security), IdcBrowseKeyfile);
    browse->setAutoDefault(false);
    browse->setFixedWidth(units.x(16));
    securityLayout->addWidget(keyfileLabel, 2, 0, 1, 2);
    securityLayout->addWidget(m_keyfile, 3, 0);
    securityLayout->addWidget(browse, 3, 1);
    securityLayout->setRowStretch(4, 1);
    // The order matters: initDialog gives back(), the browse button, its tool tip.
    m_keyfileControls = {keyfileLabel, m_keyfile, browse};
    connect(browse, &QPushButton::clicked, this, &CMountContainerDlg::onBrowse);

    auto* sharing = new QWidget;
    auto* sharingLayout = new QGridLayout(sharing);
    m_share = withId(new QCheckBox(QStringLiteral("Enable sharing"), sharing), IdcShare);
    m_shareReadOnly =
        withId(new QCheckBox(QStringLiteral("Share as read-only"), sharing), IdcShareReadOnly);
    m_shareName = withId(new QLineEdit(sharing), IdcShareName);
    m_description = withId(new QLineEdit(sharing), IdcShareDescription);
    auto* nameLabel = withId(new QLabel(QStringLiteral("Share name"), sharing), IdcShareNameLabel);
    auto* descriptionLabel =
        withId(new QLabel(QStringLiteral("Description"), sharing), IdcShareDescriptionLabel);
    nameLabel->setBuddy(m_shareName);
    descriptionLabel->setBuddy(m_description);
    sharingLayout->addWidget(m_share, 0, 0, 1, 2);
    sharingLayout->addWidget(m_shareReadOnly, 1, 0, 1, 2);
    sharingLayout->addWidget(nameLabel, 2, 0);
    sharingLayout->addWidget(m_shareName, 2, 1);
    sharingLayout->addWidget(descriptionLabel, 3, 0);
    sharingLayout->addWidget(m_description, 3, 1);
    sharingLayout->setRowStretch(4, 1);
    // The share check box itself is left out, so it stays usable to enable the fields again.
    m_shareFields = {m_shareReadOnly, nameLabel, m_shareName, descriptionLabel, m_description};
    // toggled only fires on a change, so initDialog calls onShareToggled once to apply the
    // starting state.
    connect(m_share, &QCheckBox::toggled, this, &CMountContainerDlg::onShareToggled);

    m_tabs->addTab(security, QIcon(":/icons/194"), QStringLiteral("Security"));
    m_tabs->addTab(sharing, QIcon(":/icons/195"), QStringLiteral("Sharing"));
    layout->addWidget(m_tabs);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok =
        withId(buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole), IdcMountOk);
    withId(buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole),
           IdcMountCancel);
    ok->setDefault(true);
    // accepted goes to onOk, not accept, so OK mounts first and onOk closes the dialog itself.
    connect(buttons, &QDialogButtonBox::accepted, this, &CMountContainerDlg::onOk);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// Reads m_path, m_allowKeyfiles, m_readOnlyPreset and m_explore, so the setters must have run
// before.
void CMountContainerDlg::initDialog() {
    // From "/data/Work.qvc" this proposes "QX_WORK".
    m_shareName->setText(QString::fromStdString(
        QuorlinCore::proposedShareName(QFileInfo(m_path).fileName().toStdString())));
    // Without key files allowed only the password counts: the field is neither seen nor read.
    for (QWidget* control : m_keyfileControls)
        control->setHidden(!m_allowKeyfiles);
    // onOk ignores the field when keyfiles are off; clearing it as well leaves no stale path in
    // the hidden edit.
    if (!m_allowKeyfiles)
        m_keyfile->clear();
    m_pathLabel->setText(m_path);
    fillLetters();
    // The preset both checks and locks the box, so the user can't choose a writable mount.
    if (m_readOnlyPreset) {
        m_readOnly->setChecked(true);
        m_readOnly->setEnabled(false);
    }
    m_letters->setToolTip(translated("Select available disk letter from drop down list"));
    m_readOnly->setToolTip(translated("Mount container as read only"));
    m_password->setToolTip(translated("Security password"));
    m_keyfile->setToolTip(translated("Secret keyfile path"));
    m_keyfileControls.back()->setToolTip(translated("Secret keyfile path"));
    m_tabs->setCurrentIndex(0);
    onShareToggled(m_share->isChecked());
    PelkUtilities::translateWindow(this);
    // The preset only turns the box on; an unset preset leaves it as it was.
    if (m_explore)
        m_exploreBox->setChecked(true);
    m_password->setFocus();
}

// Combo index equals tMountRequest::letterSelection: 0 "Default", 1 "First free letter", 2 onwards
// the free letters in order. With A and C taken the entries after the first two are "B:", "D:",
// "E:"..., and index 3 resolves to m_freeLetters[1], 'D'. The snapshot in m_freeLetters keeps that
// mapping fixed even if drives change while the dialog is open.
void CMountContainerDlg::fillLetters() {
    m_letters->clear();
    m_letters->addItem(translated("Default"));
    m_letters->addItem(translated("First free letter"));
    m_freeLetters =
        QuorlinCore::freeLetters(g_logicalDrives ? g_logicalDrives() : GetLogicalDrives());
    for (const std::string& entry : QuorlinCore::letterEntries(m_freeLetters))
        m_letters->addItem(QString::fromStdString(entry));
    m_letters->setCurrentIndex(0);
}

// With a responder the result is preset to Rejected, so a responder that clicks nothing returns a
// cancel; a dialog it left visible is closed with that result.
int CMountContainerDlg::doModal() {
    initDialog();
    if (g_responder) {
        setResult(QDialog::Rejected);
        g_responder(*this);
        if (isVisible())
            QDialog::done(result()); // the responder left it open: a close is a cancel
        return result();
    }
    return exec();
}

// Raised and activated so the dialog appears in front of the window that opened it.
void CMountContainerDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    raise();
    activateWindow();
}

void CMountContainerDlg::selectTab(int index) {
    m_tabs->setCurrentIndex(index);
}

int CMountContainerDlg::currentTab() const {
    return m_tabs->currentIndex();
}

void CMountContainerDlg::onShareToggled(bool on) {
    for (QWidget* control : m_shareFields)
        control->setEnabled(on);
}

// The file chooser starts from whatever the keyfile field holds; a cancelled choice (empty text)
// keeps the field as it was.
void CMountContainerDlg::onBrowse() {
    Desktop::tFileDialogRequest request;
    request.kind = Desktop::FileDialogKind::Open;
    request.parent = this;
    request.caption = translated("Secret keyfile");
    request.directory = m_keyfile->text();
    request.filter = translated("All files (*)");
    const QString chosen = Desktop::askForFile(request);
    if (!chosen.isEmpty())
        m_keyfile->setText(chosen);
}

void CMountContainerDlg::onOk() {
    QuorlinCore::tMountRequest request;
    {
        // The typed text lives in this local only long enough to copy it into the request, which
        // wipes its own copy when it goes out of scope.
        std::string typed = PelkWizard::takeSecret(m_password);
        request.password.assign(typed);
        PelkContainers::wipeString(typed);
    }
    request.path = m_path.toStdString();
    // The combo index is passed on unchanged and resolved by the model against the m_freeLetters
    // snapshot, so both must come from the same fillLetters call.
    request.letterSelection = m_letters->currentIndex();
    request.freeLetters = m_freeLetters;
    request.readOnly = m_readOnly->isChecked();
    if (m_allowKeyfiles)
        request.keyfilePath = m_keyfile->text().toStdString();
    request.share = m_share->isChecked();
    request.shareReadOnly = m_shareReadOnly->isChecked();
    request.shareName = m_shareName->text().toStdString();
    request.shareDescription = m_description->text().toStdString();

    QuorlinCore::tMountOutcome outcome;
    {
        // Scoped to the mount call alone, so the cursor is back before any message box appears.
        CWaitCursor wait;
        outcome = QuorlinCore::mountRequest(request, m_control);
    }
    // A failed mount still closes with Accepted and leaves mounted() false, so callers must check
    // mounted() rather than the dialog result.
    if (!outcome.mounted) {
        showErrorBox(this, withArgument("Can not mount container\r\n%s",
                                        translate(getErrorDescription(outcome.error))));
        QDialog::done(QDialog::Accepted);
        return;
    }
    // Set only after a successful mount; a failure leaves mounted() false and mountedLetter() 0.
    m_mounted = true;
    m_letter = outcome.letter;
    // The box as the user left it: unchecking it means no file manager.
    m_explore = m_exploreBox->isChecked();
    // A failed share keeps the disk mounted: the error is shown and the dialog still reports
    // mounted() true.
    if (outcome.shareFailed)
        showErrorBox(this, translate("Sharing: can not create network resource"));
    QDialog::done(QDialog::Accepted);
}

// Cancel, Escape, OK and the responder path all arrive here, so the password field is wiped on
// every close.
void CMountContainerDlg::done(int result) {
    PelkWizard::wipeSecretEdit(m_password);
    QDialog::done(result);
}

} // namespace QuorlinGui
