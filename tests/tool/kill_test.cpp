// Runs killed with SIGKILL, which no handler sees: whatever moment the kill
// comes, the output is the old file or the new one, whole, and the next run
// that writes into the folder leaves nothing of the killed one behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "tests/support/expected_bmp.h"
#include "tests/tool/runner.h"
#include "tests/tool/tool_fixture.h"
#include "writer/writer.h"

extern char** environ;

namespace {

std::string WriteBmp24(const TempDir& dir, const std::string& name, uint32_t w, uint32_t h, uint8_t seed) {
    Bytes rows;
    for (uint32_t i = 0; i < w * h * 3; ++i) rows.push_back(uint8_t(i * 7 + seed));
    return dir.Write(name, ExpectedBmp(w, h, 24, rows, {}));
}

std::set<std::string> HiddenNames(const std::string& folder) {
    std::set<std::string> hidden;
    for (const std::string& n : FolderNames(folder))
        if (n.rfind(".morvu-", 0) == 0) hidden.insert(n);
    return hidden;
}

// MORVU_KILL_AT_RENAME and the preloaded library for one run: the run kills
// itself where a hidden file holds the whole new output.
struct KillAtRename {
    KillAtRename() {
        setenv("LD_PRELOAD", MORVU_KILL_SHIM, 1);
        setenv("MORVU_KILL_AT_RENAME", "1", 1);
        // The sanitizer trees' runtime would refuse a library preloaded
        // before it.
        const char* asan = getenv("ASAN_OPTIONS");
        savedAsan = asan ? asan : "";
        hadAsan = asan != nullptr;
        setenv("ASAN_OPTIONS", (savedAsan + (hadAsan ? ":" : "") + "verify_asan_link_order=0").c_str(), 1);
    }
    ~KillAtRename() {
        unsetenv("LD_PRELOAD");
        unsetenv("MORVU_KILL_AT_RENAME");
        if (hadAsan) setenv("ASAN_OPTIONS", savedAsan.c_str(), 1);
        else unsetenv("ASAN_OPTIONS");
    }
    std::string savedAsan;
    bool hadAsan = false;
};

// Each command that replaces a file killed as the whole new file waits under
// its hidden name: the kill did leave it there, and the next run of the
// command removes it and does its work.
TEST(KilledRun, TheNextRunRemovesWhatAKilledOneLeft) {
    SKIP_FOR_WINDOWS_TOOL("a preloaded library kills the run at its rename");
    ToolArchives a;
    std::string picture = WriteBmp24(a.dir, "new.bmp", 5, 1, 1);   // for the 24-bit 5 x 1 member
    std::string member = Hex8(a.nsc.OffsetOf(1)) + ".BMP";
    std::string packed = a.dir.Path() + "/packed.nsc";
    std::string out = a.dir.Path() + "/out";
    ASSERT_EQ(RunMorvu({"pack", "--nsc", packed, picture}).exitCode, 0);
    ASSERT_EQ(RunMorvu({"extract", "-q", a.nscPath, "-o", out}).exitCode, 0);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string folder;   // where the hidden file was
    };
    const Case cases[] = {
        {"replace --in-place", {"replace", a.nscPath, member, picture, "--in-place"}, a.dir.Path()},
        {"pack --force", {"pack", "--nsc", packed, picture, a.fgfPath, "--force"}, a.dir.Path()},
        {"extract --force", {"extract", "-q", a.nscPath, "-o", out, "--force"}, out},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::set<std::string> before = FolderNames(c.folder);
        RunResult killed;
        {
            KillAtRename kill;
            killed = RunMorvu(c.args);
        }
        ASSERT_EQ(killed.exitCode, 128 + SIGKILL) << killed.err;
        ASSERT_EQ(HiddenNames(c.folder).size(), 1u) << "the kill left no hidden file to test with";
        RunResult again = RunMorvu(c.args);
        ASSERT_EQ(again.exitCode, 0) << again.err;
        EXPECT_EQ(FolderNames(c.folder), before);
    }
}

// A replace in place killed at moments spread over its run, again and again:
// the archive is always one of its whole versions, and after one more run
// nothing else is in the folder. The member is large so that a run takes long
// enough for kills to land inside it; where they land does not decide the
// outcome, the preloaded test above makes sure of the worst moment.
TEST(KilledRun, AReplaceKilledAtAnyMomentLeavesOneWholeArchive) {
    SKIP_FOR_WINDOWS_TOOL("SIGKILL at chosen moments");
    TempDir dir;
    NscBuilder nsc;
    nsc.Add(AigPicture(2, 1, 0xE8, Bytes(6, 1))).Add(Bytes(24u << 20, 0x5A));
    std::string archive = dir.Write("big.nsc", nsc.Build());
    std::string member = Hex8(nsc.OffsetOf(0)) + ".BMP";
    std::string first = WriteBmp24(dir, "one.bmp", 2, 1, 3), second = WriteBmp24(dir, "two.bmp", 2, 1, 9);
    std::set<Bytes> versions = {ReadWholeFile(archive)};
    for (const std::string& p : {first, second}) {
        std::string copy = dir.Path() + "/version.nsc";
        ASSERT_EQ(RunMorvu({"replace", archive, member, p, "-o", copy, "--force"}).exitCode, 0);
        versions.insert(ReadWholeFile(copy));
        ASSERT_EQ(::unlink(copy.c_str()), 0);
    }
    ASSERT_EQ(versions.size(), 3u);
    std::set<std::string> names = FolderNames(dir.Path());

    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(RunMorvu({"replace", archive, member, first, "--in-place"}).exitCode, 0);
    long runMicros = long(std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::steady_clock::now() - start).count());

    const int kKills = 40;
    int killedBeforeTheEnd = 0;
    for (int i = 0; i < kKills; ++i) {
        SCOPED_TRACE("kill " + std::to_string(i));
        std::string picture = i % 2 ? first : second;
        std::vector<std::string> args = {MorvuBinary(), "replace", archive, member, picture, "--in-place"};
        std::vector<char*> argv;
        for (std::string& s : args) argv.push_back(&s[0]);
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        long delay = runMicros * i / kKills;
        struct timespec pause = {delay / 1000000, (delay % 1000000) * 1000};
        nanosleep(&pause, nullptr);
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (WIFSIGNALED(status)) ++killedBeforeTheEnd;
        ASSERT_EQ(versions.count(ReadWholeFile(archive)), 1u) << "not one whole version of the archive";
    }
    EXPECT_GT(killedBeforeTheEnd, 0) << "no run was killed before it ended";
    ASSERT_EQ(RunMorvu({"replace", archive, member, first, "--in-place"}).exitCode, 0);
    EXPECT_EQ(FolderNames(dir.Path()), names);
}

}  // namespace
