// The language object: the table plus the walks that translate widget trees and menus.
#pragma once

#include "PelkUtilities/ILanguage.h"
#include "language/LanguageTable.h"

#include <QString>

class QWidget;

class CLanguage final : public PelkUtilities::ILanguage {
public:
    void AddRef() override;
    void Release() override;

    bool load(const char* path) override;
    const char* lookup(const char* text) override;
    const char* translate(const char* text) override;
    void translateWindow(PelkUtilities::HWND window, bool recursive, bool skipSelf) override;
    void translateMenu(PelkUtilities::HMENU menu) override;
    void clear() override;

    const PelkUtilities::LanguageTable& table() const { return m_table; }

private:
    // The widget's own texts, by kind (typed-into widgets are left alone).
    void translateOne(QWidget* widget);
    // A translated text, or an empty one where the table gives none.
    bool translated(const QString& text, QString& result);

    int m_count = 0;
    bool m_recursive = false;
    PelkUtilities::LanguageTable m_table;
};
