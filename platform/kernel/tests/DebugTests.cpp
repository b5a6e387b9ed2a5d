/*
 * Checks DbgPrint through the in-memory debug line sink. It covers printf conversions plus the
 * kernel's wide and counted-string forms, refusal of %n, cutting at maxDebugLine, whole lines
 * under concurrent callers, and the cap of maxDebugLines kept lines. Each test clears the sink
 * first and reads lines back with debugLines; the format tests check the newest line after every
 * call. A trailing newline in the format is not stored in the line.
 */
#include "kernel/Debug.h"
#include "kernel/Strings.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace {

std::string lastLine() {
    const auto lines = Kernel::debugLines();
    return lines.empty() ? std::string("<none>") : lines.back();
}

TEST(DbgPrint, FormatsPrintfConversionsAndWideText) {
    Kernel::clearDebugLines();
    UNICODE_STRING link;
    RtlInitUnicodeString(&link, u"\\DosDevices\\K:");
    ANSI_STRING ansi;
    RtlInitAnsiString(&ansi, "ansi");
    const WCHAR* wide = u"Z\u00FCrich";

    DbgPrint("READ FAULT: 0x%08X (0x%08X) (block size=%d\n", 0x208u, 0x200u, 16);
    EXPECT_EQ("READ FAULT: 0x00000208 (0x00000200) (block size=16", lastLine());
    DbgPrint("Can not delete symbolic link %S\n", wide);
    // %S takes a wide string here and the sink stores UTF-8, so the u-umlaut becomes the two bytes
    // C3 BC.
    EXPECT_EQ("Can not delete symbolic link Z\xC3\xBCrich", lastLine());
    DbgPrint("[%wZ] [%Z] [%ws] [%ls]", &link, &ansi, wide, wide);
    EXPECT_EQ("[\\DosDevices\\K:] [ansi] [Z\xC3\xBCrich] [Z\xC3\xBCrich]", lastLine());
    DbgPrint("%lld %llu %I64x %zu %ld %hd %hhu %5.2f %-4s| %c %%", -5ll, 7ull, 0xABCull, size_t(9),
             -3l, 70000, 257, 3.14159, "ab", 'q');
    // %hd narrows 70000 to 16 bits (70000 - 65536 = 4464), %hhu narrows 257 to 1, %5.2f pads 3.14
    // to five columns, and %-4s left-justifies "ab" into four.
    EXPECT_EQ("-5 7 abc 9 -3 4464 1  3.14 ab  | q %", lastLine());
    DbgPrint("%s %S %wZ %.3S", static_cast<char*>(nullptr), static_cast<WCHAR*>(nullptr),
             static_cast<UNICODE_STRING*>(nullptr), wide);
    // Null pointers for %s, %S and %wZ print "(null)", and %.3S keeps only the first three wide
    // characters.
    EXPECT_EQ("(null) (null) (null) Z\xC3\xBCr", lastLine());
    DbgPrint("%*d|%-*d|", 4, 7, 3, 1);
    // %*d takes its width from the argument list: 7 is printed in four columns, then 1 is
    // left-aligned in three.
    EXPECT_EQ("   7|1  |", lastLine());
}

TEST(DbgPrint, NeverWritesThroughPercentN) {
    Kernel::clearDebugLines();
    int target = 42;
    // %n consumes its pointer argument but stores nothing, so target keeps 42 and the line holds
    // only the text.
    DbgPrint("abc%n", &target);
    EXPECT_EQ(42, target);
    EXPECT_EQ("abc", lastLine());
}

TEST(DbgPrint, OverlongMessagesAreCutAtTheLineLimit) {
    Kernel::clearDebugLines();
    const std::string huge(3 * Kernel::maxDebugLine, 'w');
    DbgPrint("%s%s", huge.c_str(), "end");
    // Three times the limit plus "end" is cut to exactly maxDebugLine characters.
    EXPECT_EQ(Kernel::maxDebugLine, lastLine().size());
    // A huge field width must also stay within the line limit.
    DbgPrint("%99999999d", 1);
    EXPECT_LE(lastLine().size(), Kernel::maxDebugLine);
    // A null format adds no line, so only the two earlier lines remain.
    DbgPrint(nullptr);
    EXPECT_EQ(2u, Kernel::debugLines().size());
}

TEST(DbgPrint, LinesFromManyThreadsStayWhole) {
    Kernel::clearDebugLines();
    constexpr int threads = 8;
    constexpr int perThread = 300;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t] {
            // Each thread pads with its own letter and length, so a line mixed from two threads
            // cannot match any expected entry.
            const std::string pad(50 + t * 10, static_cast<char>('a' + t));
            for (int i = 0; i < perThread; ++i)
                DbgPrint("thread %d message %d %s end\n", t, i, pad.c_str());
        });
    }
    for (auto& w : workers)
        w.join();
    std::set<std::string> expected;
    for (int t = 0; t < threads; ++t) {
        const std::string pad(50 + t * 10, static_cast<char>('a' + t));
        for (int i = 0; i < perThread; ++i)
            expected.insert("thread " + std::to_string(t) + " message " + std::to_string(i) + " " +
                            pad + " end");
    }
    const auto lines = Kernel::debugLines();
    // Exactly one line per call means no line was lost or split.
    ASSERT_EQ(size_t(threads * perThread), lines.size());
    for (const auto& line : lines)
        ASSERT_EQ(1u, expected.erase(line)) << line;
}

TEST(DbgPrint, SinkKeepsOnlyTheNewestLines) {
    Kernel::clearDebugLines();
    for (size_t i = 0; i < Kernel::maxDebugLines + 5; ++i)
        DbgPrint("%zu", i);
    const auto lines = Kernel::debugLines();
    ASSERT_EQ(Kernel::maxDebugLines, lines.size());
    // The five oldest lines, 0 to 4, were dropped, so the oldest line kept is "5".
    EXPECT_EQ("5", lines.front());
    // Leaves the sink empty for the tests that follow.
    Kernel::clearDebugLines();
}

} // namespace
