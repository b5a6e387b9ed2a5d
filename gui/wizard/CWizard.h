// The generic wizard frame. In wizard mode the pages follow one another with Back, Next and
// Finish; otherwise they are tabs with OK and Cancel. All behaviour is the handler's.
#pragma once

#include "CWizardPage.h"

#include <QDialog>

#include <vector>

class QPushButton;
class QStackedWidget;
class QTabWidget;
class QLabel;

namespace PelkWizard {

class IWizardInterface;

// Button ids, as the pages' code and the tests find them.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdBack = 12323;
inline constexpr int kIdNext = 12324;
inline constexpr int kIdFinish = 12325;

class CWizard final : public QDialog {
    Q_OBJECT
public:
    CWizard(IWizardInterface& handler, bool wizardMode, QString caption, QWidget* parent = nullptr);

    // Pages in order; build creates the page's controls.
    CWizardPage* addPage(const QString& title, const CWizardPage::tBuild& build);

    // Shows the frame modally; true when it ended with Cancel.
    bool runModal();

    int pageCount() const { return static_cast<int>(m_pages.size()); }
    int currentIndex() const { return m_current; }
    CWizardPage* page(int index) const { return m_pages.at(static_cast<size_t>(index)); }
    bool wizardMode() const { return m_wizardMode; }
    bool endedWithCancel() const { return m_cancelled; }

    // The buttons' actions, as pressing them does.
    void back();
    void next();
    void finish();
    void cancel();

    void reject() override; // Escape and the window's close button cancel
    void showEvent(QShowEvent* event) override;

private:
    bool activate(int index, int direction);
    void updateButtons();
    void selectTab(int index);

    IWizardInterface& m_handler;
    bool m_wizardMode;
    QString m_caption;
    std::vector<CWizardPage*> m_pages;
    std::vector<bool> m_initialised;
    int m_current = -1;
    bool m_cancelled = false;
    bool m_cancelReported = false;
    bool m_closing = false;

    QStackedWidget* m_stack = nullptr;
    QTabWidget* m_tabs = nullptr;
    QPushButton* m_back = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_finish = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancelButton = nullptr;
};

} // namespace PelkWizard
