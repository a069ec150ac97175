// Exits 0 when MORVU_DECODE_PATH has put the decoders on the path named by
// the argument, 77 (skipped) when the processor lacks that path, 1 otherwise:
//   decode_path_check plain|ssse3|avx2|avx512vbmi
#include <cstdio>
#include <cstring>

#include "convert/convert.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    for (uint32_t i = 0; i < kDecodePathCount; ++i) {
        DecodePath path = DecodePath(i);
        if (std::strcmp(argv[1], DecodePathName(path)) != 0) continue;
        if (BestDecodePath() < path) {
            std::printf("this processor has no %s path (best: %s)\n", argv[1], DecodePathName(BestDecodePath()));
            return 77;
        }
        if (SelectedDecodePath() != path) {
            std::printf("MORVU_DECODE_PATH=%s gave the %s path\n", argv[1], DecodePathName(SelectedDecodePath()));
            return 1;
        }
        return 0;
    }
    std::printf("no path is called %s\n", argv[1]);
    return 2;
}
