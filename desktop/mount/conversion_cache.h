// The mount's bounded cache of delivered members: what a viewer flipping
// through an archive reads again is not fetched and converted again, and the
// bytes kept never pass the bound.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

using SharedBytes = std::shared_ptr<const std::vector<uint8_t>>;

class ConversionCache {
public:
    // What an entry costs beyond its bytes (its key of a few dozen bytes,
    // list and map nodes, the vector and its shared owner), counted against the bound so that many
    // small or empty members cannot grow the cache past it.
    static constexpr uint64_t kEntryOverheadBytes = 256;

    explicit ConversionCache(uint64_t boundBytes, uint64_t entryOverheadBytes = kEntryOverheadBytes)
        : bound(boundBytes), overhead(entryOverheadBytes) {}
    ConversionCache(const ConversionCache&) = delete;
    ConversionCache& operator=(const ConversionCache&) = delete;

    // Null when the key is not held; a hit becomes the most recently used.
    SharedBytes Find(const std::string& key);
    // Keeps bytes under key, dropping the least recently used entries until
    // the total fits. Bytes larger than the whole bound are not kept: their
    // reader holds them while it reads, and they go when it is done. With a
    // bound of 0 nothing is kept, not even an empty member.
    void Put(const std::string& key, SharedBytes bytes);

    // What the entries count against the bound: their bytes and the
    // overhead of each.
    uint64_t HeldBytes();
    size_t EntryCount();

private:
    struct Entry {
        std::string key;
        SharedBytes bytes;
    };
    void DropOne();

    uint64_t Cost(const Entry& e) const { return e.bytes->size() + overhead; }

    std::mutex lock;
    uint64_t bound;
    uint64_t overhead;
    uint64_t held = 0;
    std::list<Entry> byUse;   // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> byKey;
};
