// Clicks a menu item with the mouse, the way a person does, and fails the test when a menu is
// deleted while it is still handling that click: Qt writes into the menu after the item's
// signal returns, which only valgrind would otherwise see.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>

#include <string>

namespace GuiClicks {

// The item with that command id in the window's menu bar, or null.
inline QAction* menuBarItem(QMainWindow* window, int id, QMenu** holder = nullptr) {
    for (QMenu* menu : window->menuBar()->findChildren<QMenu*>()) {
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator() && action->data().toInt() == id) {
                if (holder != nullptr)
                    *holder = menu;
                return action;
            }
        }
    }
    return nullptr;
}

// Opens the menu and releases the mouse over the item. Modal windows the item opens must be
// answered by the caller's script, as they would block here.
inline void clickItem(QMenu* menu, QAction* action) {
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(action, nullptr);
    const std::string what = action->text().toStdString();
    menu->popup(QPoint(10, 10));
    QApplication::processEvents();
    ASSERT_TRUE(menu->isVisible()) << what;
    EXPECT_TRUE(action->isEnabled()) << "'" << what << "' is greyed: a person could not click it";
    const QPoint at = menu->actionGeometry(action).center();
    QPointer<QMenu> alive(menu);
    bool deletedInClick = false;
    const auto watch = QObject::connect(menu, &QObject::destroyed, [&] { deletedInClick = true; });
    QTest::mouseMove(menu, at);
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_FALSE(deletedInClick) << "the menu of '" << what << "' was deleted inside its own click";
    if (alive)
        QObject::disconnect(watch);
    QApplication::processEvents();
}

inline void clickMenuBarItem(QMainWindow* window, int id) {
    QMenu* menu = nullptr;
    QAction* action = menuBarItem(window, id, &menu);
    ASSERT_NE(action, nullptr) << "no menu item " << id;
    clickItem(menu, action);
}

} // namespace GuiClicks
