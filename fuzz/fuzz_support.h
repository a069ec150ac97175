// Helpers shared by the fuzz targets: a scratch folder per process, exact-size
// copies of the input (so a sanitizer sees one byte past the end), and a check
// that stops the run with a message.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fuzz {

// Larger outputs are skipped: one input must not ask for more than a few
// megabytes, or the fuzzer spends its time filling memory.
constexpr uint64_t kMaxOutputBytes = 4u << 20;

inline void Require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

// A folder of this process under the temporary folder, removed at exit.
inline const std::string& ScratchDir(const char* target) {
    static std::string dir;
    if (dir.empty()) {
        const char* base = std::getenv("TMPDIR");
        dir = std::string(base && *base ? base : "/tmp") + "/morvu-fuzz-" + target + "-" +
              std::to_string(getpid());
        std::filesystem::create_directories(dir);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        });
    }
    return dir;
}

inline void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

}  // namespace fuzz
