// Private to catalogue/: reads a table front to back through one file handle in
// large chunks, so a table of n entries costs one read call per 64 KiB instead
// of one per entry. What it hands out is exactly what the file delivered.
#pragma once

#include <cstring>

#include "platform/platform.h"

class TableReader {
public:
    // The file's position must be where the table starts. A reader that
    // shares its handle with other reads gives the table's offset instead and
    // seeks back there before each chunk.
    explicit TableReader(File& f) : TableReader(f, 0, false) {}
    TableReader(File& f, uint32_t tableOffset) : TableReader(f, tableOffset, true) {}
    TableReader(File& f, uint32_t tableOffset, bool seekFirst)
        : file(f), nextOffset(tableOffset), reposition(seekFirst) {
        heap = static_cast<uint8_t*>(AllocFixed(kChunkBytes));
        buffer = heap ? heap : fallback;
        capacity = heap ? kChunkBytes : sizeof(fallback);
    }
    ~TableReader() { FreeFixed(heap); }
    TableReader(const TableReader&) = delete;
    TableReader& operator=(const TableReader&) = delete;

    // The next n bytes (n <= 256), or null when the file ends first. aheadBytes
    // says how much of the table probably follows, so the read asks for no
    // more than that, beyond the end of the file reads just stop short.
    const uint8_t* Next(uint32_t n, uint64_t aheadBytes) {
        if (filled - pos < n) {
            if (!Refill(n, aheadBytes)) return nullptr;
        }
        const uint8_t* p = buffer + pos;
        pos += n;
        return p;
    }

    // As Next, for a run of items of n bytes each: the first of at least one
    // and at most maxItems whole items already read, and in outItems how
    // many. A loop over a run keeps its state in registers, where one call
    // per item would keep it on the stack (i686 has few).
    const uint8_t* NextRun(uint32_t n, uint32_t maxItems, uint64_t aheadBytes, uint32_t* outItems) {
        if (filled - pos < n) {
            if (!Refill(n, aheadBytes)) return nullptr;
        }
        uint32_t items = (filled - pos) / n;
        if (items > maxItems) items = maxItems;
        const uint8_t* p = buffer + pos;
        pos += items * n;
        *outItems = items;
        return p;
    }

private:
    bool Refill(uint32_t n, uint64_t aheadBytes) {
        uint32_t left = filled - pos;
        std::memmove(buffer, buffer + pos, left);
        pos = 0;
        filled = left;
        if (atEnd) return false;
        uint64_t want = aheadBytes > n ? aheadBytes : n;
        uint32_t room = capacity - filled;
        uint32_t ask = want - left < room ? uint32_t(want - left) : room;
        if (reposition && (nextOffset > 0xFFFFFFFFu || !file.Seek(uint32_t(nextOffset)))) {
            atEnd = true;
            return false;
        }
        uint32_t got = file.Read(buffer + filled, ask);
        nextOffset += got;
        if (got < ask) atEnd = true;   // a short read means the end: never ask again
        filled += got;
        return filled >= n;
    }

    static constexpr uint32_t kChunkBytes = 64 * 1024;
    File& file;
    uint64_t nextOffset;
    bool reposition;
    uint8_t* heap = nullptr;
    uint8_t fallback[512];   // when even 64 KiB cannot be had, go on in small steps
    uint8_t* buffer;
    uint32_t capacity;
    uint32_t filled = 0;
    uint32_t pos = 0;
    bool atEnd = false;
};
