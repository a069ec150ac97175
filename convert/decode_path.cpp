// Which processor path the decoders take: asked of CPUID once, the fastest
// of those for this build by default, and any the processor has when
// MORVU_DECODE_PATH names it.
#include <atomic>
#include <cstring>
#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

#include "convert/convert.h"
#include "platform/platform.h"

namespace {

const char* const kPathNames[kDecodePathCount] = {"plain", "ssse3", "avx2", "avx512vbmi"};

#if defined(__i386__) || defined(__x86_64__)
// The register state the system saves on a thread switch (XCR0): vector
// instructions whose registers it does not save must not be used even when
// the processor has them.
uint64_t SavedVectorState() {
    uint32_t lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return uint64_t(hi) << 32 | lo;
}

DecodePath AskProcessor() {
    uint32_t a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return DecodePath::Plain;
    const bool ssse3 = c & (1u << 9);
    const bool osxsave = c & (1u << 27);
    const bool avx = c & (1u << 28);
    if (!ssse3) return DecodePath::Plain;
    if (!osxsave || !avx) return DecodePath::Ssse3;
    uint64_t state = SavedVectorState();
    if ((state & 0x6) != 0x6) return DecodePath::Ssse3;   // SSE and AVX halves
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return DecodePath::Ssse3;
    const bool avx2 = b & (1u << 5);
    const bool avx512f = b & (1u << 16);
    const bool avx512bw = b & (1u << 30);
    const bool avx512vbmi = c & (1u << 1);
    if (!avx2) return DecodePath::Ssse3;
    // Opmasks and both halves of the 512-bit registers.
    if (avx512f && avx512bw && avx512vbmi && (state & 0xE6) == 0xE6) return DecodePath::Avx512Vbmi;
    return DecodePath::Avx2;
}
#else
DecodePath AskProcessor() { return DecodePath::Plain; }
#endif

DecodePath Lower(DecodePath a, DecodePath b) { return uint8_t(a) < uint8_t(b) ? a : b; }

// The fastest path this build has on the processor, which is not always the
// highest: in 32-bit code (MORVU.SPI) there are eight vector registers, and
// the AVX-512 24-bit loop spills where the AVX2 one does not; measured
// through the DLL, process against process, AVX-512 took 1.13-1.45 times the
// AVX2 loop's time on every 24-bit class. 8-bit pictures run one loop from
// SSSE3 up, so the cap costs them nothing. 64-bit builds take the highest.
DecodePath FastestFor(DecodePath best) {
#if defined(__i386__)
    return Lower(best, DecodePath::Avx2);
#else
    return best;
#endif
}

// -1 until the first decode asks. Every thread that races to fill it computes
// the same answer.
std::atomic<int> gSelected{-1};
std::atomic<int> gBest{-1};

}  // namespace

DecodePath BestDecodePath() {
    int best = gBest.load(std::memory_order_relaxed);
    if (best < 0) {
        best = int(AskProcessor());
        gBest.store(best, std::memory_order_relaxed);
    }
    return DecodePath(best);
}

DecodePath SelectedDecodePath() {
    int selected = gSelected.load(std::memory_order_relaxed);
    if (selected >= 0) return DecodePath(selected);
    DecodePath path = FastestFor(BestDecodePath());
    char wanted[32];
    // The tests name each path in turn, the AVX-512 one in MORVU.SPI too.
    if (ReadEnvironment("MORVU_DECODE_PATH", wanted, sizeof wanted)) {
        for (uint32_t i = 0; i < kDecodePathCount; ++i)
            if (std::strcmp(wanted, kPathNames[i]) == 0) path = Lower(BestDecodePath(), DecodePath(i));
    }
    gSelected.store(int(path), std::memory_order_relaxed);
    return path;
}

DecodePath ForceDecodePath(DecodePath wanted) {
    DecodePath path = Lower(wanted, BestDecodePath());
    gSelected.store(int(path), std::memory_order_relaxed);
    return path;
}

const char* DecodePathName(DecodePath path) {
    return uint32_t(path) < kDecodePathCount ? kPathNames[uint32_t(path)] : "unknown";
}
