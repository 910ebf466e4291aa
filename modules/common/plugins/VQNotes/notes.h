#pragma once
// VQNotes: notes on graph areas. The notes of an area belong to the area
// ("NotesShow" 0) or to the data shown in it; each is a box with a text,
// background, border and up to six connectors, fixed in pixels or attached
// to data values. Copy, paste, remove, undo and redo act on the owner's
// "Notes" branch; the history keeps copies of that branch under "Temp".

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "sdk/vq_drawer.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_method.h"
#include "sdk/vq_module.h"
#include "sdk/vq_root.h"
#include "sdk/vq_status.h"
#include "sdk/vq_widger.h"

// Note "Mode" bits.
enum NoteMode : int32_t {
    VQN_NO_BACK = 0x01,
    VQN_NO_BORDER = 0x02,
    VQN_NO_TEXT = 0x04,
    VQN_CONNECTORS = 0x08,
    VQN_NO_MARGINS = 0x10,
    VQN_ATTACH_X = 0x20,
    VQN_ATTACH_Y = 0x40,
};

inline constexpr int32_t kNoteDefaultBack = 0x64FFFF;
inline constexpr int32_t kNoteDefaultBorder = 0xFF9B19;
inline constexpr int32_t kNoteDefaultText = 0xFF1E0A;

// The kept layers of the notes painter, one per area and notes owner. A
// painting thread takes its layer out while it paints and puts it back, so
// that two threads never share one.
class CVQNotesLayers {
public:
    CVQNotesLayers() = default;
    ~CVQNotesLayers();
    CVQNotesLayers(const CVQNotesLayers&) = delete;
    CVQNotesLayers& operator=(const CVQNotesLayers&) = delete;
    VQDrawnLayer* Take(uint64_t key);
    void Put(uint64_t key, VQDrawnLayer* layer);

private:
    static constexpr size_t kMostLayers = 32;
    std::mutex m_Lock;
    std::unordered_map<uint64_t, VQDrawnLayer*> m_Layers;
};

class CVQManager {
public:
    enum : int32_t {
        VQI_NOTES_COPY = 0,
        VQI_NOTES_PASTE = 1,
        VQI_NOTES_CLEAR = 2,
        VQI_NOTES_UNDO_REDO = 3,
    };
    // State word: 513 while a note is dragged or a restore runs, 514 after.
    static constexpr int32_t kBusy = 513;
    static constexpr int32_t kIdle = 514;

    CVQModuleState& Module() { return m_Module; }
    int32_t State() const { return m_nState; }
    void SetState(int32_t state) { m_nState = state; }

    // The node holding the notes of the active area (the area or its data).
    CVQVar NotesOwner(CVQStatus* ctx) const;
    int32_t Oper(int32_t what, int32_t arg, CVQStatus* ctx);
    void BackupNotes(const CVQVar& owner, int32_t force, CVQStatus* ctx);
    // Stores the owner's notes as the newest state of its history, before a
    // removal that leaves none.
    void StoreRemovedNotes(const CVQVar& owner, CVQStatus* ctx);
    int32_t BuildNotesPanel(IVQWidger* widgets, CVQStatus* ctx);
    int32_t BuildNotesToolButton(IVQWidger* widgets, CVQStatus* ctx);
    int32_t OnNotesMouse(const CVQVar& data, IVQDrawer& drawer, CVQStatus* ctx);
    int32_t PaintNotes(const CVQVar& data, IVQDrawer& drawer, CVQStatus* ctx);

private:
    CVQVar History(const CVQVar& owner, CVQStatus* ctx) const;
    int64_t Now() const;

    CVQModuleState m_Module;
    CVQNotesLayers m_Layers;
    int32_t m_nState = 0;
    int64_t m_nNextBackup = 0;
    int32_t m_nLastArea = -1;
    int32_t m_nLastTool = -1;
};

CVQManager& NotesManager();

// A note's connectors: at most six, whatever a file holds.
inline constexpr int32_t kMostConnectors = 6;
inline int32_t NoteConnectors(const CVQVar& note) {
    return std::clamp(static_cast<int32_t>(note["Connectors"]), 0, kMostConnectors);
}
// The default height of connector k of q on a box from top to bottom: the q
// spread evenly over its height (the sum taken wide, so no box overflows it).
inline int32_t ConnectorHeight(int32_t top, int32_t bottom, int32_t k, int32_t q) {
    const int64_t span = static_cast<int64_t>(bottom) - top;
    return static_cast<int32_t>(top + span * (k + 1) / std::max(q + 1, 1));
}

// A position `offset` from `base` (a connector end from its box), held to
// the integer range: a note from a file can lie anywhere.
inline int32_t NoteAt(int32_t base, double offset) {
    return VQClampToInt32(base + offset);
}

// The current note of n notes for a stored index (wraps both ways); -1 with none.
inline int32_t CurrentNote(int32_t index, int32_t count) {
    if (count <= 0) return -1;
    int64_t c = (static_cast<int64_t>(index) + static_cast<int64_t>(count) * 1000) % count;
    if (c < 0) c += count;  // an index below -1000 x n still lands in range
    return static_cast<int32_t>(c);
}
