// Cipher changes, password changes and header restores that run beside mounts and beside each
// other, started by several accounts on a private system: quorlin run as a program, each
// container checked file by file afterwards.
#include "SystemInstance.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <map>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Accounts that exist nowhere else; "users" (gid 100) plays the instance's group.
constexpr gid_t GroupId = 100;

struct Account {
    uid_t uid = 0;
    std::string name;
};

const Account Root{0, "root"};
const Account Member{61244, "member"};
const Account Other{61245, "other member"};

// Where each account keeps its settings: an account's own folder below this one.
std::string g_homes;

struct Outcome {
    int exit = -1;
    std::string output;
};

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A program started as an account; finish() waits for it and gives what it printed.
class Started {
public:
    Started(const Account& account, const std::string& program,
            const std::vector<std::string>& args) {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(fds[1], STDOUT_FILENO);
            dup2(fds[1], STDERR_FILENO);
            close(fds[0]);
            const gid_t groups[] = {GroupId};
            if (account.uid != 0 &&
                (setgroups(1, groups) != 0 || setresgid(account.uid, account.uid, account.uid) ||
                 setresuid(account.uid, account.uid, account.uid) != 0))
                _exit(120);
            if (account.uid != 0) {
                const std::string home = g_homes + "/" + std::to_string(account.uid);
                setenv("HOME", home.c_str(), 1);
                setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
            }
            std::vector<std::string> copies = args;
            std::vector<char*> argv;
            std::string path = program;
            argv.push_back(path.data());
            for (auto& a : copies)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(path.c_str(), argv.data());
            _exit(127);
        }
        close(fds[1]);
        m_output = fds[0];
    }
    ~Started() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            finish();
        }
    }

    Outcome finish() {
        Outcome run;
        char buffer[4096];
        ssize_t n;
        while ((n = read(m_output, buffer, sizeof buffer)) > 0)
            run.output.append(buffer, static_cast<size_t>(n));
        close(m_output);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return run;
    }
    void stop() { kill(m_pid, SIGKILL); }
    // Still running? Leaves an ended process unreaped for finish().
    bool running() const {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == 0;
    }

private:
    pid_t m_pid = -1;
    int m_output = -1;
};

Outcome quorlinAs(const Account& account, const std::vector<std::string>& args) {
    return Started(account, QUORLIN_CLI_PATH, args).finish();
}

using FileSet = std::map<std::string, std::string>;

