// Events and mutexes through a private host, across threads and processes.
#include "testsupport/ForkedChild.h"
#include "testsupport/PrivateInstance.h"
#include "win32/Win32.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

using TestSupport::ForkedChild;
using TestSupport::PrivateInstance;

namespace {

// Gives each test its own host instance. SetUp stops the test at once if that host is not running,
// since every call below goes through it.
class SyncObjects : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_host.running()); }
    PrivateInstance m_host;
};

// The child opens the event by name, proves it is unsignalled with a 50 ms wait, then notifies and
// blocks up to 10 s. Exit codes 10, 11 and 12 tell which step failed, and 0 that the parent's
// signal woke it.
TEST_F(SyncObjects, EventSignalledByAnotherProcessWakesTheWaiter) {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, "Global\\TestWake");
    ASSERT_NE(event, nullptr);
    ForkedChild child([](int notify) {
        HANDLE opened = OpenEventA(SYNCHRONIZE, FALSE, "Global\\TestWake");
        if (!opened) {
            return 10;
        }
        if (WaitForSingleObject(opened, 50) != WAIT_TIMEOUT) {
            return 11;
        }
        ForkedChild::notify(notify);
        return WaitForSingleObject(opened, 10000) == WAIT_OBJECT_0 ? 0 : 12;
    });
    // The parent signals only after the notify, so the child's 50 ms check cannot see this signal.
    // An auto-reset event stays set until a waiter takes it, so the signal is not lost if the
    // child's long wait starts later.
    ASSERT_TRUE(child.waitNotified(10000));
    EXPECT_TRUE(SetEvent(event));
    EXPECT_EQ(child.wait(), 0);
    // The auto-reset event released one waiter and is clear again.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(CloseHandle(event));
}

TEST_F(SyncObjects, ManualResetStaysSignalledUntilReset) {
    struct Case {
        BOOL manual;
        DWORD secondWait;
    };
    // Both events start signalled, so the first zero-timeout wait succeeds for each. The second
    // wait still succeeds for the manual-reset event but times out for the auto-reset one, which
    // the first wait cleared.
    for (Case c : {Case{TRUE, WAIT_OBJECT_0}, Case{FALSE, WAIT_TIMEOUT}}) {
        HANDLE event = CreateEventA(nullptr, c.manual, TRUE, nullptr);
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(event, 0), c.secondWait) << "manual " << c.manual;
        // After ResetEvent neither kind is signalled, so a 20 ms wait times out.
        EXPECT_TRUE(ResetEvent(event));
        EXPECT_EQ(WaitForSingleObject(event, 20), WAIT_TIMEOUT);
        CloseHandle(event);
    }
}

TEST_F(SyncObjects, ExistingNameGivesTheSameObjectWithAlreadyExists) {
    HANDLE first = CreateEventA(nullptr, TRUE, FALSE, "Shared");
    ASSERT_NE(first, nullptr);
    // A fresh name leaves ERROR_SUCCESS. Creating the same name again yields a distinct handle to
    // the same object with ERROR_ALREADY_EXISTS, as setting it through the first handle and seeing
    // it through the second shows.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    HANDLE second = CreateEventA(nullptr, TRUE, FALSE, "Shared");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_NE(first, second);
    SetEvent(first);
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
    // "Local\" is the plain per-account namespace.
    HANDLE local = OpenEventA(SYNCHRONIZE, FALSE, "Local\\Shared");
    EXPECT_NE(local, nullptr);
    // A name held by another kind of object.
    EXPECT_EQ(CreateMutexA(nullptr, FALSE, "Shared"), nullptr);
    // A mutex can be neither created nor opened under a name an event holds; both attempts report
    // ERROR_INVALID_HANDLE.
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, "Shared"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(local);
    CloseHandle(second);
    CloseHandle(first);
}

