// The wizard frame in both modes and the password dialogs, as people see them.
#include "Screenshots.h"

#include "CGenerateKeyDlg.h"
#include "CWizard.h"
#include "IWizardInterface.h"
#include "PasswordDialogs.h"
#include "ui/ControlId.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QVBoxLayout>

using Desktop::Screenshots::Camera;
using namespace PelkWizard;

namespace {

// Builds a form on the page with a label, a name edit holding "example" and a checkbox; each
// widget gets the page as parent, so the page owns them.
void samplePage(CWizardPage* page, const char* text) {
    auto* layout = new QFormLayout(page);
    layout->addRow(new QLabel(text, page));
    layout->addRow("Name", new QLineEdit("example", page));
    layout->addRow(new QCheckBox("An option", page));
}

// Either edit may be absent from a dialog, and a missing control is skipped rather than
// dereferenced, so the same helper serves every password dialog.
void fillPassword(QWidget* dialog, const char* password, const char* confirmation) {
    if (auto* edit = Desktop::findControl<QLineEdit>(dialog, kIdPassword))
        edit->setText(password);
    if (auto* edit = Desktop::findControl<QLineEdit>(dialog, kIdConfirmation))
        edit->setText(confirmation);
}

// Clicks the key field as a person would: a few movements, then a click.
void clickKeyField(QWidget* field, int count) {
    // Each round sends one move and one left press at a point that wanders over the field; with a
    // 230 by 124 field, round 3 lands at x = 15 + 111 % 200 = 126 and y = 12 + 69 % 100 = 81,
    // inside a 15 and 12 pixel margin.
    for (int i = 0; i < count; ++i) {
        const QPointF at(15 + (i * 37) % (field->width() - 30),
                         12 + (i * 23) % (field->height() - 24));
        QMouseEvent moved(QEvent::MouseMove, at, field->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(field, &moved);
        QMouseEvent pressed(QEvent::MouseButtonPress, at, field->mapToGlobal(at), Qt::LeftButton,
                            Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(field, &pressed);
    }
}

} // namespace

// Wizard mode (second constructor argument true) is shot on its first page, then again after
// next() has moved it to the last page.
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
    // With false the frame takes its tabbed form, shot once with its first tab showing.
    CWizard sheet(handler, false, "Settings");
    sheet.addPage("General", [](CWizardPage* p) { samplePage(p, "General settings"); });
    sheet.addPage("Advanced", [](CWizardPage* p) { samplePage(p, "Advanced settings"); });
    sheet.resize(480, 300);
    sheet.show();
    camera.shoot(&sheet, "wizard-frame-tabs");
}

QUORLIN_SCREENSHOT(password_dialogs) {
    {
        // Each dialog lives in its own block, so it is destroyed before the next one is built.
        CPasswordDlg dialog(nullptr, "password");
        dialog.show();
        camera.shoot(&dialog, "password-dialog");
    }
    {
        CPasswordWithKeyFileDlg dialog;
        fillPassword(&dialog, "password", "");
        // The keyfile edit is dereferenced without a check, so this dialog must have one.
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
        // The same dialog again, this time with its keyfile field switched on.
        dialog.setKeyfileField(true);
        fillPassword(&dialog, "new password", "new password");
        dialog.show();
        camera.shoot(&dialog, "change-password-keyfile-dialog");
    }
}

QUORLIN_SCREENSHOT(generate_key) {
    CGenerateKeyDlg dialog;
    dialog.show();
    QWidget* field = Desktop::findControl(&dialog, kIdKeyField);
    // 28 presses are half of the 56 clicks the key needs, so the first shot shows the key half
    // collected and the second, after 28 more, complete.
    clickKeyField(field, 28);
    camera.shoot(&dialog, "generate-key-half");
    clickKeyField(field, 28);
    camera.shoot(&dialog, "generate-key-done");
}
