// Message boxes shown as real widgets and answered by pressing their buttons; file dialogs
// answered by a responder.
#include "ui/Dialogs.h"

#include "PelkUtilities/MessageBox.h"
#include "PelkUtilities/Translate.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <map>

#include <gtest/gtest.h>

namespace {

using namespace PelkUtilities;

// One message box case: the flags passed to messageBox, the button the timer presses, the answer
// messageBox must return, and the standard buttons and icon the shown QMessageBox must carry.
struct BoxCase {
    const char* name;
    unsigned flags;
    QMessageBox::StandardButton press; // NoButton: Escape
    int expected;
    QMessageBox::StandardButtons buttons;
    QMessageBox::Icon icon;
};

// Each case opens a real modal box; a zero-delay timer reads the box's text, title, buttons and
// icon, then presses a button or sends Escape, and messageBox returns only after that.
TEST(WidgetMessageBoxes, ButtonsIconsAndAnswers) {
    const BoxCase cases[] = {
        {"Yes of Yes/No", MbYesNo | MbIconQuestion, QMessageBox::Yes, IdYes,
         QMessageBox::Yes | QMessageBox::No, QMessageBox::Question},
        {"No of Yes/No", MbYesNo | MbIconExclamation, QMessageBox::No, IdNo,
         QMessageBox::Yes | QMessageBox::No, QMessageBox::Warning},
        {"Escape on Yes/No is No", MbYesNo, QMessageBox::NoButton, IdNo,
         QMessageBox::Yes | QMessageBox::No, QMessageBox::NoIcon},
        {"Escape on OK/Cancel is Cancel", MbOkCancel | MbIconInformation, QMessageBox::NoButton,
         IdCancel, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Information},
        {"OK of an error", MbOk | MbIconError, QMessageBox::Ok, IdOk, QMessageBox::Ok,
         QMessageBox::Critical},
    };
    // With no responder set, messageBox has to show the widget box installed on the next line; the
    // old responder is kept so it can be put back at the end for other tests.
    auto previous = setMessageBoxResponder(nullptr);
    Desktop::installWidgetMessageBoxes();
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.name);
        // These are filled inside the timer and checked only after messageBox has returned.
        QString text, title;
        QMessageBox::StandardButtons buttons;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // A zero timeout fires at the next pass of the event loop, and that pass happens inside
        // the modal box's own loop, so the active modal widget is the box this case just opened.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            text = box->text();
            title = box->windowTitle();
            buttons = box->standardButtons();
            icon = box->icon();
            // Escape shows which answer the box treats as escape: No for Yes/No, Cancel for
            // OK/Cancel, even with no No or Cancel pressed.
            if (c.press == QMessageBox::NoButton) {
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(box, &escape);
            } else {
                box->button(c.press)->click();
            }
        });
        // For example, MbYesNo | MbIconQuestion with Yes pressed must return IdYes and show Yes
        // and No buttons with the Question icon.
        EXPECT_EQ(messageBox(nullptr, "Dismount all disks?", "Quorlin", c.flags), c.expected);
        EXPECT_EQ(text, "Dismount all disks?");
        EXPECT_EQ(title, "Quorlin");
        EXPECT_EQ(buttons, c.buttons);
        EXPECT_EQ(icon, c.icon);
    }
    setMessageBoxResponder(previous);
}

// The translator maps the four English button labels to German and passes any other text through
// unchanged.
TEST(WidgetMessageBoxes, ButtonsSpeakTheProgramsLanguage) {
    setTranslator(
        [](const std::string& english) {
            const std::map<std::string, std::string> german = {
                {"Yes", "Ja"}, {"No", "Nein"}, {"OK", "OK"}, {"Cancel", "Abbrechen"}};
            const auto found = german.find(english);
            return found != german.end() ? found->second : english;
        },
        {});
    auto previous = setMessageBoxResponder(nullptr);
    Desktop::installWidgetMessageBoxes();
    // The cast gives both elements of the initializer list one type.
    for (const unsigned flags : {unsigned(MbYesNo), unsigned(MbOkCancel)}) {
        QStringList labels;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            // Labels are gathered in the box's own order and sorted after the call, so the check
            // does not depend on button layout.
            for (QAbstractButton* button : box->buttons())
                labels << button->text();
            // The button is found by its standard role, not its text, so the renamed label does
            // not matter.
            box->button(flags == MbYesNo ? QMessageBox::Yes : QMessageBox::Cancel)->click();
        });
        const int answer = messageBox(nullptr, "Text", "Quorlin", flags);
        labels.sort();
        if (flags == MbYesNo) {
            EXPECT_EQ(answer, IdYes) << "a renamed button still answers as itself";
            EXPECT_EQ(labels, (QStringList{"Ja", "Nein"}));
        } else {
            EXPECT_EQ(answer, IdCancel);
            EXPECT_EQ(labels, (QStringList{"Abbrechen", "OK"}));
        }
    }
    setMessageBoxResponder(previous);
    // Empty arguments clear the translator, so later tests see English labels again.
    setTranslator({}, {});
}

