/*
 * Checks the counted-string routines: initialization from terminated text, ANSI and UTF-16
 * conversion in both directions, either allocated from pool or into a caller's buffer, and
 * compare, copy and append. PoolStats counts outstanding allocations per tag, which lets the tests
 * confirm that the free calls return the count to where it was and lets one test make an
 * allocation fail.
 */
#include "kernel/Pool.h"
#include "kernel/Strings.h"

#include <gtest/gtest.h>

namespace {

// Wraps text without copying and without a terminator, so Length equals MaximumLength and text
// must outlive the result.
ANSI_STRING ansi(const std::string& text) {
    ANSI_STRING s;
    s.Buffer = const_cast<char*>(text.data());
    s.Length = static_cast<uint16_t>(text.size());
    s.MaximumLength = static_cast<uint16_t>(text.size());
    return s;
}

TEST(Strings, InitCountsBytesWithoutTheTerminator) {
    UNICODE_STRING u;
    RtlInitUnicodeString(&u, u"\\Device\\X");
    // Nine characters are 18 bytes; MaximumLength adds 2 for the terminator.
    EXPECT_EQ(18, u.Length);
    EXPECT_EQ(20, u.MaximumLength);
    // A null source gives an empty string with a null buffer.
    RtlInitUnicodeString(&u, nullptr);
    EXPECT_EQ(0, u.Length);
    EXPECT_EQ(nullptr, u.Buffer);
    ANSI_STRING a;
    RtlInitAnsiString(&a, "abc");
    EXPECT_EQ(3, a.Length);
    // 3 bytes plus a 1-byte terminator.
    EXPECT_EQ(4, a.MaximumLength);
}

TEST(Strings, AnsiToUnicodeAllocatesTerminatedPoolCopyThatFreeReleases) {
    // Measured relative to the current count, so the check does not depend on what the tag held
    // before.
    const size_t before = Kernel::PoolStats::outstanding(Kernel::TagStrings);
    const std::string text = "C:\\dir\\Z\xC3\xBCrich.qvc"; // UTF-8 u-umlaut
    ANSI_STRING source = ansi(text);
    UNICODE_STRING wide{};
    // TRUE asks the routine to allocate the destination from pool.
    ASSERT_EQ(STATUS_SUCCESS, RtlAnsiStringToUnicodeString(&wide, &source, TRUE));
    EXPECT_EQ(u"C:\\dir\\Z\u00FCrich.qvc", Kernel::view(&wide));
    // The allocation holds one UTF-16 terminator beyond Length.
    EXPECT_EQ(wide.Length + 2, wide.MaximumLength);
    EXPECT_EQ(0, wide.Buffer[wide.Length / 2]);
    EXPECT_EQ(before + 1, Kernel::PoolStats::outstanding(Kernel::TagStrings));

    ANSI_STRING back{};
    ASSERT_EQ(STATUS_SUCCESS, RtlUnicodeStringToAnsiString(&back, &wide, TRUE));
    EXPECT_EQ(text, std::string(back.Buffer, back.Length));
    EXPECT_EQ(0, back.Buffer[back.Length]);
    RtlFreeUnicodeString(&wide);
    RtlFreeAnsiString(&back);
    EXPECT_EQ(nullptr, wide.Buffer);
    EXPECT_EQ(before, Kernel::PoolStats::outstanding(Kernel::TagStrings));
}

TEST(Strings, BytesThatAreNotUtf8SurviveTheRoundTrip) {
    // A byte sequence that is not valid UTF-8 must come back unchanged after going to UTF-16 and
    // back.
    const std::string raw = std::string("a\xFF\xC3(b\xE2\x82", 7) + "\x80" + "\xED\xA0\x80";
    EXPECT_EQ(raw, Kernel::toUtf8(Kernel::toUtf16(raw)));
    // A character beyond the 16-bit range is four bytes in UTF-8 and a surrogate pair in UTF-16.
    EXPECT_EQ(std::u16string(u"\U0001F600"), Kernel::toUtf16("\xF0\x9F\x98\x80"));
    EXPECT_EQ("\xF0\x9F\x98\x80", Kernel::toUtf8(u"\U0001F600"));
}

TEST(Strings, ConversionIntoCallerBufferRefusesWhatDoesNotFit) {
    std::string text = "abcdef";
    ANSI_STRING source = ansi(text);
    WCHAR storage[4] = {u'x', u'x', u'x', u'x'};
    UNICODE_STRING small{0, sizeof storage, storage};
    // 4 WCHARs are 8 bytes and six characters need 12, so the call fails and writes nothing.
    EXPECT_EQ(STATUS_BUFFER_OVERFLOW, RtlAnsiStringToUnicodeString(&small, &source, FALSE));
    EXPECT_EQ(u'x', storage[0]);

    WCHAR big[8];
    // 16 bytes hold the 12 bytes of text.
    UNICODE_STRING fits{0, sizeof big, big};
    ASSERT_EQ(STATUS_SUCCESS, RtlAnsiStringToUnicodeString(&fits, &source, FALSE));
    EXPECT_EQ(u"abcdef", Kernel::view(&fits));
}

TEST(Strings, ResultsLongerThanACountedStringAreRefused) {
    const std::string text(40000, 'a'); // 80,000 bytes as UTF-16
    ANSI_STRING source{40000, 40000, const_cast<char*>(text.data())};
    UNICODE_STRING wide{};
    // 80,000 bytes exceed what the 16-bit Length of a UNICODE_STRING can hold, so the call refuses
    // and leaves Buffer null.
    EXPECT_EQ(STATUS_INVALID_PARAMETER, RtlAnsiStringToUnicodeString(&wide, &source, TRUE));
    EXPECT_EQ(nullptr, wide.Buffer);
}

TEST(Strings, FailedAllocationReportsNoMemory) {
    std::string text = "abc";
    ANSI_STRING source = ansi(text);
    UNICODE_STRING wide{};
    // Arms an allocation failure under the strings tag so the conversion cannot get its buffer.
    Kernel::PoolStats::failAllocations(Kernel::TagStrings, 1);
    EXPECT_EQ(STATUS_NO_MEMORY, RtlAnsiStringToUnicodeString(&wide, &source, TRUE));
    EXPECT_EQ(nullptr, wide.Buffer);
}

TEST(Strings, CompareAppendAndCopy) {
    UNICODE_STRING a;
    UNICODE_STRING b;
    RtlInitUnicodeString(&a, u"\\Device\\Pelk");
    RtlInitUnicodeString(&b, u"\\DEVICE\\pelk");
    // TRUE compares case-insensitively, FALSE exactly.
    EXPECT_TRUE(RtlEqualUnicodeString(&a, &b, TRUE));
    EXPECT_FALSE(RtlEqualUnicodeString(&a, &b, FALSE));

    WCHAR storage[16];
    UNICODE_STRING target{0, sizeof storage, storage};
    RtlCopyUnicodeString(&target, &a);
    EXPECT_EQ(u"\\Device\\Pelk", Kernel::view(&target));
    EXPECT_EQ(STATUS_SUCCESS, RtlAppendUnicodeToString(&target, u"0"));
    EXPECT_EQ(u"\\Device\\Pelk0", Kernel::view(&target));
    // The storage is 32 bytes and holds 13 characters, 26 bytes; four more would need 34, so the
    // append fails and the target stays as it was.
    EXPECT_EQ(STATUS_BUFFER_TOO_SMALL, RtlAppendUnicodeToString(&target, u"1234"));
    EXPECT_EQ(u"\\Device\\Pelk0", Kernel::view(&target));
}

} // namespace
