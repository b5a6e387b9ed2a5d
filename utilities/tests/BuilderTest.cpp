// The staged task runner in its dialog: tasks that succeed, fail, cancel; the dialog's state at
// the end of a run; the second line; what the runner ignores during a run.
#include "builder/CBuilder.h"
#include "builder/CBuilderDlg.h"

#include "PelkUtilities/MessageBox.h"
#include "PelkUtilities/RefPtr.h"
#include "ui/ControlId.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace PelkUtilities;

// What the dialog shows once its stages are over and its modal loop waits for the user.
struct FinalState {
    // Set once, by the first poll that finds the dialog shown and its stages over. Later polls
    // leave the record as it is.
    bool seen = false;
    bool okEnabled = false;
    bool cancelEnabled = false;
    QString firstText, secondText;
    // -1 marks a value that was never read.
    int totalValue = -1, totalMax = -1, firstValue = -1, firstMax = -1;
    bool secondLineVisible = false;
    std::vector<QRgb> iconColours; // per stage, sampled from the painted list
};

// Looks a control up by id in the window the runner has now, which exists only during a run.
template <typename T> T* control(IBuilder& builder, int id) {
    return Desktop::findControl<T>(builder.getWindow(), id);
}

// Samples each stage's icon from the painted stage list.
std::vector<QRgb> stageIconColours(CBuilderDlg* dialog, size_t count) {
    // The list is grabbed as an image. The sampled area is its contents rect, less the list's
    // padding at the top and left.
    auto* list = Desktop::findControl<QWidget>(dialog, CBuilderDlg::IdStageList);
    const QImage image = list->grab().toImage();
    const QRect client = static_cast<QFrame*>(list)->contentsRect().adjusted(
        CBuilderDlg::kStageListPadding, CBuilderDlg::kStageListPadding, 0, 0);
    const int lineHeight = std::max(QFontMetrics(dialog->font()).height(), 16);
    std::vector<QRgb> colours;
    for (size_t i = 0; i < count; ++i) {
        // Inside the disc, clear of the mark drawn on it.
        const int y = client.top() + static_cast<int>(i) * lineHeight + lineHeight / 2 - 8 + 3;
        colours.push_back(image.pixel(client.left() + 8, y));
    }
    return colours;
}

enum class Colour { Green, Red, Blue, Grey, Other };
Colour classify(QRgb c) {
    // Coarse bands on one pixel: a colour wins when its channel beats both others by a margin. For
    // example 40, 180, 60 is Green, since 180 exceeds both others by more than 40. Grey needs
    // near-equal channels between 180 and 250.
    const int r = qRed(c), g = qGreen(c), b = qBlue(c);
    if (g > r + 40 && g > b + 40)
        return Colour::Green;
    if (r > g + 60 && r > b + 60)
        return Colour::Red;
    if (b > r + 60 && b > g + 20)
        return Colour::Blue;
    if (std::abs(r - g) < 16 && std::abs(g - b) < 16 && r > 180 && r < 250)
        return Colour::Grey;
    return Colour::Other;
}

// Waits for the dialog's modal loop, records what it shows and presses a button.
class Closer {
public:
    Closer(IBuilder& builder, int buttonId) : m_builder(builder), m_buttonId(buttonId) {
        // Every 5 ms while run's dialog keeps events turning; the timer stops only when the Closer
        // is destroyed.
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }
    FinalState state;

private:
    void poll() {
        auto* dialog = dynamic_cast<CBuilderDlg*>(m_builder.getWindow());
        // Waits until the window is a builder dialog that is shown and has finished its stages.
        // Once recorded, later ticks do nothing.
        if (dialog == nullptr || dialog->isRunning() || !dialog->isVisible() || state.seen)
            return;
        state.seen = true;
        state.okEnabled = control<QPushButton>(m_builder, CBuilderDlg::IdOk)->isEnabled();
        state.cancelEnabled = control<QPushButton>(m_builder, CBuilderDlg::IdCancel)->isEnabled();
        state.firstText = control<QLabel>(m_builder, CBuilderDlg::IdFirstText)->text();
        state.secondText = control<QLabel>(m_builder, CBuilderDlg::IdSecondText)->text();
        auto* total = control<QProgressBar>(m_builder, CBuilderDlg::IdTotalBar);
        auto* first = control<QProgressBar>(m_builder, CBuilderDlg::IdFirstBar);
        state.totalValue = total->value();
        state.totalMax = total->maximum();
        state.firstValue = first->value();
        state.firstMax = first->maximum();
        state.secondLineVisible =
            control<QProgressBar>(m_builder, CBuilderDlg::IdSecondBar)->isVisible();
        // The builder must be a CBuilder here, since the stage count comes from its stage list.
        auto* runner = dynamic_cast<CBuilder*>(&m_builder);
        state.iconColours = stageIconColours(dialog, runner->stages().size());
        auto* button = control<QPushButton>(m_builder, m_buttonId);
        if (button->isEnabled())
            button->click();
        else
            dialog->done(QDialog::Rejected); // no way out for a person: the test fails, not hangs
    }
    IBuilder& m_builder;
    int m_buttonId;
    QTimer m_timer;
};

