// How many read calls the probes make as tables grow. IsSupported runs the
// probes and nothing else, so its reads are theirs; GetFile from a cached
// archive adds the extraction's own. Reads are counted by the kernel
// (syscr in /proc/self/io), so nothing in the module is instrumented. The
// probes may add no more than one read call per 64 KiB of table over what a
// one-entry archive costs.
#include <cstdio>
#include <string>

#include "host/morvu.h"
#include "tests/support/fixtures.h"

namespace {

Bytes ArchiveOf(bool fgf, uint32_t n) {
    Bytes member = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    if (fgf) {
        FgfBuilder b;
        for (uint32_t i = 0; i < n; ++i) b.Add(member);
        return b.Build();
    }
    NscBuilder b;
    for (uint32_t i = 0; i < n; ++i) b.Add(member);
    return b.Build();
}

}  // namespace

int main() {
    if (ReadCallCount() < 0) {
        std::printf("no /proc/self/io here: read calls cannot be counted\n");
        return 0;
    }
    TempDir dir;
    const int kCalls = 20;
    bool allWithin = true;
    std::printf("%-4s %8s %11s %14s %14s %9s\n", "kind", "entries", "table_KiB", "reads/probe", "reads/GetFile",
                "allowed+");
    for (bool fgf : {true, false}) {
        double baseProbe = 0;
        for (uint32_t n : {1u, 100u, 1000u, 10000u, 100000u}) {
            std::string path = dir.Write(std::string("a") + std::to_string(n) + (fgf ? ".fgf" : ".nsc"),
                                         ArchiveOf(fgf, n));
            long long before = ReadCallCount();
            for (int i = 0; i < kCalls; ++i) IsSupported(path.c_str(), 0);
            double probe = double(ReadCallCount() - before) / kCalls;

            BlockHandle list = nullptr;
            GetArchiveInfo(path.c_str(), 0, 0, &list);   // the fetches below find the cache loaded
            uint32_t position = static_cast<const MemberRecord*>(LockBlock(list))->position;
            UnlockBlock(list);
            FreeBlock(list);
            before = ReadCallCount();
            for (int i = 0; i < kCalls; ++i) {
                BlockHandle block = nullptr;
                GetFile(path.c_str(), int32_t(position), &block, FlagMemoryOutput, nullptr, 0);
                FreeBlock(block);
            }
            double fetch = double(ReadCallCount() - before) / kCalls;

            uint64_t tableBytes = uint64_t(n) * (fgf ? 12 : 4);
            double allowed = double((tableBytes + 65535) / 65536);
            if (n == 1) baseProbe = probe;
            bool within = probe - baseProbe <= allowed;
            allWithin = allWithin && within;
            std::printf("%-4s %8u %11.1f %14.2f %14.2f %9.0f %s\n", fgf ? "fgf" : "nsc", n, tableBytes / 1024.0,
                        probe, fetch, allowed, within ? "" : "  <- more reads than the table needs");
        }
    }
    std::printf("%s\n", allWithin ? "probe reads stay within one call per 64 KiB of table"
                                  : "PROBE READS GROW FASTER THAN THE TABLE");
    return allWithin ? 0 : 1;
}
