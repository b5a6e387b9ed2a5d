/*
 * Wraps the language table in a counted object and adds the walks over widgets and menus.
 * translateWindow hands the window, and when asked every descendant, to translateOne, which picks
 * the texts to change by widget kind. Every change goes through translated, which reports whether
 * the table holds a real translation. translateMenu walks actions and submenus the same way.
 * Widgets a person types into, and anything inside them, are left alone.
 */
#include "language/CLanguage.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTextEdit>
#include <QWidget>

void CLanguage::AddRef() {
    ++m_count;
}

void CLanguage::Release() {
    if (--m_count <= 0)
        delete this;
}

bool CLanguage::load(const char* path) {
    return m_table.load(path);
}

const char* CLanguage::lookup(const char* text) {
    return m_table.lookup(text);
}

const char* CLanguage::translate(const char* text) {
    return lookup(text);
}

void CLanguage::clear() {
    m_table.clear();
}

// Returns true only for a real translation. When the text is not a key, lookup returns the
// argument's own pointer, so a result equal to the key buffer means there is none. Empty text is
// rejected before lookup, which would return null for it.
bool CLanguage::translated(const QString& text, QString& result) {
    if (text.isEmpty())
        return false;
    // This buffer must live past the comparison below, because lookup may return it unchanged.
    const QByteArray key = text.toUtf8();
    const char* value = lookup(key.constData());
    if (value == nullptr || value == key.constData())
        return false;
    result = QString::fromUtf8(value);
    return true;
}

namespace {

// Widgets a person types into: their text is the user's, never a translation key. Read-only
// text edits count too: they show data (paths, keys), not interface text.
bool isTypedInto(const QWidget* widget) {
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
        qobject_cast<const QPlainTextEdit*>(widget) ||
        qobject_cast<const QAbstractSpinBox*>(widget))
        return true;
    if (const auto* combo = qobject_cast<const QComboBox*>(widget))
        return combo->isEditable();
    return false;
}

// The parts of composite widgets (a spin box's line edit, a scroll area's viewport ...) are
// reached through their owner, not walked on their own.
bool isInsideTypedWidget(const QWidget* widget) {
    // Walks up to the top widget. A label placed inside a text edit's viewport, for example, is
    // skipped because one of its ancestors is a text edit.
    for (const QWidget* parent = widget->parentWidget(); parent != nullptr;
         parent = parent->parentWidget()) {
        if (isTypedInto(parent))
            return true;
    }
    return false;
}

} // namespace

void CLanguage::translateOne(QWidget* widget) {
    if (isTypedInto(widget) || isInsideTypedWidget(widget))
        return;
    QString text;
    // A header's labels live in its model, so they are rewritten there. A header has no other text
    // of its own, hence the early return.
    if (auto* header = qobject_cast<QHeaderView*>(widget)) {
        QAbstractItemModel* model = header->model();
        if (model == nullptr)
            return;
        const int count = header->count();
        for (int i = 0; i < count; ++i) {
            const QString label = model->headerData(i, header->orientation()).toString();
            if (translated(label, text))
                model->setHeaderData(i, header->orientation(), text);
        }
        return;
    }
    if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
        for (int i = 0; i < tabs->count(); ++i) {
            if (translated(tabs->tabText(i), text))
                tabs->setTabText(i, text);
        }
        return;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        if (translated(button->text(), text))
            button->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        if (translated(label->text(), text))
            label->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        if (translated(group->title(), text))
            group->setTitle(text);
    }
    // Applies to any top-level widget, on top of the text its kind already had translated.
    if (widget->isWindow() && translated(widget->windowTitle(), text))
        widget->setWindowTitle(text);
}

void CLanguage::translateWindow(PelkUtilities::HWND window, bool recursive, bool skipSelf) {
    if (window == nullptr)
        return;
    m_recursive = recursive;
    if (!skipSelf)
        translateOne(window);
    if (!m_recursive)
        return;
    // Every descendant exactly once: a translation that happens to be a key itself must not be
    // translated again on a deeper level.
    const QList<QWidget*> descendants = window->findChildren<QWidget*>();
    for (QWidget* child : descendants) {
        // Child top-level windows, such as owned dialogs, are left to their own translateWindow
        // call.
        if (!child->isWindow())
            translateOne(child);
    }
}

void CLanguage::translateMenu(PelkUtilities::HMENU menu) {
    if (menu == nullptr)
        return;
    QString text;
    const QList<QAction*> actions = menu->actions();
    for (QAction* action : actions) {
        if (action->isSeparator())
            continue;
        if (translated(action->text(), text))
            action->setText(text);
        // The recursion reaches nested submenus at any depth.
        if (QMenu* submenu = action->menu())
            translateMenu(submenu);
    }
}
