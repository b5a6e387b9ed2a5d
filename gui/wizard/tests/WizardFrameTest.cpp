// The wizard frame calls its page handler in the right order for every button, in both modes.
#include "CWizard.h"
#include "CommandEvent.h"
#include "IWizardInterface.h"
#include "ui/ControlId.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace PelkWizard;

namespace {

// Records every call; answers false to the calls named in m_refuse ("leave0", "show1", ...).
class tRecordingHandler final : public IWizardInterface {
public:
    // Calls in order, as a name plus page index such as "leave0"; finish and cancel have no index.
    std::vector<std::string> m_calls;
    std::set<std::string> m_refuse;
    // Control ids of the command events seen, in order.
    std::vector<int> m_commands;

    bool onLeavePage(int index, CWizardPage*) override { return record("leave", index); }
    void onInitPage(int index, CWizardPage*) override { record("init", index); }
    bool onShowPage(int index, CWizardPage*) override { return record("show", index); }
    bool onHidePage(int index, CWizardPage*) override { return record("hide", index); }
    bool onFinish() override { return record("finish", -1); }
    void onCancel() override { record("cancel", -1); }
    // Only command events are taken: their control id is recorded, result is set to 1 and true
    // claims the event; any other event returns false to the frame.
    bool onMessage(int, CWizardPage*, QEvent* event, qintptr& result) override {
        if (event->type() != tCommandEvent::eventType())
            return false;
        m_commands.push_back(static_cast<tCommandEvent*>(event)->controlId());
        result = 1;
        return true;
    }

private:
    // A call is refused exactly when its recorded name is in m_refuse; with m_refuse = {"show1"},
    // record("show", 1) returns false and record("show", 2) returns true.
    bool record(const std::string& name, int index) {
        const std::string call = index < 0 ? name : name + std::to_string(index);
        m_calls.push_back(call);
        return m_refuse.count(call) == 0;
    }
};

constexpr int kPageButton = 1234;

// Every page is built with a button carrying kPageButton, so page commands arrive with a known id.
void addPages(CWizard& wizard, int count) {
    for (int i = 0; i < count; ++i) {
        wizard.addPage(QString("Step %1").arg(i + 1), [](CWizardPage* page) {
            auto* button = new QPushButton("Press", page);
            Desktop::setControlId(button, kPageButton);
        });
    }
}

QPushButton* button(CWizard& wizard, int id) {
    return Desktop::findControl<QPushButton>(&wizard, id);
}

enum Action { Next, Back, Finish, Cancel, Escape, CloseAgain };

// Each action goes through the frame's buttons by id, Escape through a key press, and CloseAgain
// through a direct reject().
void press(CWizard& wizard, Action action) {
    switch (action) {
    case Next:
        button(wizard, kIdNext)->click();
        break;
    case Back:
        button(wizard, kIdBack)->click();
        break;
    case Finish:
        button(wizard, kIdFinish)->click();
        break;
    case Cancel:
        button(wizard, kIdCancel)->click();
        break;
    case Escape:
        QTest::keyClick(&wizard, Qt::Key_Escape);
        break;
    case CloseAgain:
        wizard.reject();
        break; // a second close request after Cancel
    }
}

// finalPage is the page index once all actions have run.
struct tFrameCase {
    const char* name;
    std::set<std::string> refuse;
    std::vector<Action> actions;
    std::vector<std::string> calls; // after the first page's init and show
    int finalPage;
    bool open;      // still showing afterwards
    bool cancelled; // ended with Cancel
};

} // namespace