// Answers the cancel question from a script and records what was asked.
class ScriptedAnswers {
public:
    explicit ScriptedAnswers(int answer) {
        // Installs a responder that records each question and returns the fixed answer. The
        // destructor puts the previous responder back, so later tests are not answered by this
        // script.
        m_previous =
            setMessageBoxResponder([this, answer](HWND, const std::string& text,
                                                  const std::string& caption, unsigned flags) {
                asked.push_back({text, caption, flags});
                return answer;
            });
    }
    ~ScriptedAnswers() { setMessageBoxResponder(m_previous); }
    struct Question {
        std::string text, caption;
        unsigned flags;
    };
    std::vector<Question> asked;

private:
    tMessageBoxResponder m_previous;
};

RefPtr<CBuilder> makeBuilder() {
    return RefPtr<CBuilder>(new CBuilder);
}

// One run: the task results, run's expected return, the button that closes the dialog and the icon
// expected for each stage.
struct RunCase {
    const char* name;
    std::vector<bool> results; // what each task returns
    bool expectRun;
    int closeWith;
    std::vector<Colour> icons;
};

TEST(Builder, RunsTasksInOrderAndEndsAsTheirResultsSay) {
    const std::vector<RunCase> cases = {
        {"no stages", {}, true, CBuilderDlg::IdOk, {}},
        {"all succeed",
         {true, true, true},
         true,
         CBuilderDlg::IdOk,
         {Colour::Green, Colour::Green, Colour::Green}},
        {"the second fails",
         {true, false, true},
         false,
         CBuilderDlg::IdCancel,
         {Colour::Green, Colour::Red, Colour::Grey}},
        {"the first fails",
         {false, true},
         false,
         CBuilderDlg::IdCancel,
         {Colour::Red, Colour::Grey}},
        {"the first fails, closed with OK",
         {false, true},
         false,
         CBuilderDlg::IdOk,
         {Colour::Red, Colour::Grey}},
    };
    // Each case gets a fresh builder and closer, and SCOPED_TRACE names the case in any failure.
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        RefPtr<CBuilder> builder = makeBuilder();
        std::vector<int> called;
        for (size_t i = 0; i < c.results.size(); ++i) {
            // Each task checks that it is called with the runner itself and that its stage is
            // marked running while it runs.
            builder->addTask(("Stage " + std::to_string(i)).c_str(), [&, i](IBuilder* self) {
                EXPECT_EQ(self, builder.get());
                called.push_back(static_cast<int>(i));
                EXPECT_TRUE(builder->stages()[i].running);
                self->setStageText("working");
                self->setProgress(50);
                return c.results[i];
            });
        }
        Closer closer(*builder, c.closeWith);
        EXPECT_EQ(builder->run(nullptr, "Creating"), c.expectRun);
        EXPECT_EQ(builder->getWindow(), nullptr);
        ASSERT_TRUE(closer.state.seen);
        const FinalState& s = closer.state;
        // Index of the first false, or the count when there is none. For {true, false, true} it is
        // 1, so two tasks run. With no failure, min gives the full count, for example 3 of 3.
        const size_t failedAt =
            std::find(c.results.begin(), c.results.end(), false) - c.results.begin();
        EXPECT_EQ(called.size(), std::min(failedAt + 1, c.results.size()));
        if (c.expectRun) {
            EXPECT_TRUE(s.okEnabled);
            EXPECT_FALSE(s.cancelEnabled);
            EXPECT_EQ(s.firstText, "OK");
            EXPECT_EQ(s.secondText, "OK");
            // A successful run ends with both bars full on a range of 1.
            EXPECT_EQ(s.totalValue, 1);
            EXPECT_EQ(s.totalMax, 1);
            EXPECT_EQ(s.firstValue, 1);
            EXPECT_EQ(s.firstMax, 1);
        } else {
            // Either button closes a failed run; the run still counts as failed.
            EXPECT_TRUE(s.okEnabled);
            EXPECT_TRUE(s.cancelEnabled);
            // The total bar stops at the number of stages finished before the failure.
            EXPECT_EQ(s.totalValue, static_cast<int>(failedAt));
            EXPECT_EQ(s.firstText, "working");
            const CBuilder::Stage& failed = builder->stages()[failedAt];
            EXPECT_TRUE(failed.failed);
            EXPECT_TRUE(failed.running) << "the failed stage keeps its running mark (bold)";
            EXPECT_FALSE(failed.done);
            for (size_t i = failedAt + 1; i < c.results.size(); ++i)
                EXPECT_FALSE(builder->stages()[i].running || builder->stages()[i].done);
        }
        ASSERT_EQ(s.iconColours.size(), c.icons.size());
        for (size_t i = 0; i < c.icons.size(); ++i)
            EXPECT_EQ(classify(s.iconColours[i]), c.icons[i]) << "icon of stage " << i;
    }
}

