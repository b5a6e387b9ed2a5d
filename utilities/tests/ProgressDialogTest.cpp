// The modeless progress dialog: shown at once, texts and bar, Cancel heard only through a pump.
#include "progress/CProgressDialog.h"

#include "PelkUtilities/RefPtr.h"
#include "ui/ControlId.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using PelkUtilities::IProgressDialog;
using PelkUtilities::RefPtr;

// Wraps a new CProgressDialog in a counted reference. With a null parent the dialog stands alone
// and the tests expect it centred on the primary screen; with a parent it is expected centred on
// that widget.
RefPtr<IProgressDialog> makeDialog(QWidget* parent = nullptr) {
    return RefPtr<IProgressDialog>(new CProgressDialog(parent));
}

// Finds a control by its id inside the dialog's window. Tests that need the control assert it is
// non-null before using it.
template <typename T> T* control(IProgressDialog& dialog, int id) {
    return Desktop::findControl<T>(dialog.getWindow(), id);
}

// No show call is made, so the dialog must be visible straight from construction.
TEST(ProgressDialog, ShownCentredWithItsControls) {
    RefPtr<IProgressDialog> dialog = makeDialog();
    QWidget* window = dialog->getWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->parentWidget(), nullptr);
    EXPECT_EQ(window->windowTitle(), "Processing...");
    EXPECT_FALSE(window->windowFlags() & Qt::WindowCloseButtonHint);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The centres are compared in Manhattan distance with a two-pixel tolerance, which allows for
    // rounding when an odd size is halved. The message prints the frame and the screen area so a
    // miss can be read.
    EXPECT_LE((window->frameGeometry().center() - area.center()).manhattanLength(), 2)
        << window->frameGeometry().x() << "," << window->frameGeometry().y() << " "
        << window->frameGeometry().width() << "x" << window->frameGeometry().height() << " in "
        << area.width() << "x" << area.height();
    auto* bar = control<QProgressBar>(*dialog, CProgressDialog::IdBar);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    ASSERT_NE(control<QLabel>(*dialog, CProgressDialog::IdText), nullptr);
    ASSERT_NE(control<QPushButton>(*dialog, CProgressDialog::IdCancel), nullptr);
}

TEST(ProgressDialog, TextTitleRangeAndPosition) {
    RefPtr<IProgressDialog> dialog = makeDialog();
    // INT32_MAX as the maximum checks that the bar keeps the full int range for its maximum and
    // value.
    dialog->setRange(0, INT32_MAX);
    dialog->setPos(123456789);
    dialog->setText("Encrypting block 3 of 10 ...");
    dialog->setTitle("Changing algorithm");
    auto* bar = control<QProgressBar>(*dialog, CProgressDialog::IdBar);
    EXPECT_EQ(bar->maximum(), INT32_MAX);
    EXPECT_EQ(bar->value(), 123456789);
    EXPECT_EQ(control<QLabel>(*dialog, CProgressDialog::IdText)->text(),
              "Encrypting block 3 of 10 ...");
    EXPECT_EQ(dialog->getWindow()->windowTitle(), "Changing algorithm");
}

TEST(ProgressDialog, CancelIsHeardAfterAPumpTurnAndStays) {
    RefPtr<IProgressDialog> dialog = makeDialog();
    auto* cancel = control<QPushButton>(*dialog, CProgressDialog::IdCancel);
    // The click is queued, so it runs only when events are processed. isCancelled called right
    // after must therefore still report false.
    QMetaObject::invokeMethod(cancel, "click", Qt::QueuedConnection);
    EXPECT_FALSE(dialog->isCancelled()) << "isCancelled does not pump";
    // processMessages runs the queued click, and that sets the cancelled state.
    dialog->processMessages();
    EXPECT_TRUE(dialog->isCancelled());
    // A second pump leaves the state set, so once heard, cancellation stays.
    dialog->processMessages();
    EXPECT_TRUE(dialog->isCancelled());
    EXPECT_TRUE(dialog->getWindow()->isVisible()) << "Cancel only asks; the window stays";
}

TEST(ProgressDialog, KeysAndCloseBox) {
    struct Case {
        const char* name;
        bool enableCancel;
        int key; // 0: the window's close box
        bool cancelled;
    };
    // Each case builds its own dialog so no cancel state carries over from the previous case. A
    // key of 0 stands for the window's close box.
    const Case cases[] = {
        {"Enter does nothing", true, Qt::Key_Return, false},
        {"Escape is Cancel", true, Qt::Key_Escape, true},
        {"Escape with Cancel greyed", false, Qt::Key_Escape, false},
        {"the close box does nothing", true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RefPtr<IProgressDialog> dialog = makeDialog();
        dialog->enableCancel(c.enableCancel);
        EXPECT_EQ(control<QPushButton>(*dialog, CProgressDialog::IdCancel)->isEnabled(),
                  c.enableCancel);
        if (c.key != 0) {
            QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
            // sendEvent delivers the key press synchronously to the dialog's window.
            QApplication::sendEvent(dialog->getWindow(), &press);
        } else {
            // close() returns false when the close is refused. The window stays up and no cancel
            // is recorded.
            EXPECT_FALSE(dialog->getWindow()->close());
        }
        // Pumping makes sure anything the key or the close attempt queued has run before the state
        // is read.
        dialog->processMessages();
        EXPECT_EQ(dialog->isCancelled(), c.cancelled);
        EXPECT_TRUE(dialog->getWindow()->isVisible());
    }
}

TEST(ProgressDialog, LastReferenceDestroysTheWindowAndAParentCentresIt) {
    QWidget parent;
    parent.setGeometry(100, 100, 800, 600);
    parent.show();
    RefPtr<IProgressDialog> dialog = makeDialog(&parent);
    // QPointer turns null when the widget is destroyed, so it follows the window's lifetime
    // without owning it.
    QPointer<QWidget> window = dialog->getWindow();
    EXPECT_TRUE(window->isWindow());
    // The window is top-level yet keeps the given widget as its parentWidget.
    EXPECT_EQ(window->parentWidget(), &parent);
    EXPECT_LE(
        (window->frameGeometry().center() - parent.frameGeometry().center()).manhattanLength(), 2);
    RefPtr<IProgressDialog> copy = dialog;
    // Dropping one of two references must leave the window alive.
    dialog.reset();
    EXPECT_FALSE(window.isNull());
    copy.reset();
    // Dropping the last reference destroys the window at once, with no event processing in
    // between.
    EXPECT_TRUE(window.isNull());
}

} // namespace