TEST(WizardFrame, CallsTheHandlerInOrderForEachButton) {
    // Next runs leave and hide on the old page, then init on a first visit and show on the new
    // one; Back skips leave and init; a refused show moves on in the same direction; Cancel and
    // Escape call only onCancel, and only once.
    const std::vector<tFrameCase> cases = {
        {"next to the end and finish",
         {},
         {Next, Next, Finish},
         {"leave0", "hide0", "init1", "show1", "leave1", "hide1", "init2", "show2", "leave2",
          "finish"},
         2,
         false,
         false},
        {"back does not validate and init runs once",
         {},
         {Next, Back, Next},
         {"leave0", "hide0", "init1", "show1", "hide1", "show0", "leave0", "hide0", "show1"},
         1,
         true,
         false},
        {"refused leave keeps the page", {"leave0"}, {Next}, {"leave0"}, 0, true, false},
        {"refused hide keeps the page", {"hide0"}, {Next}, {"leave0", "hide0"}, 0, true, false},
        {"refused show skips the page",
         {"show1"},
         {Next},
         {"leave0", "hide0", "init1", "show1", "init2", "show2"},
         2,
         true,
         false},
        {"refused show backwards skips too",
         {"show1"},
         {Next, Back},
         {"leave0", "hide0", "init1", "show1", "init2", "show2", "hide2", "show1", "show0"},
         0,
         true,
         false},
        {"refused finish keeps the wizard open",
         {"finish"},
         {Next, Next, Finish},
         {"leave0", "hide0", "init1", "show1", "leave1", "hide1", "init2", "show2", "leave2",
          "finish"},
         2,
         true,
         false},
        {"refused leave on the last page never finishes",
         {"leave2"},
         {Next, Next, Finish},
         {"leave0", "hide0", "init1", "show1", "leave1", "hide1", "init2", "show2", "leave2"},
         2,
         true,
         false},
        {"cancel from the middle",
         {},
         {Next, Cancel},
         {"leave0", "hide0", "init1", "show1", "cancel"},
         1,
         false,
         true},
        {"cancel after a refused finish reaches onCancel once",
         {"finish"},
         {Next, Next, Finish, Cancel, CloseAgain},
         {"leave0", "hide0", "init1", "show1", "leave1", "hide1", "init2", "show2", "leave2",
          "finish", "cancel"},
         2,
         false,
         true},
        {"escape cancels", {}, {Escape}, {"cancel"}, 0, false, true},
    };
    for (const tFrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        tRecordingHandler handler;
        handler.m_refuse = c.refuse;
        // Each case gets a fresh handler and a three-page wizard, and the calls made by show() are
        // checked and cleared first.
        CWizard wizard(handler, true, "Wizard");
        addPages(wizard, 3);
        wizard.show();
        ASSERT_EQ(handler.m_calls, (std::vector<std::string>{"init0", "show0"}));
        handler.m_calls.clear();
        for (Action action : c.actions)
            press(wizard, action);
        // With show1 refused, going back from 2 finds 1 refused again and lands on 0.
        EXPECT_EQ(handler.m_calls, c.calls);
        // endedWithCancel tells an ending by Cancel apart from one by Finish.
        EXPECT_EQ(wizard.currentIndex(), c.finalPage);
        EXPECT_EQ(wizard.isVisible(), c.open);
        EXPECT_EQ(wizard.endedWithCancel(), c.cancelled);
    }
}

TEST(WizardFrame, ButtonsAndCaptionFollowThePage) {
    tRecordingHandler handler;
    CWizard wizard(handler, true, "Wizard");
    addPages(wizard, 3);
    wizard.show();
    struct tExpected {
        bool backEnabled, nextVisible, finishVisible;
        const char* caption;
    };
    // Back is disabled on the first page, Next gives way to Finish on the last, and the caption
    // follows the page title.
    const tExpected pages[] = {{false, true, false, "Step 1"},
                               {true, true, false, "Step 2"},
                               {true, false, true, "Step 3"}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(button(wizard, kIdBack)->isEnabled(), pages[i].backEnabled);
        EXPECT_EQ(button(wizard, kIdNext)->isVisible(), pages[i].nextVisible);
        EXPECT_EQ(button(wizard, kIdFinish)->isVisible(), pages[i].finishVisible);
        EXPECT_EQ(wizard.windowTitle(), QString(pages[i].caption));
        press(wizard, Next);
    }
    // Finish is not reachable from a middle page even when called directly.
    press(wizard, Back);
    handler.m_calls.clear();
    // Called directly on a middle page, finish() makes no handler call at all, not even
    // onLeavePage.
    wizard.finish();
    EXPECT_TRUE(handler.m_calls == (std::vector<std::string>{}));
    EXPECT_TRUE(wizard.isVisible());
}

