// Manual key generation: one byte per click, never from movement alone, and a key that differs
// between two runs even when the mouse does exactly the same thing.
#include "CGenerateKeyDlg.h"
#include "shared/PelkRandom.h"
#include "ui/ControlId.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <vector>

using namespace PelkWizard;

namespace {

// Moves carry no held buttons; presses and releases report their own button as held.
void send(QWidget* field, QEvent::Type type, QPoint at, Qt::MouseButton button) {
    const Qt::MouseButtons held =
        type == QEvent::MouseMove ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(at), field->mapToGlobal(QPointF(at)), button, held,
                      Qt::NoModifier);
    QApplication::sendEvent(field, &event);
}

void move(QWidget* field, QPoint at) {
    send(field, QEvent::MouseMove, at, Qt::NoButton);
}

void click(QWidget* field, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    send(field, QEvent::MouseButtonPress, at, button);
    send(field, QEvent::MouseButtonRelease, at, button);
}

// The same script of movements and clicks every time: a wiggle, then a click.
void wiggleAndClick(QWidget* field, int i, Qt::MouseButton button = Qt::LeftButton) {
    // Eight moves and then a click, all fixed by i, so the same i always replays the same input;
    // for i = 2, step 1 moves to (37, 37) and the click lands at (26, 32).
    for (int step = 0; step < 8; ++step)
        move(field, QPoint(10 + (i * 7 + step * 13) % 200, 10 + (i * 11 + step * 5) % 100));
    click(field, QPoint(20 + i * 3, 30 + i), button);
}

// Members are initialised in declaration order, so the dialog exists before its controls are
// looked up; the constructor then shows it.
struct tDialog {
    CGenerateKeyDlg dialog;
    QWidget* field = Desktop::findControl(&dialog, kIdKeyField);
    QPushButton* ok = Desktop::findControl<QPushButton>(&dialog, 1);
    QProgressBar* progress = Desktop::findControl<QProgressBar>(&dialog, kIdKeyProgress);
    QLabel* lastByte = Desktop::findControl<QLabel>(&dialog, kIdLastByte);
    QLabel* clicksLeft = Desktop::findControl<QLabel>(&dialog, kIdClicksLeft);

    tDialog() { dialog.show(); }

    // Feeds exactly kKeySize scripted rounds, presses OK and returns the key the dialog accepted.
    tManualKey run() {
        for (int i = 0; i < tKeyCollector::kKeySize; ++i)
            wiggleAndClick(field, i);
        ok->click();
        return dialog.key();
    }
};

} // namespace

TEST(GenerateKey, OkOnlyAfterExactlyFiftySixClicks) {
    tDialog d;
    ASSERT_NE(d.field, nullptr);
    EXPECT_FALSE(d.ok->isEnabled());
    ASSERT_NE(d.clicksLeft, nullptr);
    // Before each click OK stays disabled and the label counts down from 56; after it the progress
    // bar and the last-byte label, two hex digits and a space, follow the collector.
    for (int i = 0; i < tKeyCollector::kKeySize; ++i) {
        EXPECT_FALSE(d.ok->isEnabled()) << "after " << i << " clicks";
        EXPECT_EQ(d.clicksLeft->text(), QString("Clicks left: %1").arg(56 - i));
        // Either button finishes a byte.
        wiggleAndClick(d.field, i, i % 2 ? Qt::RightButton : Qt::LeftButton);
        EXPECT_EQ(d.progress->value(), i + 1);
        // The key field is the CStaticKey itself, so its collector can be read straight from it.
        const auto& collector = static_cast<CStaticKey*>(d.field)->collector();
        EXPECT_EQ(d.lastByte->text(), QString::asprintf("%02X ", collector.lastByte()));
    }
    EXPECT_TRUE(d.ok->isEnabled());
    EXPECT_EQ(d.progress->maximum(), 56);
    EXPECT_EQ(d.clicksLeft->text(), "All clicks done: the key is complete.");

    // Further movements and clicks change nothing.
    tManualKey before{}, after{};
    const auto& collector = static_cast<CStaticKey*>(d.field)->collector();
    ASSERT_TRUE(collector.key(before));
    // Five more scripted rounds after completion must leave the key, the finished count and the
    // progress all where they were.
    for (int i = 0; i < 5; ++i)
        wiggleAndClick(d.field, i);
    ASSERT_TRUE(collector.key(after));
    EXPECT_EQ(before, after);
    EXPECT_EQ(collector.finished(), 56);
    EXPECT_EQ(d.progress->value(), 56);

    d.ok->click();
    EXPECT_EQ(d.dialog.result(), QDialog::Accepted);
    EXPECT_EQ(d.dialog.key(), before);
}

TEST(GenerateKey, MovementsAloneNeverFinishAByte) {
    tDialog d;
    // 5000 moves cover points across a 300 by 150 area, yet none of them completes a byte.
    for (int i = 0; i < 5000; ++i)
        move(d.field, QPoint(i % 300, (i * 7) % 150));
    // Other buttons are not clicks either.
    click(d.field, QPoint(5, 5), Qt::MiddleButton);
    EXPECT_EQ(static_cast<CStaticKey*>(d.field)->collector().finished(), 0);
    EXPECT_EQ(d.progress->value(), 0);
    EXPECT_FALSE(d.ok->isEnabled());
    tManualKey key{};
    // key() reports false while the key is still incomplete.
    EXPECT_FALSE(static_cast<CStaticKey*>(d.field)->collector().key(key));
}

TEST(GenerateKey, SameClicksGiveDifferentKeys) {
    tDialog first, second;
    // Both dialogs get identical scripts, so keys that differ show the key does not come from the
    // mouse input alone.
    const auto a = first.run();
    const auto b = second.run();
    EXPECT_EQ(first.dialog.result(), QDialog::Accepted);
    EXPECT_NE(a, b);
    EXPECT_NE(a, tManualKey{});
}

TEST(KeyCollector, MovementBitsFollowTheCursorAndClicksColourTheDot) {
    // From a fixed generator state the collected byte is the same every time: the bits come
    // from the movements, and the click's dot colour from the finished byte.
    auto collect = [](const std::vector<QPoint>& path) {
        // Seeding the generator with a fixed value makes two runs over the same path produce the
        // same byte.
        PelkUtilities::srand(12345);
        tKeyCollector collector;
        for (QPoint at : path)
            collector.mouseMove(at.x(), at.y());
        tDotColour colour;
        EXPECT_TRUE(collector.click(0, 0, colour));
        const uint8_t byte = collector.lastByte();
        // Each colour component is a byte-derived value with the bits of 0xA0 set; for byte 0x0F
        // that gives red 0xAF, green 0xF0 and blue 0x5C | 0xA0 = 0xFC.
        EXPECT_EQ(colour.red, byte | 0xA0);
        EXPECT_EQ(colour.green, uint8_t(~byte) | 0xA0);
        EXPECT_EQ(colour.blue, (byte ^ 0x53) | 0xA0);
        return byte;
    };
    const std::vector<QPoint> path = {{0, 0}, {40, 3}, {2, 90}, {77, 14}, {5, 5}, {120, 60}};
    EXPECT_EQ(collect(path), collect(path));
}
