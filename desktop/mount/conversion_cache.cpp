/*
 * Keeps a list of entries in order of use and a map from key to list node in step under one mutex,
 * with their summed cost in held.
 */
#include "desktop/mount/conversion_cache.h"

SharedBytes ConversionCache::Find(const std::string& key) {
    std::lock_guard<std::mutex> guard(lock);
    auto it = byKey.find(key);
    if (it == byKey.end()) return nullptr;
    // Splicing relinks the node without copying it, so the iterator in byKey stays valid.
    byUse.splice(byUse.begin(), byUse, it->second);
    return it->second->bytes;
}

void ConversionCache::Put(const std::string& key, SharedBytes bytes) {
    if (!bytes) return;
    std::lock_guard<std::mutex> guard(lock);
    auto it = byKey.find(key);
    if (it != byKey.end()) {
        held -= Cost(*it->second);
        byUse.erase(it->second);
        byKey.erase(it);
    }
    Entry entry{key, std::move(bytes)};
    uint64_t cost = Cost(entry);
    // With the default overhead of 256 and a bound of 1000, 745 bytes cost 1001 and are not kept;
    // an older entry under the key is already gone.
    if (cost > bound) return;
    while (!byUse.empty() && held + cost > bound) DropOne();
    byUse.push_front(std::move(entry));
    byKey[key] = byUse.begin();
    held += cost;
}

// The caller holds lock and has checked that byUse is not empty.
void ConversionCache::DropOne() {
    Entry& last = byUse.back();
    held -= Cost(last);
    // Must precede pop_back, which destroys the node holding last.key.
    byKey.erase(last.key);
    byUse.pop_back();
}

uint64_t ConversionCache::HeldBytes() {
    std::lock_guard<std::mutex> guard(lock);
    return held;
}

size_t ConversionCache::EntryCount() {
    std::lock_guard<std::mutex> guard(lock);
    return byUse.size();
}
