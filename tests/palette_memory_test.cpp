// The palette search's kept answers: reused while the folders and the chosen
// file show the same stamps, and searched again as soon as one changed, with
// the same file winning as a fresh search would choose.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "convert/convert.h"
#include "tests/support/expected_bmp.h"
#include "tests/support/fixtures.h"

namespace {

Bytes Palette(const std::string& archiveName) {
    Bytes t(1024, 0xCD);
    LoadRidPalette(archiveName.c_str(), t.data());
    return t;
}

// Sets a file's or folder's last write to secondsAgo before now: folders a
// user browses were written long before, and only such stamps are trusted.
void WrittenAgo(const std::string& path, long secondsAgo) {
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= secondsAgo;
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Rewrites a file in place and gives it back its last write to the
// nanosecond: a change no stamp shows.
void RewriteKeepingTime(const TempDir& root, const std::string& relative, const Bytes& bytes) {
    std::string path = root.Path() + "/" + relative;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    root.Write(relative, bytes);
    struct timespec same[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), same, 0), 0);
}

// The test tree root/top/game/data with the archive in data; every folder of
// it (and any RID file named) written secondsAgo.
void Settle(const TempDir& root, long secondsAgo, const std::vector<std::string>& files = {}) {
    for (const char* folder : {"top", "top/game", "top/game/data"}) WrittenAgo(root.Path() + "/" + folder, secondsAgo);
    for (const std::string& f : files) WrittenAgo(root.Path() + "/top/" + f, secondsAgo);
}

// The test tree with one RID file (relative to top) written, everything
// settled long ago; gives the archive's name.
std::string SettledTree(const TempDir& root, const std::string& rid, const Bytes& colours) {
    root.MakeDir("top/game/data");
    root.Write("top/" + rid, colours);
    Settle(root, 1000, {rid});
    return root.Path() + "/top/game/data/cg.nsc";
}

Bytes Expected(const TempDir& root, const std::string& rid) {
    return rid.empty() ? GreyTable() : TableFromRid(ReadWholeFile(root.Path() + "/top/" + rid));
}

struct Change {
    const char* name;
    std::vector<std::pair<std::string, Bytes>> files;
    std::string before;                                  // the winner before the change ("" the ramp)
    std::function<void(const TempDir&)> change;
    std::string after;
};

