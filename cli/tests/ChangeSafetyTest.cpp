// Cipher changes, password changes and header restores that run beside mounts and beside each
// other, started by several accounts on a private system: quorlin run as a program, each
// container checked file by file afterwards.
#include "AccountsFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

using namespace CliTests;

using FileSet = std::map<std::string, std::string>;

class ChangeSafety : public AccountsFixture {
protected:
    // Each account works in a folder of its own, which also holds its settings.
    void SetUp() override {
        AccountsFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        for (const Account* account : {&Root, &MemberAccount, &StrangerAccount})
            ASSERT_EQ(fs::create_directories(folderOf(*account)), true);
        for (const Account* account : {&MemberAccount, &StrangerAccount})
            ASSERT_EQ(chown(folderOf(*account).c_str(), account->uid, account->uid), 0);
    }

    // quorlin as the account, with its own settings (root keeps the test's).
    Outcome quorlin(const Account& who, const std::vector<std::string>& args) {
        return quorlinAs(who, args, homeOf(who));
    }
    std::string homeOf(const Account& account) const {
        return account.uid == 0 ? std::string() : folderOf(account);
    }
    std::string folderOf(const Account& account) const {
        return m_dir + "/" + std::to_string(account.uid);
    }
    // The account's password file, in its own folder.
    std::string passwordOf(const Account& account) const {
        const std::string path = folderOf(account) + "/password";
        if (!fs::exists(path))
            writePassword(path, account.uid);
        return path;
    }
    Outcome mount(const Account& who, const std::string& file, char letter) {
        return quorlin(who, {"mount", file, "--letter", std::string(1, letter), "--password-file",
                             passwordOf(who)});
    }
    Outcome setCipher(const Account& who, const std::string& file, const char* cipher) {
        return quorlin(who,
                       {"set-cipher", file, cipher, "--yes", "--password-file", passwordOf(who)});
    }

    // A FAT container of the account (16 MB unless told) with a few files of some MB on it.
    FileSet createWithFiles(const Account& who, const std::string& file, char letter, unsigned seed,
                            int sizeMb = 16) {
        FileSet files;
        Outcome made =
            quorlin(who, {"create", file, "--size", std::to_string(sizeMb), "--fs", "FAT",
                          "--cipher", "AES", "--no-fill", "--password-file", passwordOf(who)});
        EXPECT_EQ(made.exit, 0) << made.output;
        Outcome mounted = mount(who, file, letter);
        EXPECT_EQ(mounted.exit, 0) << mounted.output;
        if (made.exit != 0 || mounted.exit != 0)
            return files;
        std::mt19937 random(seed);
        for (int index = 0; index < 4; ++index) {
            std::string content((index + 1) * 900 * 1024 + index * 77, '\0');
            for (char& c : content)
                c = static_cast<char>(random());
            const std::string name = "file" + std::to_string(index) + ".bin";
            std::ofstream(drive(letter) + "/" + name, std::ios::binary) << content;
            files[name] = content;
        }
        Outcome unmounted = quorlin(who, {"unmount", std::string(1, letter)});
        EXPECT_EQ(unmounted.exit, 0) << unmounted.output;
        return files;
    }

    // Every file as written, read through a fresh mount by the owner.
    void expectFiles(const Account& who, const std::string& file, char letter,
                     const FileSet& files) {
        SCOPED_TRACE(file);
        Outcome mounted = mount(who, file, letter);
        ASSERT_EQ(mounted.exit, 0) << mounted.output;
        for (const auto& [name, content] : files)
            EXPECT_TRUE(readAll(drive(letter) + "/" + name) == content) << name;
        EXPECT_EQ(quorlin(who, {"unmount", std::string(1, letter)}).exit, 0);
    }
};

