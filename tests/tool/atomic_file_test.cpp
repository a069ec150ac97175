// The one atomic output file of the tool and the writers: keep and replace
// modes, nothing left behind on failure, and the signal clean-up of every
// temporary file still being written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "output/atomic_file_testing.h"
#include "output/atomic_file.h"
#include "tests/support/fixtures.h"
#include "tests/tool/runner.h"

namespace {

TEST(AtomicFile, KeepsOrReplacesAnExistingFile) {
    TempDir dir;
    const Bytes mine = {'m', 'i', 'n', 'e'}, theirs = {1, 2, 3};
    std::string path = dir.Write("f", mine);
    std::string error;
    for (OnExisting mode : {OnExisting::Keep, OnExisting::Replace}) {
        SCOPED_TRACE(mode == OnExisting::Keep ? "keep" : "replace");
        std::string fresh = dir.Path() + (mode == OnExisting::Keep ? "/new-keep" : "/new-replace");
        ASSERT_TRUE(WriteFileAtomically(fresh, theirs.data(), theirs.size(), mode, &error)) << error;
        EXPECT_EQ(ReadWholeFile(fresh), theirs);
    }
    EXPECT_FALSE(WriteFileAtomically(path, theirs.data(), theirs.size(), OnExisting::Keep, &error));
    EXPECT_EQ(error, kAlreadyExists);
    EXPECT_EQ(ReadWholeFile(path), mine);
    ASSERT_TRUE(WriteFileAtomically(path, theirs.data(), theirs.size(), OnExisting::Replace, &error)) << error;
    EXPECT_EQ(ReadWholeFile(path), theirs);
    EXPECT_EQ(FolderNames(dir.Path()), (std::set<std::string>{"f", "new-keep", "new-replace"}));
}

// A replaced file keeps its permission bits, and a symbolic link (here one
// relative link leading to another in a different folder) stays: the file
// the links lead to is replaced, its temporary file made beside it.
TEST(AtomicFile, ReplaceKeepsTheModeAndTheLinks) {
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "unnamed where possible");
        UseNamedTemporaryFiles(named);
        TempDir dir;
        std::string real = dir.Write("data/real", {'o', 'l', 'd'});
        ASSERT_EQ(::chmod(real.c_str(), 0751), 0);
        std::string link = dir.Path() + "/top/link";
        dir.MakeDir("top/sub");
        ASSERT_EQ(::symlink("sub/hop", link.c_str()), 0);
        ASSERT_EQ(::symlink("../../data/real", (dir.Path() + "/top/sub/hop").c_str()), 0);
        // A link to a file not yet there: the file is made where it points.
        std::string dangling = dir.Path() + "/top/dangling";
        ASSERT_EQ(::symlink("../data/new", dangling.c_str()), 0);
        const Bytes bytes = {1, 2, 3, 4};
        std::string error;
        EXPECT_TRUE(WriteFileAtomically(link, bytes.data(), bytes.size(), OnExisting::Replace, &error)) << error;
        EXPECT_TRUE(WriteFileAtomically(dangling, bytes.data(), bytes.size(), OnExisting::Replace, &error)) << error;
        UseNamedTemporaryFiles(false);

