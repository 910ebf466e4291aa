#pragma once
// Declarations of the module's panels in the widget system's patterns: one
// call per widget, its command and its properties, with the module's key
// added to every identity and command key.

#include <cstdint>

#include "modules/common/basic/VQBander/peaker.h"
#include "sdk/name_key.h"
#include "sdk/vq_widger.h"
#include "sdk/vq_widget_kinds.h"

inline constexpr uint32_t kSmallMargins = 0x40000000u;  // the top bit but one
inline constexpr uint32_t kDisabled = VQWF_DISABLED;

class CVQPanelWriter {
public:
    CVQPanelWriter(IVQWidger& widger, CVQPeaker& module)
        : w(widger), object(&module), key(static_cast<uint32_t>(BanderKey())) {}

    int32_t Add(int32_t kind, const void* text = nullptr, const CVQVar* node = nullptr,
                uint32_t flags = 0, int32_t a = 0, int32_t b = 0, const char* image = nullptr,
                const void* tip = nullptr) {
        return w.AddWidget(kind, text, const_cast<CVQVar*>(node), flags, a, b, image, tip);
    }
    void Open() { Add(VQW_KIND_OPEN_GROUP); }
    void Close() { Add(VQW_KIND_CLOSE_GROUP); }
    void Identity(int32_t n) {
        w.SetProperty(VQWP_NEXT_LAYOUT, static_cast<int32_t>(key + static_cast<uint32_t>(n)), 0);
    }
    void Property(int32_t code, double a, double b = 0) { w.SetProperty(code, a, b); }
    void Frame(const char* name) { w.SetProperty(VQWP_RECORD_FRAME, static_cast<int32_t>(GetHash(name)), 0); }
    // A row or column group with its identity, opened.
    void Grid(int32_t identity, uint32_t flags, int32_t a, int32_t b = 0) {
        Identity(identity);
        Add(VQW_KIND_GRID, nullptr, nullptr, flags, a, b);
        Open();
    }
    void Bind(VQCommandProc method, int32_t p1, int32_t p2, const char* command) {
        w.SetCommand(object, method, p1, p2, static_cast<int32_t>(GetHash(command) + key));
    }
    void NoCommand() { w.SetCommand(object, nullptr, 0, 0, static_cast<int32_t>(key)); }

    IVQWidger& w;
    CVQPeaker* object;
    uint32_t key;
};

// Bit 0: the current skin's mode has 0x8000; bit 1: it has 0x10000.
uint32_t PanelModeWord(CVQStatus* ctx);
// The current skin's mode word.
int32_t SkinModeWord(CVQStatus* ctx);