// Two changes at once: each keeps its own keys, so both containers keep every file; the same
// container twice runs one change and refuses the other.
TEST_F(ChangeSafety, TwoChangesAtOnceKeepEveryFile) {
    struct Case {
        const char* what;
        const Account* first;
        const Account* second;
        bool sameFile;
    };
    const Case cases[] = {
        {"two accounts", &MemberAccount, &StrangerAccount, false},
        {"one account, two containers", &MemberAccount, &MemberAccount, false},
        {"the same container twice", &MemberAccount, &MemberAccount, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string firstFile = folderOf(*c.first) + "/first.qvc";
        const std::string secondFile = c.sameFile ? firstFile : folderOf(*c.second) + "/second.qvc";
        const FileSet firstFiles = createWithFiles(*c.first, firstFile, 'P', 1);
        const FileSet secondFiles =
            c.sameFile ? firstFiles : createWithFiles(*c.second, secondFile, 'Q', 2);
        ASSERT_FALSE(firstFiles.empty() || secondFiles.empty());

        Started one(
            *c.first,
            {"set-cipher", firstFile, "Twofish", "--yes", "--password-file", passwordOf(*c.first)},
            homeOf(*c.first));
        Started two(
            *c.second,
            {"set-cipher", secondFile, "CAST", "--yes", "--password-file", passwordOf(*c.second)},
            homeOf(*c.second));
        const Outcome firstRun = one.finish();
        const Outcome secondRun = two.finish();
        if (c.sameFile) {
            // Either one waited for nothing and found the other's work done, or it was refused.
            EXPECT_TRUE(firstRun.exit == 0 || secondRun.exit == 0)
                << firstRun.output << secondRun.output;
            for (const Outcome* run : {&firstRun, &secondRun}) {
                if (run->exit != 0) {
                    EXPECT_NE(run->output.find("used"), std::string::npos) << run->output;
                }
            }
        } else {
            EXPECT_EQ(firstRun.exit, 0) << firstRun.output;
            EXPECT_EQ(secondRun.exit, 0) << secondRun.output;
        }
        expectFiles(*c.first, firstFile, 'P', firstFiles);
        if (!c.sameFile)
            expectFiles(*c.second, secondFile, 'Q', secondFiles);
        fs::remove(firstFile);
        fs::remove(secondFile);
    }
}

// Another member sending end requests in a loop (with no session, a zero one, guessed ones)
// cannot end someone's change: it finishes with every file.
TEST_F(ChangeSafety, ForeignEndRequestsDuringAChangeChangeNothing) {
    const std::string file = folderOf(MemberAccount) + "/target.qvc";
    const FileSet files = createWithFiles(MemberAccount, file, 'T', 3);
    ASSERT_FALSE(HasFailure());
    for (const char* cipher : {"Twofish", "CAST"}) {
        SCOPED_TRACE(cipher);
        Started flood(StrangerAccount, [] {
            execl(RECODE_END_FLOOD, RECODE_END_FLOOD, static_cast<char*>(nullptr));
            return 127;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Outcome changed = setCipher(MemberAccount, file, cipher);
        flood.stop();
        EXPECT_EQ(changed.exit, 0) << changed.output;
        expectFiles(MemberAccount, file, 'T', files);
    }
}

// A mount just after a change started, at several delays: the mount or the change is refused,
// never both run, and the container keeps every file. A change that ends before the mount takes
// the file is no overlap, so only a change still running after a successful mount is a fault.
TEST_F(ChangeSafety, AMountDuringAChangeIsRefusedOrTheChangeIs) {
    const std::string pristine = folderOf(MemberAccount) + "/pristine.qvc";
    const FileSet files = createWithFiles(MemberAccount, pristine, 'R', 4, 64);
    ASSERT_FALSE(HasFailure());
    for (int delayMs : {50, 150, 400}) {
        SCOPED_TRACE(delayMs);
        const std::string file = folderOf(MemberAccount) + "/raced.qvc";
        fs::copy_file(pristine, file, fs::copy_options::overwrite_existing);
        chown(file.c_str(), MemberAccount.uid, MemberAccount.uid);
        Started change(
            MemberAccount,
            {"set-cipher", file, "Twofish", "--yes", "--password-file", passwordOf(MemberAccount)},
            homeOf(MemberAccount));
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        // As root, from its own settings: the change's account settings say nothing of it.
        Outcome mounted = mount(Root, file, 'R');
        const bool changeOutlivedMount = change.running();
        const Outcome changed = change.finish();
        EXPECT_FALSE(mounted.exit == 0 && changeOutlivedMount && changed.exit == 0)
            << mounted.output << changed.output;
        if (mounted.exit == 0) {
            for (const auto& [name, content] : files)
                EXPECT_TRUE(readAll(drive('R') + "/" + name) == content) << name;
            EXPECT_EQ(quorlin(Root, {"unmount", "R"}).exit, 0);
        }
        expectFiles(MemberAccount, file, 'R', files);
        fs::remove(file);
    }
}

// A mounted container moved to another name is still mounted for every command that would
// rewrite it; list and unmount say that the old name no longer leads to it.
TEST_F(ChangeSafety, AMovedMountedContainerIsStillMounted) {
    const std::string file = folderOf(MemberAccount) + "/e.qvc";
    const std::string moved = folderOf(MemberAccount) + "/e2.qvc";
    const FileSet files = createWithFiles(MemberAccount, file, 'E', 5);
    ASSERT_FALSE(HasFailure());
    const std::string backup = folderOf(MemberAccount) + "/e.hdr";
    ASSERT_EQ(quorlin(MemberAccount, {"backup-header", file, backup, "--yes"}).exit, 0);
    ASSERT_EQ(mount(MemberAccount, file, 'E').exit, 0);
    fs::rename(file, moved);

    const std::string newPassword = folderOf(MemberAccount) + "/new-password";
    std::ofstream(newPassword) << "another horse battery\n";
    chown(newPassword.c_str(), MemberAccount.uid, MemberAccount.uid);
    const std::vector<std::vector<std::string>> rewrites = {
        {"set-cipher", moved, "Twofish", "--yes", "--password-file", passwordOf(MemberAccount)},
        {"passwd", moved, "--password-file", passwordOf(MemberAccount), "--new-password-file",
         newPassword},
        {"restore-header", moved, backup, "--yes", "--password-file", passwordOf(MemberAccount)},
    };
    for (const Account* who : {&MemberAccount, &Root}) {
        for (const auto& args : rewrites) {
            SCOPED_TRACE(args[0] + " as " + who->name);
            const std::string before = readAll(moved);
            Outcome refused = quorlin(*who, args);
            EXPECT_NE(refused.exit, 0) << refused.output;
            EXPECT_NE(refused.output.find("used"), std::string::npos) << refused.output;
        }
    }
    Outcome listed = quorlin(MemberAccount, {"list"});
    EXPECT_EQ(listed.exit, 0);
    EXPECT_NE(listed.output.find("no longer names"), std::string::npos) << listed.output;
    for (const auto& [name, content] : files)
        EXPECT_TRUE(readAll(drive('E') + "/" + name) == content) << name;
    EXPECT_EQ(quorlin(MemberAccount, {"unmount", "E"}).exit, 0);
    expectFiles(MemberAccount, moved, 'E', files);
}

// A container replaced by another file while mounted: list and unmount warn that its name now
// leads to another file; a container still at its name gives no warning.
TEST_F(ChangeSafety, AReplacedMountedContainerIsToldAtListAndUnmount) {
    const std::string live = folderOf(MemberAccount) + "/live.qvc";
    const std::string other = folderOf(MemberAccount) + "/other.qvc";
    createWithFiles(MemberAccount, live, 'L', 6);
    fs::copy_file(live, other);
    chown(other.c_str(), MemberAccount.uid, MemberAccount.uid);
    ASSERT_FALSE(HasFailure());

    ASSERT_EQ(mount(MemberAccount, live, 'L').exit, 0);
    Outcome quiet = quorlin(MemberAccount, {"list"});
    EXPECT_EQ(quiet.output.find("no longer names"), std::string::npos) << quiet.output;
    fs::rename(other, live);
    Outcome listed = quorlin(MemberAccount, {"list"});
    EXPECT_EQ(listed.exit, 0);
    EXPECT_NE(listed.output.find("'" + live + "' no longer names"), std::string::npos)
        << listed.output;
    Outcome unmounted = quorlin(MemberAccount, {"unmount", "L"});
    EXPECT_EQ(unmounted.exit, 0);
    EXPECT_NE(unmounted.output.find("no longer names"), std::string::npos) << unmounted.output;

    ASSERT_EQ(mount(MemberAccount, live, 'L').exit, 0);
    Outcome plain = quorlin(MemberAccount, {"unmount", "L"});
    EXPECT_EQ(plain.exit, 0);
    EXPECT_EQ(plain.output.find("no longer names"), std::string::npos) << plain.output;
}

// Subcontainers added to one container at the same moment: each that is reported made opens
// with its own password afterwards (none took a slot another had just taken), and a
// subcontainer is not added under a mounted disk.
TEST_F(ChangeSafety, SubcontainersMadeAtOnceEachKeepTheirSlot) {
    const std::string file = folderOf(MemberAccount) + "/outer.qvc";
    const FileSet files = createWithFiles(MemberAccount, file, 'O', 7);
    ASSERT_FALSE(HasFailure());
    std::vector<std::string> passwords;
    for (int index = 0; index < 2; ++index) {
        passwords.push_back(folderOf(MemberAccount) + "/inner" + std::to_string(index));
        std::ofstream(passwords.back()) << "inner words number " << index << "\n";
        chown(passwords.back().c_str(), MemberAccount.uid, MemberAccount.uid);
    }
    const auto addSub = [&](const std::string& password) {
        return std::make_unique<Started>(MemberAccount,
                                         std::vector<std::string>{"create", file, "--sub", "--size",
                                                                  "1", "--fs", "FAT", "--no-fill",
                                                                  "--password-file", password},
                                         homeOf(MemberAccount));
    };
    std::vector<std::unique_ptr<Started>> runs;
    for (const std::string& password : passwords)
        runs.push_back(addSub(password));
    int made = 0;
    for (size_t index = 0; index < runs.size(); ++index) {
        const Outcome run = runs[index]->finish();
        SCOPED_TRACE(run.output);
        Outcome mounted = quorlin(
            MemberAccount, {"mount", file, "--letter", "S", "--password-file", passwords[index]});
        if (run.exit == 0) {
            ++made;
            EXPECT_EQ(mounted.exit, 0) << mounted.output;
        } else {
            EXPECT_NE(run.output.find("used"), std::string::npos);
            EXPECT_NE(mounted.exit, 0);
        }
        if (mounted.exit == 0) {
            EXPECT_EQ(quorlin(MemberAccount, {"unmount", "S"}).exit, 0);
        }
    }
    EXPECT_GE(made, 1);
    expectFiles(MemberAccount, file, 'O', files);

    // Under the mounted container: refused, the file as it was.
    ASSERT_EQ(mount(MemberAccount, file, 'O').exit, 0);
    const std::string late = folderOf(MemberAccount) + "/late";
    std::ofstream(late) << "a late subcontainer\n";
    chown(late.c_str(), MemberAccount.uid, MemberAccount.uid);
    const auto before = fs::file_size(file);
    const Outcome refused = addSub(late)->finish();
    EXPECT_NE(refused.exit, 0);
    EXPECT_NE(refused.output.find("used"), std::string::npos) << refused.output;
    EXPECT_EQ(fs::file_size(file), before);
}

} // namespace
