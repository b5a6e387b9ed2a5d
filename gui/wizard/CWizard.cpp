/*
 * Shows a set of pages either as a step-by-step wizard (stacked pages with Back, Next and Finish)
 * or as tabs with an OK button, and sends every page change through the IWizardInterface handler.
 * The handler gets onInitPage once per page per run. It may refuse a page in onShowPage, so the
 * next page in the direction of travel is tried, and it may block a move with onLeavePage or
 * onHidePage. onFinish decides whether the dialog closes. m_current holds the shown page (-1
 * before a run), m_initialised records which pages are set up, and runModal resets both.
 */
#include "CWizard.h"

#include "IWizardInterface.h"
#include "PelkUtilities/Translate.h"
#include "ui/ControlId.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

namespace PelkWizard {

namespace {

QPushButton* makeButton(QWidget* parent, const char* text, int id) {
    auto* button = new QPushButton(QString::fromStdString(PelkUtilities::translate(text)), parent);
    Desktop::setControlId(button, id);
    button->setAutoDefault(false);
    return button;
}

} // namespace

CWizard::CWizard(IWizardInterface& handler, bool wizardMode, QString caption, QWidget* parent)
    : QDialog(parent), m_handler(handler), m_wizardMode(wizardMode), m_caption(std::move(caption)) {
    setWindowTitle(m_caption);
    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    if (m_wizardMode) {
        m_stack = new QStackedWidget(this);
        layout->addWidget(m_stack, 1);
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        layout->addWidget(line);
        m_back = makeButton(this, "< &Back", kIdBack);
        m_next = makeButton(this, "&Next >", kIdNext);
        m_finish = makeButton(this, "Finish", kIdFinish);
        buttons->addWidget(m_back);
        buttons->addWidget(m_next);
        buttons->addWidget(m_finish);
        connect(m_back, &QPushButton::clicked, this, &CWizard::back);
        connect(m_next, &QPushButton::clicked, this, &CWizard::next);
        connect(m_finish, &QPushButton::clicked, this, &CWizard::finish);
    } else {
        m_tabs = new QTabWidget(this);
        layout->addWidget(m_tabs, 1);
        m_ok = makeButton(this, "OK", kIdOk);
        m_ok->setDefault(true);
        buttons->addWidget(m_ok);
        connect(m_ok, &QPushButton::clicked, this, &CWizard::finish);
        connect(m_tabs, &QTabWidget::currentChanged, this, &CWizard::selectTab);
    }
    m_cancelButton = makeButton(this, "Cancel", kIdCancel);
    buttons->addWidget(m_cancelButton);
    connect(m_cancelButton, &QPushButton::clicked, this, &CWizard::cancel);
    layout->addLayout(buttons);
}

// The page's index is the page count before it is added, which matches its position in m_pages,
// the stack and the tabs.
CWizardPage* CWizard::addPage(const QString& title, const CWizardPage::tBuild& build) {
    auto* page = new CWizardPage(m_handler, pageCount(), title, build);
    m_pages.push_back(page);
    m_initialised.push_back(false);
    if (m_wizardMode) {
        m_stack->addWidget(page);
    } else {
        const QSignalBlocker quiet(m_tabs); // pages are activated by the run, not by adding
        m_tabs->addTab(page, title);
    }
    return page;
}

// Resets the run state so every page is initialised again, shows the first page the handler
// accepts, then blocks in exec. It returns true only when the dialog was cancelled.
bool CWizard::runModal() {
    m_cancelled = false;
    m_cancelReported = false;
    m_current = -1;
    std::fill(m_initialised.begin(), m_initialised.end(), false);
    activate(0, +1);
    exec();
    return m_cancelled;
}

void CWizard::showEvent(QShowEvent* event) {
    if (m_current < 0 && !m_pages.empty())
        activate(0, +1); // shown without runModal
    QDialog::showEvent(event);
}

// Activates index or, when the handler refuses it, the next page in that direction.
bool CWizard::activate(int index, int direction) {
    // Example: activate(2, +1) where page 2 refuses and page 3 accepts shows page 3. A page is
    // initialised even if it then refuses. If no page accepts, m_current is left as it was and
    // false is returned.
    for (int i = index; i >= 0 && i < pageCount(); i += direction) {
        CWizardPage* candidate = page(i);
        if (!m_initialised[static_cast<size_t>(i)]) {
            m_initialised[static_cast<size_t>(i)] = true;
            m_handler.onInitPage(i, candidate);
        }
        if (!m_handler.onShowPage(i, candidate))
            continue;
        m_current = i;
        if (m_wizardMode) {
            m_stack->setCurrentIndex(i);
            setWindowTitle(candidate->title());
        } else {
            // Signals are blocked so this tab change made in code does not re-enter selectTab.
            const QSignalBlocker quiet(m_tabs);
            m_tabs->setCurrentIndex(i);
        }
        updateButtons();
        return true;
    }
    return false;
}

// Wizard mode only: Back is off on the first page, and on the last page Finish replaces Next and
// becomes the default button.
void CWizard::updateButtons() {
    if (!m_wizardMode)
        return;
    const bool last = m_current == pageCount() - 1;
    m_back->setEnabled(m_current > 0);
    m_next->setVisible(!last);
    m_finish->setVisible(last);
    (last ? m_finish : m_next)->setDefault(true);
}

// Leaving is checked before hiding. Because the current page has already been hidden, it is shown
// again when no later page accepts.
void CWizard::next() {
    if (!m_wizardMode || m_current < 0 || m_current >= pageCount() - 1)
        return;
    if (!m_handler.onLeavePage(m_current, page(m_current)))
        return;
    if (!m_handler.onHidePage(m_current, page(m_current)))
        return;
    if (!activate(m_current + 1, +1))
        m_handler.onShowPage(m_current, page(m_current)); // nothing further: stay here
}

// Going back asks only onHidePage, so the onLeavePage check never applies to a backward move.
void CWizard::back() {
    if (!m_wizardMode || m_current <= 0)
        return;
    if (!m_handler.onHidePage(m_current, page(m_current)))
        return;
    if (!activate(m_current - 1, -1))
        m_handler.onShowPage(m_current, page(m_current));
}

// In wizard mode only the last page can finish; in tab mode any page can. The dialog closes only
// when both onLeavePage and onFinish return true.
void CWizard::finish() {
    if (m_current < 0 || (m_wizardMode && m_current != pageCount() - 1))
        return;
    if (!m_handler.onLeavePage(m_current, page(m_current)))
        return;
    if (!m_handler.onFinish())
        return;
    QDialog::accept();
}

// onCancel is sent at most once per run even if cancel is reached twice. QDialog::reject is called
// directly because this class's own reject calls back here.
void CWizard::cancel() {
    if (!m_cancelReported) {
        m_cancelReported = true;
        m_handler.onCancel();
    }
    m_cancelled = true;
    QDialog::reject();
}

// Escape and the window's close button reach reject, so they too pass through cancel and tell the
// handler.
void CWizard::reject() {
    cancel();
}

// The tab bar has already switched when this runs, so stay puts it back with signals blocked. If
// hiding is refused, the previous tab stays. If no tab from index onward accepts, the previous
// page, already hidden, is shown again. activate may settle on a later tab than the one clicked.
void CWizard::selectTab(int index) {
    if (index == m_current || m_current < 0)
        return;
    const int previous = m_current;
    auto stay = [this, previous] {
        const QSignalBlocker quiet(m_tabs);
        m_tabs->setCurrentIndex(previous);
    };
    if (!m_handler.onHidePage(previous, page(previous)))
        return stay();
    if (!activate(index, +1)) {
        stay();
        m_handler.onShowPage(previous, page(previous));
    }
}

} // namespace PelkWizard