// With one page the first page is also the last, so Next is hidden and Finish runs leave and
// finish at once.
TEST(WizardFrame, OneStepWizardFinishesAtOnce) {
    tRecordingHandler handler;
    CWizard wizard(handler, true, "Wizard");
    addPages(wizard, 1);
    wizard.show();
    EXPECT_FALSE(button(wizard, kIdNext)->isVisible());
    press(wizard, Finish);
    EXPECT_EQ(handler.m_calls, (std::vector<std::string>{"init0", "show0", "leave0", "finish"}));
}

TEST(WizardFrame, ModalRunReportsCancelAndStartsAfresh) {
    tRecordingHandler handler;
    CWizard wizard(handler, true, "Wizard");
    addPages(wizard, 2);
    // The zero timer runs the presses inside runModal's event loop.
    QTimer::singleShot(0, [&] {
        press(wizard, Next);
        press(wizard, Cancel);
    });
    // runModal returns true when the run ended with Cancel and false after Finish.
    EXPECT_TRUE(wizard.runModal());
    EXPECT_EQ(handler.m_calls, (std::vector<std::string>{"init0", "show0", "leave0", "hide0",
                                                         "init1", "show1", "cancel"}));
    // A second run initialises its pages again and finishes normally.
    handler.m_calls.clear();
    QTimer::singleShot(0, [&] {
        press(wizard, Next);
        press(wizard, Finish);
    });
    EXPECT_FALSE(wizard.runModal());
    EXPECT_EQ(handler.m_calls, (std::vector<std::string>{"init0", "show0", "leave0", "hide0",
                                                         "init1", "show1", "leave1", "finish"}));
}

TEST(WizardFrame, PageCommandsReachOnMessageWithTheControlId) {
    tRecordingHandler handler;
    CWizard wizard(handler, true, "Wizard");
    addPages(wizard, 2);
    wizard.show();
    // Clicking the page's own button sends a command event whose control id reaches onMessage.
    Desktop::findControl<QPushButton>(wizard.page(0), kPageButton)->click();
    EXPECT_EQ(handler.m_commands, (std::vector<int>{kPageButton}));
}

TEST(WizardFrame, TabsModeValidatesOnOkAndSwitchesOnHide) {
    tRecordingHandler handler;
    CWizard wizard(handler, false, "Options");
    addPages(wizard, 3);
    wizard.show();
    EXPECT_EQ(wizard.windowTitle(), QString("Options"));
    // Tabs mode has no Next button, and the window keeps the title given to the constructor.
    EXPECT_EQ(button(wizard, kIdNext), nullptr);
    auto* tabs = wizard.findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);

    // A refused hide on page 0 makes the tab widget return to tab 0, so the switch to tab 2 never
    // happens and no init2 is recorded.
    handler.m_refuse = {"hide0"};
    tabs->setCurrentIndex(2);
    EXPECT_EQ(tabs->currentIndex(), 0); // the page kept itself
    handler.m_refuse.clear();
    // Switching tabs runs hide on the old page and init and show on the new one, without leave:
    // only OK validates.
    tabs->setCurrentIndex(2);
    EXPECT_EQ(wizard.currentIndex(), 2);

    handler.m_refuse = {"leave2"};
    // OK calls leave on the current page only; when that is refused the dialog stays open and
    // finish is not called.
    button(wizard, kIdOk)->click();
    EXPECT_TRUE(wizard.isVisible());
    handler.m_refuse.clear();
    button(wizard, kIdOk)->click();
    EXPECT_FALSE(wizard.isVisible());
    EXPECT_FALSE(wizard.endedWithCancel());
    // Page 1 was never shown, so it never got init.
    EXPECT_EQ(handler.m_calls,
              (std::vector<std::string>{"init0", "show0", "hide0", "hide0", "init2", "show2",
                                        "leave2", "leave2", "finish"}));
}
