// For window tests: a language file put in use as the program does it, and the texts a window
// still shows in English although the file translates them.
#pragma once

#include "PelkUtilities/ILanguage.h"
#include "PelkUtilities/RefPtr.h"
#include "PelkUtilities/Translate.h"
#include "language/LanguageTable.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <QTreeWidget>
#include <QWidget>

#include <string>
#include <vector>

namespace LanguageCheck {

// The shipped files, from the source tree.
inline std::string shippedFile(const char* name) {
    return std::string(QUORLIN_LANG_SOURCE_DIR) + "/" + name;
}

// The language object loaded from `path` and installed for translate/translateWindow while
// this lives; English again afterwards.
class LanguageInUse {
public:
    LanguageInUse(PelkUtilities::RefPtr<PelkUtilities::ILanguage> language, const std::string& path)
        : m_language(std::move(language)) {
        m_loaded = m_language->load(path.c_str());
        m_table.load(path.c_str());
        PelkUtilities::ILanguage* object = m_language.get();
        PelkUtilities::setTranslator(
            [object](const std::string& english) {
                const char* text = object->translate(english.c_str());
                return text != nullptr ? std::string(text) : std::string();
            },
            [object](PelkUtilities::HWND window) { object->translateWindow(window, true, false); });
    }
    ~LanguageInUse() { PelkUtilities::setTranslator({}, {}); }
    LanguageInUse(const LanguageInUse&) = delete;
    LanguageInUse& operator=(const LanguageInUse&) = delete;

    bool loaded() const { return m_loaded; }
    const PelkUtilities::LanguageTable& table() const { return m_table; }

private:
    PelkUtilities::RefPtr<PelkUtilities::ILanguage> m_language;
    PelkUtilities::LanguageTable m_table;
    bool m_loaded = false;
};

// Every text the window and its children show (titles, captions, labels, list items, tabs,
// header columns, tool tips) that the table would have changed: left in English.
inline std::vector<std::string> textsLeftInEnglish(QWidget* root,
                                                   const PelkUtilities::LanguageTable& table) {
    std::vector<QString> shown;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        if (widget->isWindow())
            shown.push_back(widget->windowTitle());
        shown.push_back(widget->toolTip());
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            shown.push_back(button->text());
        else if (auto* label = qobject_cast<QLabel*>(widget))
            shown.push_back(label->text());
        else if (auto* group = qobject_cast<QGroupBox*>(widget))
            shown.push_back(group->title());
        else if (auto* combo = qobject_cast<QComboBox*>(widget); combo && !combo->isEditable())
            for (int i = 0; i < combo->count(); ++i)
                shown.push_back(combo->itemText(i));
        else if (auto* tabs = qobject_cast<QTabWidget*>(widget))
            for (int i = 0; i < tabs->count(); ++i)
                shown.push_back(tabs->tabText(i));
        else if (auto* tree = qobject_cast<QTreeWidget*>(widget))
            for (int i = 0; i < tree->columnCount(); ++i)
                shown.push_back(tree->headerItem()->text(i));
    }
    std::vector<std::string> english;
    for (const QString& text : shown) {
        const std::string bytes = text.toStdString();
        const char* translated = table.lookup(bytes.c_str());
        if (translated != nullptr && bytes != translated)
            english.push_back(bytes);
    }
    return english;
}

} // namespace LanguageCheck
