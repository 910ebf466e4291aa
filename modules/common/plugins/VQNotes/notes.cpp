// The note model: the notes owner, the current note, copy, paste, remove and
// the undo history.

#include "notes.h"

#include "sdk/vq_clock.h"

CVQManager& NotesManager() {
    static CVQManager manager;
    return manager;
}

CVQVar CVQManager::NotesOwner(CVQStatus* ctx) const {
    const CVQVar data = *ctx->m_pCurrVars;
    const int32_t area = data["ActArea"].Get(-1);
    const CVQVar areaNode = data["Areas"][area];
    if (static_cast<int32_t>(areaNode["NotesShow"]) == 0) return areaNode;
    const int32_t id = ctx->m_nCurrData ? ctx->m_nCurrData : data["ActData"].Get(-1);
    return data["Datas"][id];
}

CVQVar CVQManager::History(const CVQVar& owner, CVQStatus* ctx) const {
    return m_Module.Locals(ctx)["Temp"]["Backup"][owner.GetID()];
}

int64_t CVQManager::Now() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               VQProcessClock(m_Module.Root()).now().time_since_epoch())
        .count();
}

namespace {

// The tree makes an empty node of a copy whose source is missing; the
// clipboard must then hold nothing, or a paste adds a blank note.
void CopyOrClear(const CVQVar& target, const CVQVar& source) {
    if (source.Exists())
        target.CopyFrom(source);
    else
        target.Remove(1);
}

}  // namespace

int32_t CVQManager::Oper(int32_t what, int32_t arg, CVQStatus* ctx) {
    if (!ctx || !ctx->m_pCurrVars || !ctx->m_pParamVars || !m_Module.Started()) return 0;
    const CVQVar owner = NotesOwner(ctx);
    const CVQVar notes = owner["Notes"];
    const CVQVar current = notes[static_cast<int32_t>(owner["NotesIndex"])];
    const CVQVar locals = m_Module.Locals(ctx);
    const bool all = (static_cast<int32_t>(m_Module.Params(ctx)["Mode"]) & 0x100) != 0;
    switch (what) {
    case VQI_NOTES_COPY:
        locals[all ? "NotesSingle" : "NotesCopy"].Remove(1);
        CopyOrClear(locals[all ? "NotesCopy" : "NotesSingle"], all ? notes : current);
        break;
    case VQI_NOTES_PASTE:
        if (locals["NotesCopy"].Exists()) {
            const CVQVar copy = locals["NotesCopy"];
            const int32_t count = copy.GetSize();
            for (int32_t i = 0; i < count; ++i) notes[notes.GetSize()].CopyFrom(copy[i]);
        } else if (locals["NotesSingle"].Exists()) {
            const int32_t n = notes.GetSize();
            owner["NotesIndex"] = n;
            notes[n].CopyFrom(locals["NotesSingle"]);
        }
        break;
    case VQI_NOTES_CLEAR:
        // The painter stores no state of an owner without notes: a removal
        // that leaves none stores the notes removed, or Undo could not bring
        // them back.
        if (notes.GetSize() > 0 && (all || notes.GetSize() == 1)) StoreRemovedNotes(owner, ctx);
        if (all)
            notes.Remove(1);
        else
            current.Remove(1);
        break;
    case VQI_NOTES_UNDO_REDO: {
        const CVQVar history = History(owner, ctx);
        const int32_t j = history["Index"];
        const int32_t m = history["Value"].GetSize();
        if (!history["Value"][j].Exists()) history["Value"][j].CopyFrom(notes);
        const int32_t a = j + arg;
        if (a >= 0 && a < m) {
            m_nState = kBusy;
            notes.CopyFrom(history["Value"][a]);
            history["Index"] = a;
            history["Dirty"] = notes.GetStamp();
            m_nState = kIdle;
        }
        break;
    }
    default:
        break;
    }
    return 0;
}

void CVQManager::StoreRemovedNotes(const CVQVar& owner, CVQStatus* ctx) {
    const CVQVar history = History(owner, ctx);
    const CVQVar values = history["Value"];
    const int32_t at = history["Index"];
    values[at].CopyFrom(owner["Notes"]);
    history["Index"] = at + 1;
    // A new edit: the states an undo had left for redo go, as at a backup.
    if (values.GetSize() > at + 1) values[at + 1].Remove(-1);
}

void CVQManager::BackupNotes(const CVQVar& owner, int32_t force, CVQStatus* ctx) {
    const CVQVar notes = owner["Notes"];
    const int32_t stamp = notes.GetStamp();
    const CVQVar history = History(owner, ctx);
    const int32_t dirty = history["Dirty"];
    if (force) m_nNextBackup = 0;
    const int64_t now = Now();
    if (dirty != stamp && dirty != 0 && m_nNextBackup < now) {
        const CVQVar values = history["Value"];
        const int32_t m = values.GetSize();
        values[m].CopyFrom(notes);
        history["Index"] = m + 1;
        if (values.GetSize() > m + 1) values[m + 1].Remove(-1);
        m_nNextBackup = now + 3000;
    }
    history["Dirty"] = stamp;
}
