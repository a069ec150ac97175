// The processor's clock as this machine runs it, for turning times into
// cycles: a chain of dependent additions, one cycle each, timed; the best of
// five runs. A virtual machine without cycle counters still runs this.
#include <chrono>
#include <cstdint>
#include <cstdio>

int main() {
    const uint64_t adds = 2000000000ull;
    double best = 1e9;
    uint64_t x = 0;
    for (int run = 0; run < 5; ++run) {
        auto start = std::chrono::steady_clock::now();
        for (uint64_t i = 0; i < adds; i += 8) {
#if defined(__x86_64__) || defined(__i386__)
            __asm__ volatile("add $1,%0\n\tadd $1,%0\n\tadd $1,%0\n\tadd $1,%0\n\t"
                             "add $1,%0\n\tadd $1,%0\n\tadd $1,%0\n\tadd $1,%0"
                             : "+r"(x));
#else
            x += 8;
            __asm__ volatile("" : "+r"(x));
#endif
        }
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (s < best) best = s;
    }
    // At least one cycle per addition, so this is a floor on the clock.
    std::printf("clock: %.2f GHz (%llu dependent additions, best of 5 runs)\n", double(adds) / best / 1e9,
                static_cast<unsigned long long>(adds));
    return x == 5 * adds ? 0 : 1;   // every addition was made
}
