// The wizard frame and the secret dialogs in German: no button, title or hint left in English.
#include "CGenerateKeyDlg.h"
#include "CWizard.h"
#include "IWizardInterface.h"
#include "LanguageCheck.h"
#include "PasswordDialogs.h"

#include "PelkUtilities/IPelkFactory.h"
#include "ui/ControlId.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace PelkWizard;

namespace {

// Accepts every page change and the finish, so no refusal alters what the windows show.
class tQuietHandler final : public IWizardInterface {
public:
    bool onLeavePage(int, CWizardPage*) override { return true; }
    void onInitPage(int, CWizardPage*) override {}
    bool onShowPage(int, CWizardPage*) override { return true; }
    bool onHidePage(int, CWizardPage*) override { return true; }
    bool onFinish() override { return true; }
    void onCancel() override {}
    // Returning false leaves every event to the frame itself.
    bool onMessage(int, CWizardPage*, QEvent*, qintptr&) override { return false; }
};

TEST(TranslatedWizard, EveryWindowSpeaksGerman) {
    // Loads the shipped German file into a new language object; every check after it depends on
    // that load, hence the ASSERT.
    LanguageCheck::LanguageInUse german(getPelkFactory()->createLanguage(),
                                        LanguageCheck::shippedFile("German"));
    ASSERT_TRUE(german.loaded());
    tQuietHandler handler;
    // Each entry makes a fresh window, which is checked for texts the German table leaves in
    // English and destroyed at the end of its round.
    const struct {
        const char* name;
        std::function<std::unique_ptr<QWidget>()> make;
    } windows[] = {
        {"wizard", [&] { return std::make_unique<CWizard>(handler, true, "Wizard"); }},
        {"tabbed dialog", [&] { return std::make_unique<CWizard>(handler, false, "Tabs"); }},
        {"key generation", [] { return std::make_unique<CGenerateKeyDlg>(); }},
        {"password", [] { return std::make_unique<CPasswordDlg>(); }},
        {"password and keyfile", [] { return std::make_unique<CPasswordWithKeyFileDlg>(); }},
        {"new password", [] { return std::make_unique<CChangePasswordDlg>(); }},
    };
    for (const auto& w : windows) {
        SCOPED_TRACE(w.name);
        std::unique_ptr<QWidget> window = w.make();
        EXPECT_EQ(LanguageCheck::textsLeftInEnglish(window.get(), german.table()),
                  std::vector<std::string>());
    }
    // Texts set while the window is open pass through the language file too.
    CGenerateKeyDlg key;
    QWidget* field = Desktop::findControl(&key, kIdKeyField);
    auto* clicksLeft = Desktop::findControl<QLabel>(&key, kIdClicksLeft);
    EXPECT_EQ(clicksLeft->text(), "Noch 56 Klicks");
    // A lone press with no release already counts as a click, and the label's new text also goes
    // through the language file, from 56 to 55.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), field->mapToGlobal(QPointF(5, 5)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &press);
    EXPECT_EQ(clicksLeft->text(), "Noch 55 Klicks");

    CWizard wizard(handler, true, "Wizard");
    // The button texts keep their & mnemonic markers, so the comparison includes them.
    EXPECT_EQ(Desktop::findControl<QPushButton>(&wizard, kIdBack)->text(), "< &Zurück");
    EXPECT_EQ(Desktop::findControl<QPushButton>(&wizard, kIdNext)->text(), "&Weiter >");
}

} // namespace
