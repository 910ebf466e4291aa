#include "platform/ui/handle_table.h"

namespace kestrola::ui {

// Never destroyed: whatever still holds handles when the process ends through
// exit() (Qt does on a lost display connection) gives them back to a live
// table, whatever the order of the static destructors.
HandleTable& HandleTable::instance() {
    static HandleTable* const table = new HandleTable;
    return *table;
}

uint32_t HandleTable::add(std::shared_ptr<HandleObject> object) {
    if (!object) return 0;
    std::lock_guard lock(mutex_);
    uint32_t slot;
    if (!free_.empty()) {
        slot = free_.back();
        free_.pop_back();
    } else {
        if (slots_.size() >= kSlotMask) return 0;
        // Slot 0 stays unused so that no handle is 0.
        if (slots_.empty()) slots_.emplace_back();
        slot = static_cast<uint32_t>(slots_.size());
        slots_.emplace_back();
    }
    Slot& entry = slots_[slot];
    uint32_t handle = (entry.generation << kSlotBits) | slot;
    object->handle_ = handle;
    entry.object = std::move(object);
    ++live_;
    return handle;
}

bool HandleTable::decode(uint32_t handle, uint32_t& slot) const {
    slot = handle & kSlotMask;
    if (slot == 0 || slot >= slots_.size()) return false;
    const Slot& entry = slots_[slot];
    return entry.object && entry.generation == (handle >> kSlotBits);
}

std::shared_ptr<HandleObject> HandleTable::find(uint32_t handle) const {
    std::lock_guard lock(mutex_);
    uint32_t slot;
    if (!decode(handle, slot)) return nullptr;
    return slots_[slot].object;
}

bool HandleTable::remove(uint32_t handle) {
    std::shared_ptr<HandleObject> released;  // destroyed after the lock is left
    {
        std::lock_guard lock(mutex_);
        uint32_t slot;
        if (!decode(handle, slot)) return false;
        Slot& entry = slots_[slot];
        released = std::move(entry.object);
        entry.object.reset();
        entry.generation = (entry.generation % kGenerationMask) + 1;
        free_.push_back(slot);
        --live_;
    }
    return true;
}

size_t HandleTable::liveCount() const {
    std::lock_guard lock(mutex_);
    return live_;
}

}  // namespace kestrola::ui
