// A settings file damaged by hand or by a crash is repaired while it is read; the person is told
// once, in a window, where the damaged copy was kept.
#include "SettingsFixture.h"

#include "PelkUtilities/MessageBox.h"
#include "app/SettingsRepairNotice.h"

#include <QCoreApplication>

#include <fstream>

using namespace CoreTests;
namespace mb = PelkUtilities;

namespace {

class SettingsRepairNotice : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        m_previous = mb::setMessageBoxResponder(
            [this](mb::HWND, const std::string& text, const std::string&, unsigned) {
                m_shown.push_back(text);
                return int(mb::IdOk);
            });
    }
    void TearDown() override {
        mb::setMessageBoxResponder(m_previous);
        SettingsFixture::TearDown();
    }

    std::vector<std::string> m_shown;
    mb::tMessageBoxResponder m_previous;
};

// The notice stays installed for the rest of the process, as in the program: it only ever
// speaks for a damaged file.
TEST_F(SettingsRepairNotice, ADamagedFileIsToldOnceWithWhereItsCopyWasKept) {
    ASSERT_TRUE(Win32::WriteProfileString("General", "Language", "Deutsch"));
    const std::string file = m_root + "/config/quorlin/user.reg";
    std::ofstream(file, std::ios::app | std::ios::binary) << std::string("\x01\xff[[garbage", 11);

    QuorlinGui::installSettingsRepairNotice();
    EXPECT_EQ(Win32::GetProfileString("General", "Language", "English"), "Deutsch");
    EXPECT_TRUE(m_shown.empty()) << "shown inside the settings read instead of from the loop";
    QCoreApplication::processEvents();
    ASSERT_EQ(m_shown.size(), 1u);
    EXPECT_NE(m_shown[0].find(file + ".damaged"), std::string::npos) << m_shown[0];

    EXPECT_EQ(Win32::GetProfileString("General", "Language", "English"), "Deutsch");
    QCoreApplication::processEvents();
    EXPECT_EQ(m_shown.size(), 1u);
}

} // namespace