TEST(Builder, CancelAsksAndOnlyYesIsHeard) {
    // No first, then Yes, each with its own builder and script.
    for (int answer : {IdNo, IdYes}) {
        SCOPED_TRACE(answer == IdYes ? "Yes" : "No");
        ScriptedAnswers answers(answer);
        RefPtr<CBuilder> builder = makeBuilder();
        builder->setCancelQuestion("Stop making the container?");
        bool cancelledAfterClick = false, cancelledBefore = true, laterStageRan = false;
        builder->addTask("Long work", [&](IBuilder* self) {
            cancelledBefore = self->isCancelled();
            // Cancel is greyed while the stages run until a task enables it.
            auto* cancel = control<QPushButton>(*self, CBuilderDlg::IdCancel);
            EXPECT_FALSE(cancel->isEnabled());
            self->enableCancel(true);
            // Queued rather than direct, so the click arrives only when an event turn inside the
            // runner delivers it.
            QMetaObject::invokeMethod(cancel, "click", Qt::QueuedConnection);
            cancelledAfterClick = self->isCancelled(); // the pump turn delivers the click
            // The stage fails only after Yes. The run then ends with no window left to close, so
            // the Closer never records.
            return !cancelledAfterClick;
        });
        builder->addTask("After", [&](IBuilder*) {
            laterStageRan = true;
            return true;
        });
        // After Yes the window goes by itself; after No the person presses OK at the end.
        Closer closer(*builder, CBuilderDlg::IdOk);
        const bool result = builder->run(nullptr, "Run");
        EXPECT_EQ(closer.state.seen, answer == IdNo) << "a window left for a second Cancel";
        EXPECT_FALSE(cancelledBefore);
        // Exactly one question, with no caption, Yes and No buttons and a question icon.
        ASSERT_EQ(answers.asked.size(), 1u);
        EXPECT_EQ(answers.asked[0].text, "Stop making the container?");
        EXPECT_EQ(answers.asked[0].caption, "");
        EXPECT_EQ(answers.asked[0].flags, unsigned(MbYesNo | MbIconQuestion));
        EXPECT_EQ(cancelledAfterClick, answer == IdYes);
        EXPECT_EQ(laterStageRan, answer == IdNo);
        EXPECT_EQ(result, answer == IdNo);
    }
}

TEST(Builder, OutsideARunNothingHappensAndDuringARunTheListStays) {
    RefPtr<CBuilder> builder = makeBuilder();
    EXPECT_EQ(builder->getWindow(), nullptr);
    EXPECT_FALSE(builder->isCancelled());
    // With no run there is no window, and these calls must leave everything untouched rather than
    // reach one.
    builder->setStageText("ignored");
    builder->setProgress(10);
    builder->enableCancel(true);
    builder->processMessages();

    builder->addTask("One", [&](IBuilder* self) {
        // Changes to the stage list made during a run are ignored, so the list still holds one
        // stage afterwards.
        self->addTask("Added during the run", [](IBuilder*) { return true; });
        self->clearStages();
        return true;
    });
    Closer closer(*builder, CBuilderDlg::IdOk);
    EXPECT_TRUE(builder->run(nullptr, "Run"));
    ASSERT_EQ(builder->stages().size(), 1u);
    EXPECT_TRUE(builder->stages()[0].done);
    EXPECT_EQ(builder->getWindow(), nullptr);
    // Outside a run, clearStages takes effect.
    builder->clearStages();
    EXPECT_TRUE(builder->stages().empty());
}