        EXPECT_EQ(ReadWholeFile(real), bytes);
        EXPECT_EQ(ReadWholeFile(dir.Path() + "/data/new"), bytes);
        struct stat st;
        ASSERT_EQ(::stat(real.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0751u);
        for (const std::string& l : {link, dangling}) {
            ASSERT_EQ(::lstat(l.c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << l;
        }
        EXPECT_EQ(FolderNames(dir.Path() + "/data"), (std::set<std::string>{"new", "real"}));
        EXPECT_EQ(FolderNames(dir.Path() + "/top"), (std::set<std::string>{"dangling", "link", "sub"}));
        // Keep never writes through a link: it is a file that is there.
        EXPECT_FALSE(WriteFileAtomically(link, bytes.data(), 1, OnExisting::Keep, &error));
        EXPECT_EQ(error, kAlreadyExists);
    }
}

// A file that appears under the name while ours is written is kept too; ours
// goes, and so does one never committed.
TEST(AtomicFile, NothingIsLeftOfAFileThatIsNotPutInPlace) {
    TempDir dir;
    std::string path = dir.Path() + "/f";
    const Bytes bytes = {5, 6, 7, 8};
    std::string error;
    {
        AtomicFile file;
        ASSERT_TRUE(file.Open(path, OnExisting::Keep, &error)) << error;
        ASSERT_TRUE(file.Write(bytes.data(), bytes.size(), &error)) << error;
        uint8_t back[2] = {};
        ASSERT_TRUE(file.ReadBack(1, back, 2, &error)) << error;
        EXPECT_EQ(back[0], 6);
        EXPECT_EQ(back[1], 7);
        dir.Write("f", {'x'});
        EXPECT_FALSE(file.Commit(&error));
        EXPECT_EQ(error, kAlreadyExists);
    }
    EXPECT_EQ(ReadWholeFile(path), (Bytes{'x'}));
    // Unnamed where the system allows, named otherwise: neither leaves anything.
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "unnamed where possible");
        UseNamedTemporaryFiles(named);
        {
            AtomicFile file;
            ASSERT_TRUE(file.Open(dir.Path() + "/g", OnExisting::Replace, &error)) << error;
            ASSERT_TRUE(file.Write(bytes.data(), bytes.size(), &error)) << error;
            if (named) EXPECT_EQ(FolderNames(dir.Path()).size(), 2u);   // f and the temporary file
        }
        UseNamedTemporaryFiles(false);
        EXPECT_EQ(FolderNames(dir.Path()), std::set<std::string>{"f"});
    }
}

// Two files being written when the signal comes: both temporary files go, and
// the process still ends by that signal.
TEST(AtomicFile, ASignalRemovesEveryPendingTemporaryFile) {
    TempDir dir;
    for (int signalNumber : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signalNumber);
        std::string folder = dir.MakeDir("s" + std::to_string(signalNumber));
        pid_t pid = fork();
        if (pid == 0) {
            RemoveTemporaryFilesOnSignal();
            UseNamedTemporaryFiles(true);   // the way that leaves names to remove
            AtomicFile a, b;
            std::string error;
            const uint8_t byte = 1;
            if (!a.Open(folder + "/a", OnExisting::Replace, &error) || !a.Write(&byte, 1, &error) ||
                !b.Open(folder + "/b", OnExisting::Replace, &error) || !b.Write(&byte, 1, &error))
                _exit(3);
            if (FolderNames(folder).size() != 2) _exit(4);   // both temporary files exist
            raise(signalNumber);
            _exit(5);
        }
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        EXPECT_EQ(WTERMSIG(status), signalNumber);
        EXPECT_EQ(FolderNames(folder), std::set<std::string>());
    }
}

// Hidden files left in a folder are removed by the first file written there
// when their writer is gone, and only then: a lock on the file says its
// writer is alive (in whatever process namespace), and a process by the id
// in the name still running here keeps it for a day.
TEST(AtomicFile, TheFirstWriteInAFolderRemovesHiddenFilesOfGoneWriters) {
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    pid_t running = fork();
    if (running == 0) {
        pause();
        _exit(0);
    }
    ASSERT_GT(running, 0);
    const std::string deadName = ".morvu-" + std::to_string(gone) + "-";
    const std::string liveName = ".morvu-" + std::to_string(running) + "-";
    struct Case {
        std::string name;
        bool locked, old, removed;
    };
    const Case cases[] = {
        {deadName + "1", false, false, true},
        {deadName + "2", true, false, false},
        {liveName + "3", false, false, false},
        {liveName + "4", false, true, true},
        {".morvu-notes", false, true, false},
        {".morvu-" + std::to_string(gone) + "-x", false, true, false},
    };
    TempDir dir;
    std::vector<int> locks;
    for (const Case& c : cases) {
        std::string path = dir.Write(c.name, {1, 2, 3});
        if (c.old) {
            struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 2 * 24 * 3600, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        }
        if (c.locked) {
            int fd = ::open(path.c_str(), O_RDONLY);
            ASSERT_EQ(::flock(fd, LOCK_EX), 0);
            locks.push_back(fd);
        }
    }
    const Bytes bytes = {9};
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(dir.Path() + "/out", bytes.data(), bytes.size(), OnExisting::Keep, &error))
        << error;
    std::set<std::string> left = FolderNames(dir.Path());
    for (const Case& c : cases) EXPECT_EQ(left.count(c.name), c.removed ? 0u : 1u) << c.name;
    for (int fd : locks) ::close(fd);
    kill(running, SIGKILL);
    waitpid(running, nullptr, 0);
}

}  // namespace
