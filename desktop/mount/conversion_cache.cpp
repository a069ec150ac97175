/*
 * A list in order of use owns the entries and a map finds them by key; both change together with
 * the byte total, under one lock.
 */
#include "desktop/mount/conversion_cache.h"

SharedBytes ConversionCache::Find(const std::string& key) {
    std::lock_guard<std::mutex> guard(lock);
    auto it = byKey.find(key);
    if (it == byKey.end()) return nullptr;
    // Moves the node itself, so the iterator kept in byKey stays valid.
    byUse.splice(byUse.begin(), byUse, it->second);
    return it->second->bytes;
}

void ConversionCache::Put(const std::string& key, SharedBytes bytes) {
    if (!bytes) return;
    std::lock_guard<std::mutex> guard(lock);
    auto it = byKey.find(key);
    if (it != byKey.end()) {
        held -= it->second->bytes->size();
        byUse.erase(it->second);
        byKey.erase(it);
    }
    uint64_t size = bytes->size();
    // Any older entry under this key is already gone, so an oversized replacement leaves the key
    // absent.
    if (size > bound) return;
    while (!byUse.empty() && held + size > bound) DropOne();
    byUse.push_front(Entry{key, std::move(bytes)});
    byKey[key] = byUse.begin();
    held += size;
}

// Put calls this with the lock held and byUse not empty; last.key lives in the node, so the map
// entry goes first.
void ConversionCache::DropOne() {
    Entry& last = byUse.back();
    held -= last.bytes->size();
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
