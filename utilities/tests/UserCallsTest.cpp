// Counted references, the scriptable message box and the translation hook.
#include "PelkUtilities/IRefCounted.h"
#include "PelkUtilities/MessageBox.h"
#include "PelkUtilities/RefPtr.h"
#include "PelkUtilities/Translate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace PelkUtilities;

// Counts its references in `count` and reports its own deletion through the int it is given, so
// tests can see exactly when a RefPtr lets go.
class Counted final : public IRefCounted {
public:
    explicit Counted(int& deletions) : m_deletions(deletions) {}
    ~Counted() override { ++m_deletions; }
    void AddRef() override { ++count; }
    // Out of line: inlined into the copy-and-swap paths, GCC 12 sees a use after the delete
    // that cannot happen (-Wuse-after-free).
    [[gnu::noinline]] void Release() override {
        // The object deletes itself as soon as its count reaches zero or below.
        if (--count <= 0)
            delete this;
    }
    int count = 0;

private:
    int& m_deletions;
};

TEST(RefPtr, HoldsOneCountPerReferenceAndDeletesWithTheLast) {
    int deletions = 0;
    {
        RefPtr<Counted> first(new Counted(deletions));
        // Making a RefPtr from a raw pointer takes one reference: 0 becomes 1.
        EXPECT_EQ(first->count, 1);
        {
            RefPtr<Counted> copy = first;
            EXPECT_EQ(first->count, 2);
            // Moving transfers the reference without a count change: `copy` becomes empty and the
            // count stays 2.
            RefPtr<Counted> moved = std::move(copy);
            EXPECT_FALSE(copy);
            EXPECT_EQ(first->count, 2);
        }
        EXPECT_EQ(first->count, 1);
        first = first; // self-assignment keeps the object
        EXPECT_EQ(deletions, 0);
        RefPtr<Counted> other(new Counted(deletions));
        // The object `other` held had a count of 1, so releasing it deletes it: deletions become 1
        // and `first`'s count becomes 2.
        other = first; // the old object of `other` goes
        EXPECT_EQ(deletions, 1);
        EXPECT_EQ(first->count, 2);
    }
    // Both objects are gone once their last references leave scope.
    EXPECT_EQ(deletions, 2);
    RefPtr<Counted> none;
    EXPECT_FALSE(none);
    // Calling reset on an empty RefPtr is allowed and has no effect.
    none.reset();
}

TEST(MessageBox, GoesToTheInstalledResponderAndBackToTheDefault) {
    std::vector<std::string> seen;
    // setMessageBoxResponder returns the responder it replaces, so the test can restore it at the
    // end.
    auto previous = setMessageBoxResponder(
        [&seen](HWND, const std::string& text, const std::string& caption, unsigned flags) {
            seen.push_back(caption + "|" + text + "|" + std::to_string(flags));
            return static_cast<int>(IdYes);
        });
    EXPECT_EQ(messageBox(nullptr, "Delete?", "Warning", MbYesNo | MbIconQuestion), IdYes);
    // The responder receives the caption, the text and the flags exactly as they were passed.
    EXPECT_EQ(seen, std::vector<std::string>{"Warning|Delete?|36"});

    // Passing null installs the default responder again.
    setMessageBoxResponder(nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(messageBox(nullptr, "Delete?", "Warning", MbYesNo | MbIconQuestion), IdNo)
        << "the default never agrees to a destructive question";
    EXPECT_EQ(messageBox(nullptr, "Done", "Message", MbOk), IdOk);
    // The default writes one "caption: text" line to stderr for each call.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: Delete?\nMessage: Done\n");
    setMessageBoxResponder(previous);
}

TEST(Translate, PassesThroughUntilALanguageIsInstalled) {
    EXPECT_EQ(translate("Error"), "Error");
    int windows = 0;
    // The window translator only counts its calls, so the test can see which handles reach it.
    setTranslator([](const std::string& text) { return text == "Error" ? "Fehler" : text; },
                  [&windows](HWND) { ++windows; });
    EXPECT_EQ(translate("Error"), "Fehler");
    EXPECT_EQ(translate("Message"), "Message");
    int window = 0; // a stand-in: the call only hands the handle on
    translateWindow(reinterpret_cast<HWND>(&window));
    // A null window is never handed to the window translator, so the count stays 1.
    translateWindow(nullptr);
    EXPECT_EQ(windows, 1);
    // Clearing both translators makes translate pass text through unchanged again.
    setTranslator(nullptr, nullptr);
    EXPECT_EQ(translate("Error"), "Error");
}

} // namespace
