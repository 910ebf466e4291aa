#pragma once
// Small integer handles for windows, device contexts and GDI objects, so that
// they fit in 32-bit tree nodes and command parameters. A handle names a
// reference-counted object; a stale or foreign handle resolves to nothing.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace kestrola::ui {

enum class HandleKind : uint8_t { Window, DeviceContext, Pen, Brush, Font, Bitmap, ImageList };

class HandleObject {
public:
    explicit HandleObject(HandleKind kind) : kind_(kind) {}
    virtual ~HandleObject() = default;
    HandleKind kind() const { return kind_; }
    uint32_t handle() const { return handle_; }

private:
    friend class HandleTable;
    HandleKind kind_;
    uint32_t handle_ = 0;
};

// Handles are (generation << 20 | slot), never 0, always positive as int32_t.
class HandleTable {
public:
    static HandleTable& instance();

    uint32_t add(std::shared_ptr<HandleObject> object);
    std::shared_ptr<HandleObject> find(uint32_t handle) const;
    template <class T>
    std::shared_ptr<T> get(uint32_t handle, HandleKind kind) const {
        auto object = find(handle);
        if (!object || object->kind() != kind) return nullptr;
        return std::static_pointer_cast<T>(object);
    }
    // Drops the table's reference; holders of the object keep it alive.
    bool remove(uint32_t handle);
    size_t liveCount() const;

private:
    static constexpr uint32_t kSlotBits = 20;
    static constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;
    static constexpr uint32_t kGenerationMask = 0x7FF;

    struct Slot {
        std::shared_ptr<HandleObject> object;
        uint32_t generation = 1;
    };
    bool decode(uint32_t handle, uint32_t& slot) const;

    mutable std::mutex mutex_;
    std::vector<Slot> slots_;
    std::vector<uint32_t> free_;
    size_t live_ = 0;
};

}  // namespace kestrola::ui
