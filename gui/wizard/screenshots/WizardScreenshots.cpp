// The wizard frame in both modes and the password dialogs, as people see them.
#include "Screenshots.h"

#include "CWizard.h"
#include "IWizardInterface.h"
#include "PasswordDialogs.h"
#include "ui/ControlId.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using Desktop::Screenshots::Camera;
using namespace PelkWizard;

namespace {

void samplePage(CWizardPage* page, const char* text) {
    auto* layout = new QFormLayout(page);
    layout->addRow(new QLabel(text, page));
    layout->addRow("Name", new QLineEdit("example", page));
    layout->addRow(new QCheckBox("An option", page));
}

void fillPassword(QWidget* dialog, const char* password, const char* confirmation) {
    if (auto* edit = Desktop::findControl<QLineEdit>(dialog, kIdPassword))
        edit->setText(password);
    if (auto* edit = Desktop::findControl<QLineEdit>(dialog, kIdConfirmation))
        edit->setText(confirmation);
}

} // namespace

QUORLIN_SCREENSHOT(wizard_frame) {
    IWizardInterface handler;
    CWizard wizard(handler, true, "Wizard");
    wizard.addPage("Example wizard - step 1 of 2", [](CWizardPage* p) { samplePage(p, "First"); });
    wizard.addPage("Example wizard - step 2 of 2", [](CWizardPage* p) { samplePage(p, "Last"); });
    wizard.resize(480, 300);
    wizard.show();
    camera.shoot(&wizard, "wizard-frame-first");
    wizard.next();
    camera.shoot(&wizard, "wizard-frame-last");
}

QUORLIN_SCREENSHOT(wizard_frame_tabs) {
    IWizardInterface handler;
    CWizard sheet(handler, false, "Settings");
    sheet.addPage("General", [](CWizardPage* p) { samplePage(p, "General settings"); });
    sheet.addPage("Advanced", [](CWizardPage* p) { samplePage(p, "Advanced settings"); });
    sheet.resize(480, 300);
    sheet.show();
    camera.shoot(&sheet, "wizard-frame-tabs");
}

QUORLIN_SCREENSHOT(password_dialogs) {
    {
        CPasswordDlg dialog(nullptr, "password");
        dialog.show();
        camera.shoot(&dialog, "password-dialog");
    }
    {
        CPasswordWithKeyFileDlg dialog;
        fillPassword(&dialog, "password", "");
        Desktop::findControl<QLineEdit>(&dialog, kIdKeyfile)->setText("/home/user/keyfile.bin");
        dialog.show();
        camera.shoot(&dialog, "password-keyfile-dialog");
    }
    {
        CChangePasswordDlg dialog;
        fillPassword(&dialog, "new password", "new password");
        dialog.show();
        camera.shoot(&dialog, "change-password-dialog");
    }
    {
        CChangePasswordDlg dialog;
        dialog.setKeyfileField(true);
        fillPassword(&dialog, "new password", "new password");
        dialog.show();
        camera.shoot(&dialog, "change-password-keyfile-dialog");
    }
}
