// Without the disk driver the program says so and ends. A test program of its own: it points
// this process at a system instance without the driver.
#include "GuiFixture.h"

#include "app/CGuiAppApp.h"
#include "testsupport/PrivateInstance.h"

#include <QElapsedTimer>

using QuorlinGui::CGuiAppApp;

TEST(Application, WithoutTheDriverTheProgramSaysSoAndEnds) {
    if (std::string why = CliTests::CSystemInstance::missing(); !why.empty())
        GTEST_SKIP() << why;
    std::vector<GuiTests::tAsked> asked;
    PelkUtilities::setMessageBoxResponder([&](PelkUtilities::HWND, const std::string& text,
                                              const std::string& caption, unsigned flags) {
        asked.push_back({text, caption, flags});
        return int(PelkUtilities::IdOk);
    });
    // A system of its own with no driver installed.
    TestSupport::PrivateInstance bare;
    ASSERT_TRUE(bare.running()) << bare.logText();
    CGuiAppApp app({"-sleep"});
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(app.InitInstance());
    EXPECT_GE(timer.elapsed(), 2000); // -sleep waits first
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Disk driver is not running");
    EXPECT_EQ(asked[0].caption, "Error");
    EXPECT_EQ(asked[0].flags & 0xF0, unsigned(PelkUtilities::MbIconError));
    EXPECT_EQ(app.mainFrame(), nullptr);
}
