// The tools' windows in German: no caption, list item or size left in English.
#include "CPasswordsGeneratorDlg.h"
#include "CTextEncoderDlg.h"
#include "CWipeManagerDlg.h"
#include "DialogScript.h"
#include "LanguageCheck.h"
#include "ToolControlIds.h"
#include "ToolsTestSupport.h"

#include "PelkUtilities/IPelkFactory.h"

#include <QTableWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace PelkToolsUi;

namespace {

// Fixture that loads the shipped German language file for the whole test. m_messages takes any
// message box a window might show while it is built.
class TranslatedTools : public testing::Test {
protected:
    // Built from a fresh language object and the shipped "German" file; tests assert loaded()
    // before relying on the table.
    LanguageCheck::LanguageInUse m_german{getPelkFactory()->createLanguage(),
                                          LanguageCheck::shippedFile("German")};
    ToolsUiTest::CMessages m_messages;
};

// Each window is built only after German is loaded, then shown, and every visible text is compared
// against the translation table; an empty vector means nothing was left in English.
TEST_F(TranslatedTools, EveryWindowSpeaksGerman) {
    ASSERT_TRUE(m_german.loaded());
    const struct {
        const char* name;
        std::function<std::unique_ptr<QWidget>()> make;
    } windows[] = {
        {"passwords generator", [] { return std::make_unique<CPasswordsGeneratorDlg>(); }},
        {"text encoder", [] { return std::make_unique<CTextEncoderDlg>(); }},
        {"wipe manager", [] { return std::make_unique<CWipeManagerDlg>(); }},
    };
    for (const auto& w : windows) {
        SCOPED_TRACE(w.name);
        // Each window is owned by the unique_ptr and destroyed at the end of its iteration, so the
        // next window is checked alone.
        std::unique_ptr<QWidget> window = w.make();
        window->show();
        EXPECT_EQ(LanguageCheck::textsLeftInEnglish(window.get(), m_german.table()),
                  std::vector<std::string>());
    }
}

// A 12-byte file has a size at or below the bytes threshold of 1024, so its row must read "12
// Bytes".
TEST_F(TranslatedTools, WipeListSizesInGerman) {
    // Up to 1024 the size is in bytes: the word translated, the number as it is.
    ToolsTest::TempDir folder;
    ToolsTest::writeFile(folder.file("small"), std::vector<uint8_t>(12, 'x'));
    CWipeManagerDlg wipe;
    // The file is dropped in through importDropped rather than a file chooser.
    wipe.importDropped({QString::fromStdString(folder.file("small"))});
    auto* list = Desktop::findControl<QTableWidget>(&wipe, kIdWipeList);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->rowCount(), 1);
    bool found = false;
    // Every column is searched because this test does not fix which column shows the size; item()
    // may return null for an empty cell, which is checked before text() is read.
    for (int column = 0; column < list->columnCount(); ++column)
        found = found || (list->item(0, column) && list->item(0, column)->text() == "12 Bytes");
    EXPECT_TRUE(found) << "no \"12 Bytes\" in the row";
}

} // namespace
