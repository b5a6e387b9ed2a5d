// The format callback's bar and its animated text, on a clock the test moves.
#include "FormatProgress.h"
#include "RecordingBuilder.h"

#include "PelkUtilities/RefPtr.h"

#include <gtest/gtest.h>

namespace {

using PelkContainers::tFormatCallback;

class FormatProgress : public ::testing::Test {
protected:
    // The clock returns the fixture's now, so time moves only when a test moves it. The
    // last-change time is shared by all callbacks, as the third test shows, and it is reset so no
    // test sees another's.
    void SetUp() override {
        tFormatCallback::setClockForTesting([this] { return now; });
        tFormatCallback::resetLastChangeForTesting();
        builder.running = true; // as inside a run
    }
    // Clears the injected clock and the shared last-change state again, so nothing leaks into
    // later tests.
    void TearDown() override {
        builder.running = false;
        tFormatCallback::setClockForTesting(nullptr);
        tFormatCallback::resetLastChangeForTesting();
    }
    uint32_t now = 1000;
    // Created with new and handed to the RefPtr hold. The reference only gives plain access to the
    // recording fields.
    ContainersTest::CRecordingBuilder& builder = *new ContainersTest::CRecordingBuilder;
    PelkUtilities::RefPtr<PelkUtilities::IBuilder> hold{&builder};
};

TEST_F(FormatProgress, ProgressGoesToTheBarAndKeepsTheWindowAlive) {
    tFormatCallback callback(&builder);
    callback.onProgress(42);
    EXPECT_EQ(builder.progress, std::vector<int>{42});
    EXPECT_EQ(builder.pumpTurns, 1);
}

TEST_F(FormatProgress, TheTextGainsADotPerChangeUpToTenThenStartsAgain) {
    tFormatCallback callback(&builder);
    // Thirteen steps 100 ms apart each pass the limit, so each changes the text. The dots number
    // change % 11: 0 to 10, then 0 at the twelfth change and 1 at the thirteenth.
    for (int change = 0; change < 13; ++change) {
        callback.onStep();
        now += 100;
    }
    ASSERT_EQ(builder.stageTexts.size(), 13u);
    const std::string base = "Creating file system structure";
    for (int change = 0; change < 13; ++change)
        EXPECT_EQ(builder.stageTexts[change], base + std::string(change % 11, '.')) << change;
}

// The 100 ms limit is shared across callbacks, but each callback keeps its own dot counter. At 99
// ms neither callback may change the text. At 100 ms the second callback changes it, still with no
// dots.
TEST_F(FormatProgress, AtMostOneChangePerHundredMillisecondsAcrossCallbacks) {
    tFormatCallback first(&builder);
    tFormatCallback second(&builder);
    first.onStep();
    now += 99;
    first.onStep();
    second.onStep();
    EXPECT_EQ(builder.stageTexts.size(), 1u);
    EXPECT_EQ(builder.pumpTurns, 3) << "every step pumps, changed or not";
    now += 1;
    second.onStep();
    ASSERT_EQ(builder.stageTexts.size(), 2u);
    EXPECT_EQ(builder.stageTexts[1], "Creating file system structure") << "its own counter";
}

} // namespace
