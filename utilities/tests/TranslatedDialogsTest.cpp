// The library's own windows in another language: every caption through the language file, and
// windows that grow to show a translated title whole.
#include "LanguageCheck.h"
#include "builder/CBuilder.h"
#include "builder/CBuilderDlg.h"
#include "factory/CPelkFactory.h"
#include "language/CLanguage.h"
#include "progress/CProgressDialog.h"
#include "window/TitleWidth.h"

#include "PelkUtilities/MessageBox.h"
#include "PelkUtilities/RefPtr.h"
#include "ui/ControlId.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace PelkUtilities;

// Returns an empty CLanguage; LanguageInUse then loads the German file into it.
RefPtr<ILanguage> german() {
    return RefPtr<ILanguage>(new CLanguage);
}

// Right edge of a control, from the window's left.
int rightEdge(QWidget* control) {
    // QRect::right() is left + width - 1, so width minus this value is the control's distance from
    // the window's right edge.
    return control->geometry().right();
}

TEST(TranslatedDialogs, ProgressDialogSpeaksTheLanguageAndWidensForItsTitle) {
    // The German file is installed for translate and translateWindow while `language` lives. Its
    // destructor puts English back.
    LanguageCheck::LanguageInUse language(german(), LanguageCheck::shippedFile("German"));
    ASSERT_TRUE(language.loaded());
    RefPtr<IProgressDialog> dialog(new CProgressDialog(nullptr));
    QWidget* window = dialog->getWindow();
    // An empty list means every text shown that the table translates was actually translated.
    EXPECT_EQ(LanguageCheck::textsLeftInEnglish(window, language.table()),
              std::vector<std::string>());
    EXPECT_EQ(Desktop::findControl<QPushButton>(window, CProgressDialog::IdCancel)->text(),
              "Abbrechen");

    const int narrow = window->width();
    auto* bar = Desktop::findControl<QProgressBar>(window, CProgressDialog::IdBar);
    auto* cancel = Desktop::findControl<QPushButton>(window, CProgressDialog::IdCancel);
    // The right margins are taken before the retitle, so the test can check that growing the
    // window keeps them.
    const int barMargin = narrow - rightEdge(bar);
    const int cancelMargin = narrow - rightEdge(cancel);
    const QString title = "Ändern des Verschlüsselungsalgorithmus des Containers...";
    dialog->setTitle(title.toUtf8().constData());
    EXPECT_GE(window->width(), widthForTitle(window, title));
    // A strictly greater width proves the long title really made the window grow.
    EXPECT_GT(window->width(), narrow);
    // The bar stretches and Cancel keeps its place at the right edge.
    EXPECT_EQ(window->width() - rightEdge(bar), barMargin);
    EXPECT_EQ(window->width() - rightEdge(cancel), cancelMargin);

    // A short title never shrinks it.
    const int wide = window->width();
    // fitFixedWidthToTitle returns without resizing when the window is already wide enough, so a
    // short title leaves the width as it was.
    dialog->setTitle("Kurz");
    EXPECT_EQ(window->width(), wide);
}

// Reads the builder's window while its run goes on, then lets it end.
TEST(TranslatedDialogs, BuilderDialogSpeaksTheLanguageAndWidensForItsTitle) {
    LanguageCheck::LanguageInUse language(german(), LanguageCheck::shippedFile("German"));
    ASSERT_TRUE(language.loaded());
    const QString title = "Der Container wird erstellt und mit Zufallsdaten gefüllt, bitte warten";
    RefPtr<CBuilder> builder(new CBuilder);
    std::vector<std::string> english;
    int width = 0, needed = 0, okRightMargin = -1, cancelRightMargin = -1;
    // The task runs while the builder's window is up. It records what the test checks: English
    // texts left, the window's width, the width the title needs, and the OK and Cancel right
    // margins.
    builder->addTask("Stage", [&](IBuilder* self) {
        QWidget* window = self->getWindow();
        english = LanguageCheck::textsLeftInEnglish(window, language.table());
        width = window->width();
        needed = widthForTitle(window, title);
        okRightMargin = width - rightEdge(Desktop::findControl<QWidget>(window, CBuilderDlg::IdOk));
        cancelRightMargin =
            width - rightEdge(Desktop::findControl<QWidget>(window, CBuilderDlg::IdCancel));
        return true;
    });
    QTimer closer;
    // Every 5 ms the timer looks for the builder's dialog. It clicks OK only when the window is a
    // CBuilderDlg that is visible and no longer running, which lets the run end without a person.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* dialog = dynamic_cast<CBuilderDlg*>(builder->getWindow());
        if (dialog != nullptr && !dialog->isRunning() && dialog->isVisible())
            Desktop::findControl<QPushButton>(dialog, CBuilderDlg::IdOk)->click();
    });
    closer.start(5);
    EXPECT_TRUE(builder->run(nullptr, title.toUtf8().constData()));
    EXPECT_EQ(english, std::vector<std::string>());
    EXPECT_GE(width, needed);
    // The buttons moved along with the right edge.
    EXPECT_LT(okRightMargin, 120);
    EXPECT_LT(cancelRightMargin, 20);
}

TEST(TranslatedDialogs, AboutBoxTitleThroughTheLanguage) {
    LanguageCheck::LanguageInUse language(german(), LanguageCheck::shippedFile("German"));
    std::string caption;
    // The responder records the caption instead of showing a box and answers OK. The previous
    // responder is put back right after the call.
    const tMessageBoxResponder previous =
        setMessageBoxResponder([&](HWND, const std::string&, const std::string& title, unsigned) {
            caption = title;
            return int(IdOk);
        });
    CPelkFactory factory;
    factory.showAboutDialog(nullptr, "Quorlin", "1.3.1");
    setMessageBoxResponder(previous);
    EXPECT_EQ(caption, "Über Quorlin");
}

} // namespace
