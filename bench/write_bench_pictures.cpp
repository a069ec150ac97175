// Writes the benchmark's pictures as AIG files for getfile_host, natively
// and under Wine alike: two of each content class and depth at 1920 x 1080
// (the photographs at their own sizes), a RID palette beside them, and
// pictures.txt naming each with its class and depth.
//   write_bench_pictures FOLDER
#include <filesystem>
#include <fstream>

#include "bench/bench_support.h"
#include "bench/picture_classes.h"

using namespace bench;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_bench_pictures FOLDER\n");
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
