// DecodeAig8 on arbitrary headers and streams, against the reference reading.
#include "fuzz/decode_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::DecodeOne(data, size, 8, DecodeAig8);
}