class ChangeSafety : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!CliTests::CSystemInstance::missing().empty())
            return;
        setenv("QUORLIN_GROUP", "users", 1);
        s_system = new CliTests::CSystemInstance();
        s_booted = s_system->boot();
    }
    static void TearDownTestSuite() {
        delete s_system;
        s_system = nullptr;
        unsetenv("QUORLIN_GROUP");
    }

    void SetUp() override {
        if (std::string why = CliTests::CSystemInstance::missing(); !why.empty())
            GTEST_SKIP() << why;
        ASSERT_TRUE(s_booted) << s_system->host().logText();
        m_dir = s_system->host().root() + "/" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(m_dir);
        chmod(m_dir.c_str(), 0755);
        g_homes = m_dir;
        for (const Account* account : {&Root, &Member, &Other})
            ASSERT_EQ(fs::create_directories(folderOf(*account)), true);
        for (const Account* account : {&Member, &Other})
            ASSERT_EQ(chown(folderOf(*account).c_str(), account->uid, account->uid), 0);
    }

    void TearDown() override {
        if (s_system != nullptr && s_booted)
            quorlinAs(Root, {"unmount-all", "--force"});
    }

    std::string folderOf(const Account& account) const {
        return m_dir + "/" + std::to_string(account.uid);
    }
    // The account's password file, in its own folder.
    std::string passwordOf(const Account& account) const {
        const std::string path = folderOf(account) + "/password";
        if (!fs::exists(path)) {
            std::ofstream(path) << "correct horse battery\n";
            chown(path.c_str(), account.uid, account.uid);
            chmod(path.c_str(), 0600);
        }
        return path;
    }
    std::string drive(char letter) const { return s_system->drive(letter); }

    Outcome mount(const Account& who, const std::string& file, char letter) {
        return quorlinAs(who, {"mount", file, "--letter", std::string(1, letter),
                               "--password-file", passwordOf(who)});
    }
    Outcome setCipher(const Account& who, const std::string& file, const char* cipher) {
        return quorlinAs(who, {"set-cipher", file, cipher, "--yes", "--password-file",
                               passwordOf(who)});
    }

    // A FAT container of the account (16 MB unless told) with a few files of some MB on it.
    FileSet createWithFiles(const Account& who, const std::string& file, char letter,
                            unsigned seed, int sizeMb = 16) {
        FileSet files;
        Outcome made = quorlinAs(who, {"create", file, "--size", std::to_string(sizeMb), "--fs",
                                       "FAT", "--cipher",
                                       "AES", "--no-fill", "--password-file", passwordOf(who)});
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
        Outcome unmounted = quorlinAs(who, {"unmount", std::string(1, letter)});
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
        EXPECT_EQ(quorlinAs(who, {"unmount", std::string(1, letter)}).exit, 0);
    }

    static inline CliTests::CSystemInstance* s_system = nullptr;
    static inline bool s_booted = false;
    std::string m_dir;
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
        {"two accounts", &Member, &Other, false},
        {"one account, two containers", &Member, &Member, false},
        {"the same container twice", &Member, &Member, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string firstFile = folderOf(*c.first) + "/first.qvc";
        const std::string secondFile =
            c.sameFile ? firstFile : folderOf(*c.second) + "/second.qvc";
        const FileSet firstFiles = createWithFiles(*c.first, firstFile, 'P', 1);
        const FileSet secondFiles =
            c.sameFile ? firstFiles : createWithFiles(*c.second, secondFile, 'Q', 2);
        ASSERT_FALSE(firstFiles.empty() || secondFiles.empty());

        Started one(*c.first, QUORLIN_CLI_PATH,
                    {"set-cipher", firstFile, "Twofish", "--yes", "--password-file",
                     passwordOf(*c.first)});
        Started two(*c.second, QUORLIN_CLI_PATH,
                    {"set-cipher", secondFile, "CAST", "--yes", "--password-file",
                     passwordOf(*c.second)});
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
    const std::string file = folderOf(Member) + "/target.qvc";
    const FileSet files = createWithFiles(Member, file, 'T', 3);
    ASSERT_FALSE(HasFailure());
    for (const char* cipher : {"Twofish", "CAST"}) {
        SCOPED_TRACE(cipher);
        Started flood(Other, RECODE_END_FLOOD, {});
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Outcome changed = setCipher(Member, file, cipher);
        flood.stop();
        EXPECT_EQ(changed.exit, 0) << changed.output;
        expectFiles(Member, file, 'T', files);
    }
}

// A mount just after a change started, at several delays: the mount or the change is refused,
// never both run, and the container keeps every file. A change that ends before the mount takes
// the file is no overlap, so only a change still running after a successful mount is a fault.
TEST_F(ChangeSafety, AMountDuringAChangeIsRefusedOrTheChangeIs) {
    const std::string pristine = folderOf(Member) + "/pristine.qvc";
    const FileSet files = createWithFiles(Member, pristine, 'R', 4, 64);
    ASSERT_FALSE(HasFailure());
    for (int delayMs : {50, 150, 400}) {
        SCOPED_TRACE(delayMs);
        const std::string file = folderOf(Member) + "/raced.qvc";
        fs::copy_file(pristine, file, fs::copy_options::overwrite_existing);
        chown(file.c_str(), Member.uid, Member.uid);
        Started change(Member, QUORLIN_CLI_PATH,
                       {"set-cipher", file, "Twofish", "--yes", "--password-file",
                        passwordOf(Member)});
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
            EXPECT_EQ(quorlinAs(Root, {"unmount", "R"}).exit, 0);
        }
        expectFiles(Member, file, 'R', files);
        fs::remove(file);
    }
}

