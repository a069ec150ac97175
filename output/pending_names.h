// Private to output/: the table of temporary names still being written, which
// the clean-up on a signal (POSIX) or on Ctrl-C (Win32) removes. The handler
// may only read plain memory and lock-free atomics, so the table is fixed in
// size and each slot says by one atomic whether its name is complete. A name
// is armed before its file is created, so the clean-up finds it at any moment
// (removing a name not yet made is harmless). One slot per file being
// written at the same time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>

template <typename Char, size_t kMaxPath>
class PendingNames {
public:
    // The slot now holding path, or -1 with the reason in error.
    int Arm(const std::basic_string<Char>& path, std::string* error) {
        if (path.size() >= kMaxPath) {
            *error = "folder name too long";
            return -1;
        }
        for (int i = 0; i < kSlots; ++i) {
            int expected = kSlotFree;
            if (!slots[i].state.compare_exchange_strong(expected, kSlotFilling)) continue;
            std::memcpy(slots[i].path, path.c_str(), (path.size() + 1) * sizeof(Char));
            slots[i].state.store(kSlotArmed);
            return i;
        }
        *error = "too many files being written at once";
        return -1;
    }

    void Disarm(int* slot) {
        if (*slot >= 0) slots[*slot].state.store(kSlotFree);
        *slot = -1;
    }

    // Calls remove(path) for every armed name; safe in a signal handler when
    // remove is.
    template <typename Remove>
    void RemoveArmed(Remove remove) {
        for (Slot& slot : slots)
            if (slot.state.load() == kSlotArmed) remove(slot.path);
    }

private:
    static constexpr int kSlots = 64;
    enum SlotState : int { kSlotFree, kSlotFilling, kSlotArmed };
    struct Slot {
        std::atomic<int> state{kSlotFree};
        Char path[kMaxPath];
    };
    Slot slots[kSlots];
};
