// What the client sees of a format: the formatter's percentages scaled to 0..80, then 100 when
// it is done, and the failed mark from its done byte.
#include "FormatCallback.h"

#include <gtest/gtest.h>

#include <vector>

using namespace PelkService;

namespace {

struct Recorder final : tFormatProgressCallback {
    void onProgress(int32_t percent) override { reports.push_back(percent); }
    void onStep() override { ++steps; }
    std::vector<int32_t> reports;
    int steps = 0;
};

BOOLEAN progress(DWORD percent) {
    return formatProgressRoutine(FMIFS_PROGRESS, 0, &percent);
}

BOOLEAN done(BOOLEAN succeeded) {
    return formatProgressRoutine(FMIFS_DONE, 0, &succeeded);
}

TEST(FormatProgress, PercentagesAreScaledTo80ThenDoneReports100) {
    Recorder recorder;
    CFormatProgressScope scope(recorder);
    for (DWORD percent : {0u, 1u, 2u, 50u, 99u, 100u, 250u}) {
        EXPECT_TRUE(progress(percent));
    }
    EXPECT_TRUE(formatProgressRoutine(FMIFS_STRUCTURE_PROGRESS, 0, nullptr));
    EXPECT_TRUE(formatProgressRoutine(FMIFS_DONE_WITH_STRUCTURE, 0, nullptr));
    EXPECT_TRUE(done(1));
    EXPECT_EQ(recorder.reports, (std::vector<int32_t>{0, 0, 1, 40, 79, 80, 80, 100}));
    EXPECT_EQ(recorder.steps, 1);
    EXPECT_FALSE(scope.failed());
}

TEST(FormatProgress, AFailedFormatStillReports100AndSetsTheMark) {
    Recorder recorder;
    {
        CFormatProgressScope scope(recorder);
        EXPECT_TRUE(done(0));
        EXPECT_TRUE(scope.failed());
    }
    // A new format starts with the mark cleared, and nobody hears a routine without a scope.
    Recorder next;
    CFormatProgressScope scope(next);
    EXPECT_FALSE(scope.failed());
    EXPECT_EQ(recorder.reports, (std::vector<int32_t>{100}));
}

TEST(FormatProgress, FormatCallbackSendsEachPercentage) {
    std::vector<int32_t> sent;
    tFormatCallback callback([&](int32_t percent) { sent.push_back(percent); });
    CFormatProgressScope scope(callback);
    progress(50);
    done(1);
    EXPECT_EQ(sent, (std::vector<int32_t>{40, 100}));
    EXPECT_EQ(callback.lastProgress(), 100);
}

} // namespace
