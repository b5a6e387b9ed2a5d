/*
 * Checks that an id set on a nested button reads back and that findControl reaches it from the
 * root through an intermediate widget. It also checks that an unknown id gives null and a widget
 * without an id reads 0.
 */
#include "ui/ControlId.h"

#include <QPushButton>

#include <gtest/gtest.h>

TEST(ControlId, FoundByIdAmongDescendants) {
    QWidget root;
    auto* inner = new QWidget(&root);
    auto* button = new QPushButton(inner);
    Desktop::setControlId(button, 1234);
    EXPECT_EQ(Desktop::controlId(button), 1234);
    EXPECT_EQ(Desktop::findControl<QPushButton>(&root, 1234), button);
    EXPECT_EQ(Desktop::findControl(&root, 99), nullptr);
    EXPECT_EQ(Desktop::controlId(inner), 0);
}
