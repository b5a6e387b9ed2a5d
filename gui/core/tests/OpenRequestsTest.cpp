// Containers handed from a second start to the running copy through the private folder.
#include "app/OpenRequests.h"

#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using QuorlinCore::COpenRequests;
namespace fs = std::filesystem;

namespace {

mode_t modeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

} // namespace

TEST(OpenRequests, PathsArriveWholeInPostingOrderOnceOnly) {
    TestSupport::TempDir temp("quorlin-open");
    const COpenRequests requests(temp.file("state/quorlin/open"));
    // Any character a file name may hold survives, a line break and a quote too.
    const std::vector<std::string> first = {"/home/me/a b.qvc", "/tmp/line\nbreak.qvc"};
    const std::vector<std::string> second = {"/srv/\"quoted\" ÄÖ.qvc"};
    ASSERT_FALSE(requests.post(first).empty());
    ASSERT_FALSE(requests.post(second).empty());
    EXPECT_EQ(modeOf(requests.folder()), 0700u);

    std::vector<std::string> expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(requests.take(), expected);
    EXPECT_TRUE(requests.take().empty());
    EXPECT_TRUE(fs::is_empty(requests.folder()));
}

TEST(OpenRequests, AWithdrawnRequestIsNeverTaken) {
    TestSupport::TempDir temp("quorlin-open");
    const COpenRequests requests(temp.file("open"));
    const std::string stale = requests.post({"/home/me/stale.qvc"});
    ASSERT_FALSE(stale.empty());
    requests.post({"/home/me/wanted.qvc"});
    requests.withdraw(stale);
    EXPECT_EQ(requests.take(), std::vector<std::string>{"/home/me/wanted.qvc"});
}

TEST(OpenRequests, AFolderOthersCanEnterOrAForeignFileIsNotTrusted) {
    TestSupport::TempDir temp("quorlin-open");
    const std::string folder = temp.subdir("open");
    const COpenRequests requests(folder);
    ASSERT_FALSE(requests.post({"/home/me/a.qvc"}).empty());
    // Opened to others, the folder's requests could come from anyone: none is taken.
    ::chmod(folder.c_str(), 0733);
    EXPECT_TRUE(requests.take().empty());
    // A link in place of the folder is refused as well, for posting and taking.
    ::chmod(folder.c_str(), 0700);
    const std::string link = temp.file("link");
    fs::create_directory_symlink(folder, link);
    const COpenRequests linked(link);
    EXPECT_TRUE(linked.post({"/home/me/b.qvc"}).empty());
    EXPECT_TRUE(linked.take().empty());
    // A file that is not a finished request (still being written) is left alone.
    std::ofstream(folder + "/00-1-1.tmp") << "/home/me/half.qvc";
    EXPECT_EQ(requests.take(), std::vector<std::string>{"/home/me/a.qvc"});
}
