// The progress line of long runs, and sizes in words.
#pragma once

#include <cstdint>
#include <string>

// A line on stderr, updated in place, shown only when stderr is a terminal.
class Progress {
public:
    Progress(bool enabled, uint32_t total);
    ~Progress() { Clear(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void Step(uint64_t bytes);
    // Removes the line so that an error or summary can be printed in its place.
    void Clear();

private:
    void Draw();
    bool enabled;
    bool shown = false;
    uint32_t total;
    uint32_t done = 0;
    uint64_t bytesDone = 0;
    uint64_t lastDrawNs = 0;
};

std::string HumanBytes(uint64_t bytes);