// A mounted container moved to another name is still mounted for every command that would
// rewrite it; list and unmount say that the old name no longer leads to it.
TEST_F(ChangeSafety, AMovedMountedContainerIsStillMounted) {
    const std::string file = folderOf(Member) + "/e.qvc";
    const std::string moved = folderOf(Member) + "/e2.qvc";
    const FileSet files = createWithFiles(Member, file, 'E', 5);
    ASSERT_FALSE(HasFailure());
    const std::string backup = folderOf(Member) + "/e.hdr";
    ASSERT_EQ(quorlinAs(Member, {"backup-header", file, backup, "--yes"}).exit, 0);
    ASSERT_EQ(mount(Member, file, 'E').exit, 0);
    fs::rename(file, moved);

    const std::string newPassword = folderOf(Member) + "/new-password";
    std::ofstream(newPassword) << "another horse battery\n";
    chown(newPassword.c_str(), Member.uid, Member.uid);
    const std::vector<std::vector<std::string>> rewrites = {
        {"set-cipher", moved, "Twofish", "--yes", "--password-file", passwordOf(Member)},
        {"passwd", moved, "--password-file", passwordOf(Member), "--new-password-file",
         newPassword},
        {"restore-header", moved, backup, "--yes", "--password-file", passwordOf(Member)},
    };
    for (const Account* who : {&Member, &Root}) {
        for (const auto& args : rewrites) {
            SCOPED_TRACE(args[0] + " as " + who->name);
            const std::string before = readAll(moved);
            Outcome refused = quorlinAs(*who, args);
            EXPECT_NE(refused.exit, 0) << refused.output;
            EXPECT_NE(refused.output.find("used"), std::string::npos) << refused.output;
        }
    }
    Outcome listed = quorlinAs(Member, {"list"});
    EXPECT_EQ(listed.exit, 0);
    EXPECT_NE(listed.output.find("no longer names"), std::string::npos) << listed.output;
    for (const auto& [name, content] : files)
        EXPECT_TRUE(readAll(drive('E') + "/" + name) == content) << name;
    EXPECT_EQ(quorlinAs(Member, {"unmount", "E"}).exit, 0);
    expectFiles(Member, moved, 'E', files);
}

// A container replaced by another file while mounted: list and unmount warn that its name now
// leads to another file; a container still at its name gives no warning.
TEST_F(ChangeSafety, AReplacedMountedContainerIsToldAtListAndUnmount) {
    const std::string live = folderOf(Member) + "/live.qvc";
    const std::string other = folderOf(Member) + "/other.qvc";
    createWithFiles(Member, live, 'L', 6);
    fs::copy_file(live, other);
    chown(other.c_str(), Member.uid, Member.uid);
    ASSERT_FALSE(HasFailure());

    ASSERT_EQ(mount(Member, live, 'L').exit, 0);
    Outcome quiet = quorlinAs(Member, {"list"});
    EXPECT_EQ(quiet.output.find("no longer names"), std::string::npos) << quiet.output;
    fs::rename(other, live);
    Outcome listed = quorlinAs(Member, {"list"});
    EXPECT_EQ(listed.exit, 0);
    EXPECT_NE(listed.output.find("'" + live + "' no longer names"), std::string::npos)
        << listed.output;
    Outcome unmounted = quorlinAs(Member, {"unmount", "L"});
    EXPECT_EQ(unmounted.exit, 0);
    EXPECT_NE(unmounted.output.find("no longer names"), std::string::npos) << unmounted.output;

    ASSERT_EQ(mount(Member, live, 'L').exit, 0);
    Outcome plain = quorlinAs(Member, {"unmount", "L"});
    EXPECT_EQ(plain.exit, 0);
    EXPECT_EQ(plain.output.find("no longer names"), std::string::npos) << plain.output;
}

} // namespace