// Kept before any other test that chooses a file: the first dialog of a process opens in the
// home folder, not in the working directory (the program's folder); later ones where the last
// choice was made.
TEST(FileDialogs, TheFirstOpensAtHomeAndLaterOnesWhereTheLastChoiceWas) {
    // Before any choice has been made, an empty directory starts at home, a bare file name is
    // joined to home, and an absolute folder is used as given.
    const QString home = QDir::homePath();
    using Kind = Desktop::FileDialogKind;
    // The request has only its kind and directory set; every other field keeps its default.
    auto request = [](Kind kind, const QString& directory) {
        Desktop::tFileDialogRequest r;
        r.kind = kind;
        r.directory = directory;
        return r;
    };
    EXPECT_EQ(Desktop::fileDialogStart(request(Kind::Open, "")), home);
    // Worked example: Save with "backup.hdr" starts at home + "/backup.hdr".
    EXPECT_EQ(Desktop::fileDialogStart(request(Kind::Save, "backup.hdr")), home + "/backup.hdr");
    EXPECT_EQ(Desktop::fileDialogStart(request(Kind::Open, "/srv/data")), "/srv/data");

    QString answer;
    // The responder returns whatever answer holds when it is asked, so each case sets answer
    // before calling askForFile.
    auto previous = Desktop::setFileDialogResponder(
        [&](const Desktop::tFileDialogRequest&) { return answer; });
    // The cases run in order and share the remembered folder: the cancelled case expects the
    // folder left by the case before it.
    const struct {
        const char* name;
        Kind kind;
        QString chosen;
        QString startAfter; // where an empty request then opens
    } cases[] = {
        {"a file chosen", Kind::Open, "/var/tmp/disks/one.qvc", "/var/tmp/disks"},
        {"cancelled: no change", Kind::Open, "", "/var/tmp/disks"},
        {"a folder chosen", Kind::Directory, "/var/tmp/wipe/", "/var/tmp/wipe"},
        {"a file saved", Kind::Save, "/tmp/out/plain.txt", "/tmp/out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answer = c.chosen;
        // For a file, the later start is the file's folder; for a chosen folder, the folder with
        // its trailing slash dropped ("/var/tmp/wipe/" gives "/var/tmp/wipe"); an empty answer
        // leaves the last folder unchanged.
        EXPECT_EQ(Desktop::askForFile(request(c.kind, "")), c.chosen);
        EXPECT_EQ(Desktop::fileDialogStart(request(Kind::Open, "")), c.startAfter);
        EXPECT_EQ(Desktop::fileDialogStart(request(Kind::Save, "x.qvc")),
                  c.startAfter + "/x.qvc");
    }
    // The previous responder is put back so later tests do not reach this one.
    Desktop::setFileDialogResponder(previous);
}

// The responder receives the whole request, and its return value is the chosen path.
TEST(FileDialogs, AResponderAnswersAndReceivesTheRequest) {
    std::vector<Desktop::tFileDialogRequest> asked;
    auto previous = Desktop::setFileDialogResponder([&](const Desktop::tFileDialogRequest& r) {
        asked.push_back(r);
        // An empty string for Save stands for a cancelled dialog.
        return r.kind == Desktop::FileDialogKind::Save ? QString() : QString("/tmp/chosen.qvc");
    });
    // Kind is left at its default, which must not be Save for the path to come back.
    Desktop::tFileDialogRequest open;
    open.caption = "Select container";
    open.filter = "Containers (*.qvc);;All files (*)";
    EXPECT_EQ(Desktop::askForFile(open), "/tmp/chosen.qvc");
    Desktop::tFileDialogRequest save;
    save.kind = Desktop::FileDialogKind::Save;
    EXPECT_EQ(Desktop::askForFile(save), "") << "cancelled";
    // The responder is restored before the ASSERT, so a failed size check cannot leave it
    // installed.
    Desktop::setFileDialogResponder(previous);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].caption, "Select container");
    EXPECT_EQ(asked[0].filter, "Containers (*.qvc);;All files (*)");
    EXPECT_EQ(asked[1].kind, Desktop::FileDialogKind::Save);
}

} // namespace
