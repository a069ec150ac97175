// Writes the benchmark's pictures as AIG files for getfile_host, natively
// and under Wine alike: two of each content class and depth at 1920 x 1080
// (the photographs at their own sizes), a RID palette beside them, and
// pictures.txt naming each with its class and depth.
//   write_bench_pictures FOLDER
// With --folders, writes instead the palette search's two folders for
// getfile_host --folders: FOLDER/small holds a 320 x 200 8-bit picture and a
// RID palette, FOLDER/big the same beside 10,000 other files, as a game's
// data folder does. Their times are set a minute back: a user's folders were
// written long before they are looked at.
// With --png-archive, writes FOLDER/pictures.nsc for extract --png on every
// core: 10,000 pictures of 320 x 240, drawn art, scenes, sprites and
// screenshots of both depths in turn, and a RID palette beside it.
#include <chrono>
#include <filesystem>
#include <fstream>

#include "bench/bench_support.h"
#include "bench/picture_classes.h"

using namespace bench;

namespace {

void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) Fail("writing " + path);
}

int WriteFolderPair(const std::string& folder) {
    Bytes picture = EncodeForBench(PictureOf(8, 320, 200, ArtPicture(320, 200, 1, 7)));
    for (const char* which : {"small", "big"}) {
        std::string at = folder + "/" + which;
        std::filesystem::create_directories(at);
        WriteBytes(at + "/colours.rid", Bytes(768, 0x80));
        WriteBytes(at + "/pic.aig", picture);
        std::ofstream(at + "/pictures.txt", std::ios::trunc) << "pic.aig art 8\n";
        if (std::string(which) == "big")
            for (int i = 0; i < 10000; ++i) {
                char name[32];
                std::snprintf(name, sizeof name, "/file%05d.dat", i);
                WriteBytes(at + name, Bytes(16, uint8_t(i)));
            }
        auto past = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1);
        for (const char* name : {"colours.rid", "pic.aig", "pictures.txt", ""})
            std::filesystem::last_write_time(at + "/" + name, past);
    }
    return 0;
}

int WritePictureArchive(const std::string& folder) {
    std::filesystem::create_directories(folder);
    std::vector<Bytes> kinds;
    for (uint32_t depth : {8u, 24u})
        for (PictureClass cls : {PictureClass::Art, PictureClass::Scene, PictureClass::Sprites, PictureClass::Screenshot})
            for (const BenchPicture& p : ClassPictures(cls, depth, 1, 320, 240))
                kinds.push_back(EncodeForBench(PictureOf(depth, p.width, p.height, p.pixels)));
    std::vector<PackSource> sources;
    for (uint32_t i = 0; i < 10000; ++i) {
        const Bytes& b = kinds[i % kinds.size()];
        sources.push_back(PackSource{"picture " + std::to_string(i), b.data(), b.size()});
    }
    std::string error;
    if (!PackArchive(PackFormat::Nsc, folder + "/pictures.nsc", sources, &error)) Fail("pictures.nsc: " + error);
    WriteBytes(folder + "/colours.rid", Bytes(768, 0x80));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--folders") return WriteFolderPair(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--png-archive") return WritePictureArchive(argv[2]);
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_bench_pictures [--folders | --png-archive] FOLDER\n");
        return 2;
    }
    std::string folder = argv[1];
    std::filesystem::create_directories(folder);
    std::ofstream list(folder + "/pictures.txt", std::ios::trunc);
    auto write = [&](const std::string& name, const Bytes& bytes) {
        std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) Fail("writing " + name);
    };
    write("colours.rid", Bytes(768, 0x80));
    for (uint32_t depth : {8u, 24u})
        for (PictureClass cls : kPictureClasses)
            for (const BenchPicture& p : ClassPictures(cls, depth, 2, 1920, 1080)) {
                std::string name = p.name + "-" + std::to_string(depth) + ".aig";
                write(name, EncodeForBench(PictureOf(depth, p.width, p.height, p.pixels)));
                list << name << ' ' << ClassName(cls) << ' ' << depth << '\n';
            }
    if (!list) Fail("writing pictures.txt");
    return 0;
}
