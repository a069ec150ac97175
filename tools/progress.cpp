/*
 * Counts finished members and their bytes, and shows both on one stderr line redrawn in place.
 * Step keeps counting when drawing is off; otherwise the time of the last draw decides whether it
 * draws again. After Clear the next Step draws at once.
 */
#include "tools/progress.h"

#include <time.h>

#include <cstdio>

namespace {

uint64_t NowNs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

// Redrawn at most this often: a terminal is slow next to thousands of small members.
constexpr uint64_t kRedrawNs = 100 * 1000 * 1000;

}  // namespace

Progress::Progress(bool on, uint32_t totalCount) : enabled(on), total(totalCount) {}

void Progress::Step(uint64_t bytes) {
    ++done;
    bytesDone += bytes;
    if (!enabled) return;
    uint64_t now = NowNs();
    // The first and last steps skip the wait: 40 ms after a draw, step 7 of 9 is not drawn but
    // step 9 is.
    if (done != total && shown && now - lastDrawNs < kRedrawNs) return;
    lastDrawNs = now;
    Draw();
}

void Progress::Draw() {
    // The erase code wipes what a longer line left, as when "1023 bytes" becomes "1.0 KiB".
    std::fprintf(stderr, "\r%u/%u members, %s\033[K", done, total, HumanBytes(bytesDone).c_str());
    std::fflush(stderr);
    shown = true;
}

void Progress::Clear() {
    if (!shown) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown = false;
}

std::string HumanBytes(uint64_t bytes) {
    char text[32];
    if (bytes < 1024)
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    else if (bytes < 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f KiB", double(bytes) / 1024);
    else if (bytes < uint64_t(1024) * 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f MiB", double(bytes) / (1024 * 1024));
    else
        std::snprintf(text, sizeof text, "%.2f GiB", double(bytes) / (1024.0 * 1024 * 1024));
    return text;
}
