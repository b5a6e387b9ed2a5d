// The Language menu: the files of the "lang" folder, choosing one, and translating the window
// afresh.
#include "frame/CMainFrame.h"

#include "PelkUtilities/Translate.h"
#include "app/DataFolder.h"
#include "app/LanguageAccess.h"
#include "frame/CCaptionPane.h"
#include "model/LanguageList.h"
#include "ui/ControlId.h"

#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

namespace QuorlinGui {

std::string CMainFrame::languageFolder() {
    return dataFolder() + "/lang";
}

void CMainFrame::reloadLanguages() {
    std::vector<std::string> found = QuorlinCore::listLanguages(languageFolder());
    if (m_languageMenu == nullptr) {
        m_languages = std::move(found);
        return;
    }
    if (found == m_languages && !m_languageMenu->actions().isEmpty()) {
        // The same files: the items stay (the clicked one is still in its signal); their
        // names are names, never translated by the menu walk, and the check moves.
        for (QAction* action : m_languageMenu->actions()) {
            const size_t index = static_cast<size_t>(action->data().toInt() - IdLanguageBase);
            if (action->isSeparator() || index >= m_languages.size())
                continue;
            action->setText(QString::fromStdString(m_languages[index]));
            action->setChecked(m_languages[index] == m_options.language);
        }
        return;
    }
    m_languages = std::move(found);
    discardActions(m_languageMenu);
    for (size_t i = 0; i < m_languages.size(); ++i) {
        // The first item, normally "English", stands apart.
        if (i == 1)
            m_languageMenu->addSeparator();
        const int id = IdLanguageBase + static_cast<int>(i);
        auto* action = new QAction(QString::fromStdString(m_languages[i]), m_languageMenu);
        action->setData(id);
        Desktop::setControlId(action, id);
        action->setCheckable(true);
        action->setChecked(m_languages[i] == m_options.language);
        connect(action, &QAction::triggered, this, [this, id] { onCommand(id); });
        m_languageMenu->addAction(action);
    }
}

void CMainFrame::chooseLanguage(const std::string& name) {
    if (name == m_options.language) {
        // The menu unchecks an item on a click; it stays the chosen one.
        reloadLanguages();
        return;
    }
    m_options.language = name;
    m_options.save();
    applyLanguage();
}

void CMainFrame::applyLanguage() {
    // A missing file leaves the table empty: the English texts.
    if (PelkUtilities::ILanguage* table = language()) {
        table->clear();
        table->load(QuorlinCore::languageFile(languageFolder(), m_options.language).c_str());
    }
    retranslateMenuBar();
    // Language names and favourite paths are filled after the menu walk: never translated.
    reloadLanguages();
    rebuildFavorites();
    setColumnHeaders();
    fitColumns();
    buildToolBar();
    m_favoritesPane->update();
    m_mountedPane->update();
    refreshDrives();
}

} // namespace QuorlinGui
