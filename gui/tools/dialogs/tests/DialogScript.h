// Plays the user in the tools' dialog tests: answers message boxes and file choosers, fills in
// modal dialogs when they come up, and presses buttons of windows once they are ready.
#pragma once

#include "PelkUtilities/MessageBox.h"
#include "ui/ControlId.h"
#include "ui/Dialogs.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace ToolsUiTest {

struct tShownMessage {
    std::string text;
    std::string caption;
    unsigned flags;
};

// Message boxes answered from a queue (Yes/OK when it runs dry), each remembered.
class CMessages final {
public:
    CMessages() {
        m_previous = PelkUtilities::setMessageBoxResponder(
            [this](QWidget*, const std::string& text, const std::string& caption, unsigned flags) {
                m_shown.push_back({text, caption, flags});
                if (!m_answers.empty()) {
                    const int answer = m_answers.front();
                    m_answers.pop_front();
                    return answer;
                }
                return int((flags & 0xF) == PelkUtilities::MbYesNo ? PelkUtilities::IdYes
                                                                   : PelkUtilities::IdOk);
            });
    }
    ~CMessages() { PelkUtilities::setMessageBoxResponder(m_previous); }

    std::vector<tShownMessage> m_shown;
    std::deque<int> m_answers;

private:
    PelkUtilities::tMessageBoxResponder m_previous;
};

// File choosers answered from a queue of paths ("" = the user cancelled).
class CFileChoices final {
public:
    CFileChoices() {
        m_previous = Desktop::setFileDialogResponder([this](const Desktop::tFileDialogRequest& r) {
            m_requests.push_back(r);
            if (m_answers.empty())
                return QString();
            const QString answer = m_answers.front();
            m_answers.pop_front();
            return answer;
        });
    }
    ~CFileChoices() { Desktop::setFileDialogResponder(m_previous); }

    std::deque<QString> m_answers;
    std::vector<Desktop::tFileDialogRequest> m_requests;

private:
    Desktop::tFileDialogResponder m_previous;
};

// Calls act(window) on the first visible top-level window for which ready(window) holds,
// looking every 5 ms: once, or on every look with repeat; stops with the object that owns it.
class CWhenReady final : public QObject {
public:
    CWhenReady(std::function<bool(QWidget*)> ready, std::function<void(QWidget*)> act,
               bool repeat = false)
        : m_ready(std::move(ready)), m_act(std::move(act)), m_repeat(repeat) {
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start(5);
    }
    bool done() const { return m_done; }

private:
    void poll() {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible() || !m_ready(window))
                continue;
            if (!m_repeat)
                m_timer.stop();
            m_done = true;
            m_act(window);
            return;
        }
    }

    std::function<bool(QWidget*)> m_ready;
    std::function<void(QWidget*)> m_act;
    bool m_repeat;
    QTimer m_timer;
    bool m_done = false;
};

template <typename T> bool isA(QWidget* window) {
    return dynamic_cast<T*>(window) != nullptr;
}

// The control with that id in the window itself, not in a dialog the window owns.
template <typename T = QWidget> T* ownControl(QWidget* window, int id) {
    for (T* child : window->findChildren<T*>()) {
        if (Desktop::controlId(child) == id && child->window() == window)
            return child;
    }
    return nullptr;
}

// An enabled button with that id in the window.
inline QPushButton* readyButton(QWidget* window, int id) {
    auto* button = ownControl<QPushButton>(window, id);
    return button != nullptr && button->isEnabled() ? button : nullptr;
}

} // namespace ToolsUiTest
