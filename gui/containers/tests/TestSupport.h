// Shared pieces of the container tests: temporary directories, fast key derivation, a
// scripted message-box responder and recorded settings lists.
#pragma once

#include "ContainerLists.h"
#include "SealKey.h"

#include "PelkUtilities/MessageBox.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ContainersTest {

using TempDir = TestSupport::TempDir;

// One shown message box, with its text, its caption and the flags it was asked with.
struct MessageRecord {
    std::string text;
    std::string caption;
    unsigned flags;
};

// Answers message boxes from a script (OK when the script is empty) and records them.
class ScriptedMessages final {
public:
    // The process-wide responder is replaced and the previous one kept, and the destructor
    // restores it; nested instances unwind correctly only when destroyed in reverse order of
    // creation.
    ScriptedMessages() {
        m_previous = PelkUtilities::setMessageBoxResponder(
            [this](PelkUtilities::HWND, const std::string& text, const std::string& caption,
                   unsigned flags) {
                // Every box is recorded before it is answered, including boxes answered by the
                // default OK.
                shown.push_back({text, caption, flags});
                if (answers.empty())
                    return static_cast<int>(PelkUtilities::IdOk);
                // Queued answers are used front first, one per box shown.
                const int answer = answers.front();
                answers.pop_front();
                return answer;
            });
    }
    ~ScriptedMessages() { PelkUtilities::setMessageBoxResponder(m_previous); }

    std::vector<MessageRecord> shown;
    std::deque<int> answers;

private:
    PelkUtilities::tMessageBoxResponder m_previous;
};

// Registers itself as the global container lists for its own lifetime and records the favourites
// and start-up paths added and the number of saves.
class RecordedLists final : public PelkContainers::IContainerLists {
public:
    RecordedLists() { PelkContainers::setContainerLists(this); }
    ~RecordedLists() { PelkContainers::setContainerLists(nullptr); }

    bool autoAdd = false;
    std::vector<std::string> favourites;
    std::vector<std::string> startup;
    int saves = 0;

    bool autoAddFavorite() override { return autoAdd; }
    // Paths are compared as exact strings, so paths that differ only in case or in a trailing
    // slash count as different.
    bool isFavourite(const std::string& path) override {
        for (const std::string& favourite : favourites)
            if (favourite == path)
                return true;
        return false;
    }
    void addFavourite(const std::string& path) override { favourites.push_back(path); }
    void addStartup(const std::string& path) override { startup.push_back(path); }
    void save() override { ++saves; }
};

// A low iteration count for the key derivation keeps the suite fast.
class FastDerivation : public ::testing::Test {
protected:
    void SetUp() override {
        // The cache is cleared after the count changes so that keys derived under another
        // iteration count are not reused.
        Corvend::setSealKeyIterationsForTesting(64);
        Corvend::clearSealKeyCache();
    }
    void TearDown() override {
        Corvend::clearSealKeyCache();
        // The override is reset to 0 after the cache is cleared, mirroring SetUp.
        Corvend::setSealKeyIterationsForTesting(0);
    }
};

// The whole file is read as bytes; a missing file gives an empty vector.
inline std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The file is truncated and rewritten, and write failures are not reported.
inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

} // namespace ContainersTest
