// The hand-over rule for movable blocks, the same on every platform.
#include "platform/platform.h"

bool MovableBlock::Allocate(uint32_t byteCount) {
    // A block still held from an earlier call is released first, so its handle is not lost.
    Free();
    handle = AllocMovable(byteCount);
    if (!handle) return false;
    data = static_cast<uint8_t*>(LockBlock(handle));
    if (!data) {
        FreeBlock(handle);
        handle = nullptr;
        return false;
    }
    bytes = byteCount;
    return true;
}

void MovableBlock::UnlockFully() {
    // The count is taken once, then one unlock is made for each lock.
    for (uint32_t n = BlockLockCount(handle); n > 0; --n) UnlockBlock(handle);
    data = nullptr;
}

void MovableBlock::HandOver(bool ok, BlockHandle* out) {
    if (!handle) return;
    UnlockFully();
    // On success the caller owns the handle, and clearing it here keeps Free from releasing it.
    // Otherwise the block is freed and *out stays untouched.
    if (ok && out) {
        *out = handle;
        handle = nullptr;
        bytes = 0;
        return;
    }
    Free();
}

void MovableBlock::Free() {
    if (!handle) return;
    UnlockFully();
    FreeBlock(handle);
    handle = nullptr;
    bytes = 0;
}