// The name stays reachable while any handle is open, even after the creating handle is closed.
// Closing the last one removes it, and a later open fails with ERROR_FILE_NOT_FOUND.
TEST_F(SyncObjects, NameDisappearsWithItsLastHandle) {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, "Global\\Fleeting");
    HANDLE again = OpenEventA(SYNCHRONIZE, FALSE, "Global\\Fleeting");
    ASSERT_NE(again, nullptr);
    CloseHandle(event);
    HANDLE probe = OpenEventA(SYNCHRONIZE, FALSE, "Global\\Fleeting");
    EXPECT_NE(probe, nullptr) << "one handle is still open";
    CloseHandle(probe);
    CloseHandle(again);
    EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, "Global\\Fleeting"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(SyncObjects, NameOfAnEndedProcessIsGone) {
    ForkedChild child([](int notify) {
        HANDLE event = CreateEventA(nullptr, FALSE, FALSE, "Global\\ChildOwned");
        if (!event) {
            return 1;
        }
        ForkedChild::notify(notify);
        pause(); // until killed
        return 0;
    });
    // The child has made the event before it notifies, and pause() keeps it alive until the kill.
    ASSERT_TRUE(child.waitNotified(10000));
    HANDLE probe = OpenEventA(SYNCHRONIZE, FALSE, "Global\\ChildOwned");
    ASSERT_NE(probe, nullptr);
    CloseHandle(probe);
    child.kill();
    // The host closes the dead process's handles when its connection drops.
    HANDLE after = nullptr;
    // Polls for up to 200 × 10 ms = 2 s. Each successful open is closed at once so the parent's
    // own probe does not keep the name alive; the loop ends with `after` null and the last error
    // left by the failing open.
    for (int i = 0; i < 200 && (after = OpenEventA(SYNCHRONIZE, FALSE, "Global\\ChildOwned"));
         ++i) {
        CloseHandle(after);
        Sleep(10);
    }
    EXPECT_EQ(after, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(SyncObjects, MissingNamesFailAsFileNotFound) {
    // Events, mutexes and file mappings, with or without the "Global\" prefix, all report a
    // missing name as ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, "Global\\Nothing"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, "Nothing"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, "Nothing"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(SyncObjects, BadHandlesFail) {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_TRUE(CloseHandle(event));
    // Once closed, the handle value is refused by CloseHandle and by WaitForSingleObject, which
    // returns WAIT_FAILED rather than a timeout.
    EXPECT_FALSE(CloseHandle(event));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(SetEvent(reinterpret_cast<HANDLE>(0x7777)));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(SyncObjects, MutexIsRecursivePerThreadAndAbandonedWhenTheThreadEnds) {
    // Created with initial ownership, so the creator already holds it once.
    HANDLE mutex = CreateMutexA(nullptr, TRUE, "Global\\ThreadOwned");
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0); // recursion: count 2
    // Another thread can neither take the held mutex within 30 ms nor release it, which fails with
    // ERROR_NOT_OWNER.
    std::thread other([&] {
        EXPECT_EQ(WaitForSingleObject(mutex, 30), WAIT_TIMEOUT);
        EXPECT_FALSE(ReleaseMutex(mutex));
        EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    });
    other.join();
    // Two releases bring the count from 2 to 0, so the third finds the caller no longer the owner.
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);

    std::thread owner([&] { EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0); });
    owner.join(); // ends still owning it
    // The next waiter gets WAIT_ABANDONED and with it ownership, so its release succeeds; a second
    // wait then sees an ordinary WAIT_OBJECT_0.
    EXPECT_EQ(WaitForSingleObject(mutex, 5000), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << "abandoned only once";
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

TEST_F(SyncObjects, MutexOfAKilledProcessIsAbandonedToTheNextWaiter) {
    ForkedChild child([](int notify) {
        HANDLE mutex = CreateMutexA(nullptr, TRUE, "Global\\KilledOwner");
        // Requiring ERROR_SUCCESS makes the child the creator and so the owner, not a process that
        // merely opened an existing mutex.
        if (!mutex || GetLastError() != ERROR_SUCCESS) {
            return 1;
        }
        ForkedChild::notify(notify);
        pause();
        return 0;
    });
    ASSERT_TRUE(child.waitNotified(10000));
    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, "Global\\KilledOwner");
    ASSERT_NE(mutex, nullptr);
    // The 50 ms timeout shows that the child holds the mutex.
    EXPECT_EQ(WaitForSingleObject(mutex, 50), WAIT_TIMEOUT);
    std::thread waiter([&] { EXPECT_EQ(WaitForSingleObject(mutex, 10000), WAIT_ABANDONED); });
    // The pause gives the waiter thread time to block before the kill, so the abandonment reaches
    // a thread that is already waiting.
    Sleep(50);
    child.kill();
    waiter.join();
    CloseHandle(mutex);
}

TEST_F(SyncObjects, CreateOnAnExistingMutexDoesNotTakeIt) {
    HANDLE first = CreateMutexA(nullptr, FALSE, "Global\\Untaken");
    ForkedChild child([](int) {
        // Asking for initial ownership on an existing name opens the mutex without taking it. The
        // child's release must therefore fail for exit 0, and the parent can take it at once.
        HANDLE second = CreateMutexA(nullptr, TRUE, "Global\\Untaken");
        if (!second || GetLastError() != ERROR_ALREADY_EXISTS) {
            return 1;
        }
        return ReleaseMutex(second) ? 2 : 0; // not the owner
    });
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
    ReleaseMutex(first);
    CloseHandle(first);
}

TEST_F(SyncObjects, NoHostMeansNotConnected) {
    // With the host stopped, creation fails with ERROR_DEVICE_NOT_CONNECTED. After start() a new
    // host is reached and creation works again.
    m_host.stop();
    EXPECT_EQ(CreateEventA(nullptr, FALSE, FALSE, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_TRUE(m_host.start());
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    EXPECT_NE(event, nullptr) << "a new host is reached again";
    CloseHandle(event);
}

} // namespace
