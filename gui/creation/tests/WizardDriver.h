// Drives the creation wizard as a person would: fills a page's controls and presses its
// buttons; records the message boxes and answers them from a script.
#pragma once

#include "ContainerCreation.h"
#include "CreationControls.h"
#include "CreationWizard.h"

#include "PelkUtilities/MessageBox.h"
#include "ui/ControlId.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace CreationTests {

using namespace PelkCreation;

struct tShown {
    std::string text;
    std::string caption;
    unsigned flags;
};

// Answers message boxes (Yes to questions, OK otherwise, unless scripted) and records them.
class tMessages final {
public:
    tMessages() {
        m_previous = PelkUtilities::setMessageBoxResponder(
            [this](PelkUtilities::HWND, const std::string& text, const std::string& caption,
                   unsigned flags) {
                shown.push_back({text, caption, flags});
                if (!answers.empty()) {
                    const int answer = answers.front();
                    answers.pop_front();
                    return answer;
                }
                return (flags & 0xF) == PelkUtilities::MbYesNo ? int(PelkUtilities::IdYes)
                                                               : int(PelkUtilities::IdOk);
            });
    }
    ~tMessages() { PelkUtilities::setMessageBoxResponder(m_previous); }
    tMessages(const tMessages&) = delete;
    tMessages& operator=(const tMessages&) = delete;

    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const tShown& one : shown)
            out.push_back(one.text);
        return out;
    }

    std::vector<tShown> shown;
    std::deque<int> answers;

private:
    PelkUtilities::tMessageBoxResponder m_previous;
};

class tWizardDriver final {
public:
    explicit tWizardDriver(tWzdInterface& handler) : m_handler(handler) {
        m_wizard = buildCreationWizard(handler);
        m_wizard->show();
    }
    ~tWizardDriver() {
        m_handler.wipeSecrets();
        m_handler.setWizard(nullptr);
    }
    tWizardDriver(const tWizardDriver&) = delete;
    tWizardDriver& operator=(const tWizardDriver&) = delete;

    PelkWizard::CWizard& wizard() { return *m_wizard; }
    int page() const { return m_wizard->currentIndex(); }

    template <typename T = QWidget> T* control(int id) {
        T* found = Desktop::findControl<T>(m_wizard->page(m_wizard->currentIndex()), id);
        EXPECT_NE(found, nullptr) << "control " << id << " on page " << page();
        return found;
    }

    void click(int id) { control<QAbstractButton>(id)->click(); }
    void type(int id, const std::string& text) {
        if (auto* combo = Desktop::findControl<QComboBox>(m_wizard.get(), id); combo != nullptr)
            return combo->setEditText(QString::fromStdString(text));
        control<QLineEdit>(id)->setText(QString::fromStdString(text));
    }
    void choose(int id, int index) { control<QComboBox>(id)->setCurrentIndex(index); }
    void chooseText(int id, const QString& text) {
        auto* combo = control<QComboBox>(id);
        const int index = combo->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        combo->setCurrentIndex(index);
    }
    void setChecked(int id, bool on) { control<QAbstractButton>(id)->setChecked(on); }

    void next() { button(PelkWizard::kIdNext)->click(); }
    void back() { button(PelkWizard::kIdBack)->click(); }
    void finish() { button(PelkWizard::kIdFinish)->click(); }
    void cancel() { button(PelkWizard::kIdCancel)->click(); }

private:
    QPushButton* button(int id) {
        auto* found = Desktop::findControl<QPushButton>(m_wizard.get(), id);
        EXPECT_NE(found, nullptr) << id;
        return found;
    }

    tWzdInterface& m_handler;
    std::unique_ptr<PelkWizard::CWizard> m_wizard;
};

// Presses a button of the builder's dialog as soon as it can be pressed: OK when the run
// completed, Cancel when it failed, or Cancel at once while the run is still going. The run's
// tasks turn the event loop at the level the wizard was finished from; the dialog's own loop
// after the run is one level deeper.
class tBuilderButtons final {
public:
    enum class Press { OkOrClose, CancelWhileRunning };

    explicit tBuilderButtons(Press press = Press::OkOrClose)
        : m_press(press), m_runLevel(QThread::currentThread()->loopLevel()) {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }
    void setPress(Press press) { m_press = press; }
    int cancelsPressed() const { return m_cancels; }
    // Presses needed to close the window after its run ended.
    int pressesAfterTheRun() const { return m_afterRun; }

private:
    static constexpr int kOk = 1;
    static constexpr int kCancel = 2;

    void poll() {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible() || window->windowTitle() != "Creating container...")
                continue;
            auto* ok = Desktop::findControl<QPushButton>(window, kOk);
            auto* cancel = Desktop::findControl<QPushButton>(window, kCancel);
            if (ok == nullptr || cancel == nullptr)
                continue;
            const bool running = QThread::currentThread()->loopLevel() <= m_runLevel;
            if (!running && (ok->isEnabled() || cancel->isEnabled()))
                ++m_afterRun;
            if (ok->isEnabled()) {
                ok->click();
            } else if (cancel->isEnabled() && running && m_press == Press::CancelWhileRunning) {
                ++m_cancels;
                m_press = Press::OkOrClose; // once
                cancel->click();
            } else if (cancel->isEnabled() && !running) {
                cancel->click(); // the run failed: back to the wizard
            }
        }
    }

    Press m_press;
    int m_runLevel;
    int m_cancels = 0;
    int m_afterRun = 0;
    QTimer m_timer;
};

} // namespace CreationTests