TEST(Builder, EnterAndEscapeAreSwallowedWhileRunning) {
    ScriptedAnswers answers(IdYes);
    RefPtr<CBuilder> builder = makeBuilder();
    bool visibleAfterKeys = false;
    builder->addTask("Work", [&](IBuilder* self) {
        self->enableCancel(true);
        // Sent synchronously to the dialog while Cancel is enabled. None of the keys may close it
        // or ask the question.
        for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(self->getWindow(), &press);
        }
        visibleAfterKeys = self->getWindow()->isVisible();
        return true;
    });
    Closer closer(*builder, CBuilderDlg::IdOk);
    EXPECT_TRUE(builder->run(nullptr, "Run"));
    EXPECT_TRUE(visibleAfterKeys);
    EXPECT_TRUE(answers.asked.empty()) << "Escape must not reach the cancel question";
}

TEST(Builder, SecondLineMovesTheButtonsAndResizesTheDialog) {
    RefPtr<CBuilder> builder = makeBuilder();
    builder->showSecondLine(true);
    int heightWith = 0, heightWithout = 0, okTopWith = 0, okTopWithout = 0;
    bool visibleWith = false, visibleWithout = true;
    builder->addTask("Two lines", [&](IBuilder* self) {
        auto* ok = control<QPushButton>(*self, CBuilderDlg::IdOk);
        auto* bar2 = control<QProgressBar>(*self, CBuilderDlg::IdSecondBar);
        self->setStageText2("second");
        self->setProgress2(30);
        EXPECT_EQ(bar2->value(), 30);
        visibleWith = bar2->isVisible();
        heightWith = self->getWindow()->height();
        okTopWith = ok->y();
        // Hiding the second line in mid-run moves OK up into the second text's place and shrinks
        // the window.
        self->showSecondLine(false);
        visibleWithout = bar2->isVisible();
        heightWithout = self->getWindow()->height();
        okTopWithout = ok->y();
        const int secondTextTop = control<QLabel>(*self, CBuilderDlg::IdSecondText)->y();
        EXPECT_EQ(okTopWithout, secondTextTop) << "the buttons take the second text's place";
        // The window ends 10 pixels below OK: bottom() is OK's last pixel row, so +1 gives its
        // lower edge.
        EXPECT_EQ(heightWithout, ok->geometry().bottom() + 1 + 10);
        return true;
    });
    Closer closer(*builder, CBuilderDlg::IdOk);
    EXPECT_TRUE(builder->run(nullptr, "Run"));
    EXPECT_TRUE(visibleWith);
    EXPECT_FALSE(visibleWithout);
    EXPECT_LT(heightWithout, heightWith);
    EXPECT_LT(okTopWithout, okTopWith);

    // By default a run starts with the second line hidden.
    RefPtr<CBuilder> plain = makeBuilder();
    bool defaultVisible = true;
    plain->addTask("One line", [&](IBuilder* self) {
        // Read inside the task, while the window exists.
        defaultVisible = control<QProgressBar>(*self, CBuilderDlg::IdSecondBar)->isVisible();
        return true;
    });
    Closer plainCloser(*plain, CBuilderDlg::IdOk);
    EXPECT_TRUE(plain->run(nullptr, "Run"));
    EXPECT_FALSE(defaultVisible);
}

TEST(Builder, TitleAndCaption) {
    RefPtr<CBuilder> builder = makeBuilder();
    QString before, after;
    builder->addTask("One", [&](IBuilder* self) {
        before = self->getWindow()->windowTitle();
        self->setTitle("Renamed");
        after = self->getWindow()->windowTitle();
        return true;
    });
    Closer closer(*builder, CBuilderDlg::IdOk);
    EXPECT_TRUE(builder->run(nullptr, "Creating container"));
    EXPECT_EQ(before, "Creating container");
    EXPECT_EQ(after, "Renamed");
}

TEST(Builder, AnEmptyTaskIsAProgrammingErrorThatLeavesNoDialogBehind) {
    RefPtr<CBuilder> builder = makeBuilder();
    // A default-constructed task is empty. Calling it throws std::bad_function_call from inside
    // run, and the dialog must still be gone afterwards.
    builder->addTask("Nothing to call", IBuilder::tTask());
    EXPECT_THROW(builder->run(nullptr, "Run"), std::bad_function_call);
    EXPECT_EQ(builder->getWindow(), nullptr);
    // Passes when no remaining top-level widget is a builder dialog.
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty() ||
                std::none_of(QApplication::topLevelWidgets().begin(),
                             QApplication::topLevelWidgets().end(),
                             [](QWidget* w) { return dynamic_cast<CBuilderDlg*>(w) != nullptr; }));
}

} // namespace