TEST(RidMemory, AChangeShowsOnTheNextCall) {
    auto remove = [](const char* f) {
        return [f](const TempDir& r) { ASSERT_EQ(std::remove((r.Path() + "/top/" + f).c_str()), 0); };
    };
    const Change cases[] = {
        {"rewritten in place, same size", {{"game/data/a.rid", RidColours(1)}}, "game/data/a.rid",
         [](const TempDir& r) { r.Write("top/game/data/a.rid", RidColours(2)); }, "game/data/a.rid"},
        {"removed: the one above", {{"game/data/a.rid", RidColours(3)}, {"game/b.rid", RidColours(4)}},
         "game/data/a.rid", remove("game/data/a.rid"), "game/b.rid"},
        {"removed: the ramp", {{"pal.rid", RidColours(5)}}, "pal.rid", remove("pal.rid"), ""},
        {"one added nearer than the one found", {{"pal.rid", RidColours(6)}}, "pal.rid",
         [](const TempDir& r) { r.Write("top/game/data/near.rid", RidColours(7)); }, "game/data/near.rid"},
        {"one added where none was", {}, "",
         [](const TempDir& r) { r.Write("top/game/x.rid", RidColours(8)); }, "game/x.rid"},
        {"renamed, so another comes first", {{"game/data/a.rid", RidColours(9)}, {"game/data/b.rid", RidColours(10)}},
         "game/data/a.rid",
         [](const TempDir& r) {
             ASSERT_EQ(std::rename((r.Path() + "/top/game/data/a.rid").c_str(),
                                   (r.Path() + "/top/game/data/c.rid").c_str()), 0);
         },
         "game/data/b.rid"},
        {"made unusable: cut short", {{"game/data/a.rid", RidColours(11)}}, "game/data/a.rid",
         [](const TempDir& r) { r.Write("top/game/data/a.rid", RidColours(11, 767)); }, ""},
        {"another folder in its place", {{"game/pal.rid", RidColours(12)}}, "game/pal.rid",
         [](const TempDir& r) {
             // Same name, size and time as the folder it replaces: only its
             // identity tells them apart.
             std::string game = r.Path() + "/top/game", data = game + "/data";
             struct stat gameWas, dataWas;
             ASSERT_EQ(stat(game.c_str(), &gameWas), 0);
             ASSERT_EQ(stat(data.c_str(), &dataWas), 0);
             ASSERT_EQ(std::rename(data.c_str(), (r.Path() + "/top/old").c_str()), 0);
             r.Write("top/game/data/a.rid", RidColours(13));
             struct timespec gameTimes[2] = {gameWas.st_atim, gameWas.st_mtim};
             struct timespec dataTimes[2] = {dataWas.st_atim, dataWas.st_mtim};
             ASSERT_EQ(utimensat(AT_FDCWD, (data + "/a.rid").c_str(), dataTimes, 0), 0);
             ASSERT_EQ(utimensat(AT_FDCWD, data.c_str(), dataTimes, 0), 0);
             ASSERT_EQ(utimensat(AT_FDCWD, game.c_str(), gameTimes, 0), 0);
         },
         "game/data/a.rid"},
    };
    for (const Change& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        root.MakeDir("top/game/data");
        std::vector<std::string> names;
        for (const auto& f : c.files) root.Write("top/" + f.first, f.second), names.push_back(f.first);
        Settle(root, 1000, names);
        const std::string archive = root.Path() + "/top/game/data/cg.nsc";
        EXPECT_EQ(Palette(archive), Expected(root, c.before));
        EXPECT_EQ(Palette(archive), Expected(root, c.before));   // now from what was kept

        c.change(root);
        // What the change wrote is moved to another settled time, and the
        // rest keeps its stamps exactly: the next calls see the kept answer's
        // check at work, not a stamp too fresh to keep.
        for (const char* f : {"", "/game", "/game/data", "/game/data/a.rid", "/game/data/b.rid", "/game/data/c.rid",
                              "/game/data/near.rid", "/game/b.rid", "/game/x.rid", "/pal.rid"}) {
            std::string path = root.Path() + "/top" + f;
            struct stat st;
            if (stat(path.c_str(), &st) == 0 && st.st_mtim.tv_sec > time(nullptr) - 100) WrittenAgo(path, 500);
        }
        EXPECT_EQ(Palette(archive), Expected(root, c.after));
        EXPECT_EQ(Palette(archive), Expected(root, c.after));
    }
}

TEST(RidMemory, KeptWhileTheStampsAgreeAndOnlyWhenTheyAreSettled) {
    // A rewrite that keeps size and time is not seen once the answer is kept:
    // this is the reuse that spares the folder's reading.
    TempDir root;
    const std::string archive = SettledTree(root, "game/data/a.rid", RidColours(20));
    EXPECT_EQ(Palette(archive), TableFromRid(RidColours(20)));
    RewriteKeepingTime(root, "top/game/data/a.rid", RidColours(21));
    EXPECT_EQ(Palette(archive), TableFromRid(RidColours(20)));

    // A file written a moment ago may be written again within the same tick
    // of the clock: its answer is not kept, so the same rewrite shows.
    TempDir fresh;
    fresh.MakeDir("top/game/data");
    Settle(fresh, 1000);
    fresh.Write("top/game/data/a.rid", RidColours(22));
    Settle(fresh, 1000);
    const std::string freshArchive = fresh.Path() + "/top/game/data/cg.nsc";
    EXPECT_EQ(Palette(freshArchive), TableFromRid(RidColours(22)));
    RewriteKeepingTime(fresh, "top/game/data/a.rid", RidColours(23));
    EXPECT_EQ(Palette(freshArchive), TableFromRid(RidColours(23)));

    // Answers for several folders are kept side by side.
    EXPECT_EQ(Palette(archive), TableFromRid(RidColours(20)));
    EXPECT_EQ(Palette(freshArchive), TableFromRid(RidColours(23)));
}

TEST(RidMemory, TheToolNamesTheKeptFile) {
    TempDir root;
    const std::string archive = SettledTree(root, "game/PAL.RID", RidColours(30));
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call);
        char path[kRidPathBytes] = "poison";
        uint8_t rgb[kRidBytes] = {};
        EXPECT_EQ(FindRidFile(archive.c_str(), path, rgb), RidSearch::Found);
        EXPECT_EQ(std::string(path), root.Path() + "/top/game/data/..\\PAL.RID");
        EXPECT_EQ(Bytes(rgb, rgb + kRidBytes), RidColours(30));
    }
}

}  // namespace
