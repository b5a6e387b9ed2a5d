// What one account's objects let another do: global names, windows and their messages, and
// who set an event. Children switch accounts with setresuid; "users" (gid 100) is the group.
#include "testsupport/ForkedChild.h"
#include "testsupport/PrivateInstance.h"
#include "win32/Win32.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <string>
#include <unistd.h>
#include <vector>

using TestSupport::ForkedChild;
using TestSupport::PrivateInstance;

namespace {

constexpr gid_t GroupId = 100;

struct Account {
    const char* name;
    uid_t uid;
    std::vector<gid_t> groups;
};

const Account Member{"member", 61234, {GroupId}};
const Account OtherMember{"other member", 61235, {GroupId}};
const Account Outsider{"outsider", 61236, {}};

bool become(const Account& who) {
    return setgroups(who.groups.size(), who.groups.data()) == 0 &&
           setresgid(who.uid, who.uid, who.uid) == 0 && setresuid(who.uid, who.uid, who.uid) == 0;
}

// `body` as `who` in a child; its exit code (120: the switch failed).
template <typename Body> int runAs(const Account& who, Body body) {
    ForkedChild child([&who, body](int) { return become(who) ? body() : 120; });
    return child.wait();
}

class AccountDoors : public ::testing::Test {
protected:
    void SetUp() override {
        if (getuid() != 0)
            GTEST_SKIP() << "needs root to switch accounts";
        PrivateInstance::Options options;
        options.group = "users";
        m_host = std::make_unique<PrivateInstance>(options);
        ASSERT_TRUE(m_host->running());
    }
    std::unique_ptr<PrivateInstance> m_host;
};

// The helper service's names (and any other global name) are made by members only: an outsider
// who made them first hung every request of the service's clients.
TEST_F(AccountDoors, OnlyMembersMakeGlobalNames) {
    const char* const names[] = {"Global\\QuorlinSvcRequest_client_sent_event",
                                 "Global\\QuorlinSvcRequest_lock_mutex",
                                 "Global\\QuorlinSvcRequest"};
    struct Case {
        const Account* who;
        int expected; // 0 made, 1 refused with ERROR_ACCESS_DENIED, 2 other
    };
    for (const Case& c : {Case{&Outsider, 1}, Case{&Member, 0}}) {
        SCOPED_TRACE(c.who->name);
        EXPECT_EQ(runAs(*c.who,
                        [&names] {
                            HANDLE event = CreateEventA(nullptr, FALSE, FALSE, names[0]);
                            DWORD eventError = GetLastError();
                            HANDLE mutex = CreateMutexA(nullptr, TRUE, names[1]);
                            DWORD mutexError = GetLastError();
                            HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr,
                                                                PAGE_READWRITE, 0, 1000, names[2]);
                            DWORD sectionError = GetLastError();
                            if (event && mutex && section)
                                return 0;
                            if (!event && !mutex && !section && eventError == ERROR_ACCESS_DENIED &&
                                mutexError == ERROR_ACCESS_DENIED &&
                                sectionError == ERROR_ACCESS_DENIED)
                                return 1;
                            return 2;
                        }),
                  c.expected);
    }
    // Nothing of the outsider's is left for the service to take over: it makes its own.
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, names[0]);
    EXPECT_NE(event, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    CloseHandle(event);
    // Local (per-account) names stay free for everyone.
    EXPECT_EQ(runAs(Outsider, [] { return CreateEventA(nullptr, FALSE, FALSE, "Mine") ? 0 : 1; }),
              0);
}

// A program's window is its account's: another member neither finds it (so its hand-over goes
// nowhere) nor ends it with 10201; the same account and root do.
TEST_F(AccountDoors, WindowsAndTheirMessagesArePerAccount) {
    const char* const title = " Quorlin 1.3.1";
    ForkedChild owner([&](int notify) {
        if (!become(Member))
            return 120;
        Win32::WindowRegistration window(title);
        if (!window.valid())
            return 1;
        ForkedChild::notify(notify);
        MSG message{};
        // The first message that reaches it says who got through.
        if (!window.getMessage(message, 20000))
            return 2;
        return static_cast<int>(message.wParam);
    });
    ASSERT_TRUE(owner.waitNotified(10000));
    struct Case {
        const Account* who;
        bool finds;
    };
    for (const Case& c : {Case{&OtherMember, false}, Case{&Outsider, false}}) {
        SCOPED_TRACE(c.who->name);
        EXPECT_EQ(runAs(*c.who,
                        [title] {
                            if (FindWindowA(nullptr, title) != nullptr)
                                return 1;
                            // Window ids are small numbers: try the owner's by guessing.
                            for (uintptr_t id = 0x10010; id < 0x10110; id += 2) {
                                if (PostMessageA(reinterpret_cast<HWND>(id), 10201, 7, 0))
                                    return 2;
                            }
                            return 0;
                        }),
                  0);
    }
    // The owner's own second copy hands over (wParam 42 marks it); root's would find it too.
    EXPECT_NE(FindWindowA(nullptr, title), nullptr) << "root finds every account's window";
    EXPECT_EQ(runAs(Member,
                    [title] {
                        HWND window = FindWindowA(nullptr, title);
                        return window && PostMessageA(window, 2025, 42, 0) ? 0 : 1;
                    }),
              0);
    EXPECT_EQ(owner.wait(), 42);
}

// A server learns who sent a signal from the host, not from what the sender wrote.
TEST_F(AccountDoors, AWaitTellsWhoSetTheEvent) {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, "Global\\Sent");
    ASSERT_NE(event, nullptr);
    for (const Account* who : {&Member, &OtherMember}) {
        SCOPED_TRACE(who->name);
        ASSERT_EQ(runAs(*who,
                        [] {
                            HANDLE sent = OpenEventA(EVENT_ALL_ACCESS, FALSE, "Global\\Sent");
                            return sent && SetEvent(sent) ? 0 : 1;
                        }),
                  0);
        DWORD sender = 0;
        EXPECT_EQ(WaitForEventFrom(event, 5000, &sender), WAIT_OBJECT_0);
        EXPECT_EQ(sender, who->uid);
    }
    SetEvent(event);
    DWORD sender = 0;
    EXPECT_EQ(WaitForEventFrom(event, 5000, &sender), WAIT_OBJECT_0);
    EXPECT_EQ(sender, 0u);
    EXPECT_EQ(WaitForEventFrom(event, 0, &sender), WAIT_TIMEOUT);
    EXPECT_EQ(sender, static_cast<DWORD>(-1));
    CloseHandle(event);
}

// An account outside the group learns nothing of the letters in use.
TEST_F(AccountDoors, OutsidersLearnNothingOfTheLetters) {
    EXPECT_EQ(runAs(Outsider,
                    [] {
                        DWORD mask = GetLogicalDrives();
                        return mask == 0 && GetLastError() == ERROR_ACCESS_DENIED ? 0 : 1;
                    }),
              0);
    EXPECT_EQ(runAs(Member,
                    [] {
                        GetLogicalDrives();
                        return GetLastError() == ERROR_SUCCESS ? 0 : 1;
                    }),
              0);
}

} // namespace
