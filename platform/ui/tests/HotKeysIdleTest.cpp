// Hot keys and idle time where no X server answers, and the key table.
#include "ui/HotKeys.h"
#include "ui/IdleTime.h"

#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Fixture that points DISPLAY at an unserved display for each test and restores the old value
// afterwards.
class NoDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* display = std::getenv("DISPLAY"))
            m_saved = display;
        ::setenv("DISPLAY", ":97531", 1); // a display nobody serves
    }
    void TearDown() override {
        // An empty saved value means DISPLAY was unset before, so it is removed again rather than
        // set.
        m_saved.empty() ? ::unsetenv("DISPLAY") : ::setenv("DISPLAY", m_saved.c_str(), 1);
    }
    std::string m_saved;
};

// With no server answering, registering fails and leaves nothing registered; unregistering an
// unknown id, or all ids, is still accepted.
TEST_F(NoDisplay, HotKeysFailQuietly) {
    Desktop::HotKeys keys;
    EXPECT_FALSE(keys.registerHotKey(1, Desktop::ModControl | Desktop::ModShift, 'U'));
    EXPECT_FALSE(keys.isRegistered(1));
    keys.unregisterHotKey(1);
    keys.unregisterAll();
    ::unsetenv("DISPLAY");
    Desktop::HotKeys none;
    EXPECT_FALSE(none.registerHotKey(2, Desktop::ModAlt, 0x70));
}

// Without a server, idle time is unknown, and the milliseconds figure reports 0 whether DISPLAY is
// unserved or unset.
TEST_F(NoDisplay, IdleTimeIsNeverIdle) {
    EXPECT_FALSE(Desktop::idleTimeIfKnown().has_value());
    EXPECT_EQ(Desktop::millisecondsSinceLastInput(), 0u);
    ::unsetenv("DISPLAY");
    EXPECT_EQ(Desktop::millisecondsSinceLastInput(), 0u);
}

// Letters map to lower-case keysyms, 0x70 to 0x87 to F1 to F24, and 0x60 to 0x69 to keypad digits;
// 0, 0x5B, 0x88 and 0xFF have no keysym and give 0.
TEST(HotKeyTable, VirtualKeysToKeysyms) {
    struct Case {
        unsigned vk;
        unsigned keysym;
    };
    const Case cases[] = {
        {'A', XK_a},       {'Z', XK_z},       {'0', XK_0},       {'9', XK_9},
        {0x70, XK_F1},     {0x7B, XK_F12},    {0x87, XK_F24},    {0x60, XK_KP_0},
        {0x69, XK_KP_9},   {0x20, XK_space},  {0x2E, XK_Delete}, {0x24, XK_Home},
        {0x1B, XK_Escape}, {0x6B, XK_KP_Add}, {0x00, 0},         {0x5B, 0 /* Windows key alone */},
        {0x88, 0},         {0xFF, 0},
    };
    // On a failure the virtual key is printed in hex.
    for (const Case& c : cases)
        EXPECT_EQ(Desktop::keysymForVirtualKey(c.vk), c.keysym) << std::hex << c.vk;
}

} // namespace
