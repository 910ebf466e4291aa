// The module's entry, the sequencer's events, the processing of the
// acquisition documents and the method list's commands.

#include <ctime>

#include "instant.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_general_call.h"

// The one manager of the process, built on first use. The hooks receive its address as their
// object, so it has to outlive their registration, which a function-local static does.
CVQManager& Manager() {
    static CVQManager manager;
    return manager;
}

namespace {

// Turns the object pointer back into the manager; it holds because Start registers each hook with
// this.
CVQManager& Of(void* object) { return *static_cast<CVQManager*>(object); }

int32_t MethodRowHook(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    return Of(object).BuildMethodRow(reinterpret_cast<IVQWidger*>(widger), ctx);
}
int32_t FrameHook(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    return Of(object).BuildInstantFrame(reinterpret_cast<IVQWidger*>(widger), ctx);
}
int32_t IdleHook(void* object, intptr_t, intptr_t, CVQStatus* ctx) { return Of(object).OnIdle(ctx); }
// The two integers carry the event number and the address of a value the handler may both read and
// overwrite.
int32_t TriggerHook(void* object, intptr_t event, intptr_t value, CVQStatus* ctx) {
    return Of(object).OnAcqTrigger(static_cast<int32_t>(event), reinterpret_cast<int32_t*>(value), ctx);
}

// A copy of the call status that no stop request ends: the whole record,
// so the methods run in the caller's run, on its data and counter.
CVQStatus Unstoppable(const CVQStatus* ctx) {
    // With a null ctx the copy stays a default status, so callers can pass its address on without
    // a check.
    CVQStatus copy;
    if (ctx) copy = *ctx;
    copy.m_nStopMask = 0;
    return copy;
}

}  // namespace

// The module starts first, because the hooks are registered with the address of its key. Methods
// stored under the older Setup/IPMethods branch are then moved into the configured list; removing
// the old branch makes this happen once, so later edits are not overwritten at the next start.
void CVQManager::Start(IVQRoot* root, int32_t key, CVQStatus* ctx) {
    m_Module.Start(root, key, ctx);
    const int32_t* owner = m_Module.KeyAddress();
    VQRegisterHook(root, "MethodGUI", MethodRowHook, this, 0, VQH_BUILDER, owner, ctx);
    VQRegisterHook(root, "AfterAcqParam", FrameHook, this, 0, VQH_BUILDER, owner, ctx);
    VQRegisterHook(root, "Idle", IdleHook, this, 0, VQH_CALL, owner, ctx);
    VQRegisterHook(root, "AcqTrigger", TriggerHook, this, 0, VQH_CALL2, owner, ctx);
    const CVQVar old = ConfigRoot(ctx)["Setup"]["IPMethods"];
    if (old.Exists()) {
        Configured(ctx).CopyFrom(old);
        old.Remove(1);
    }
}

// Tells whether processing applies to this acquisition: the mode bit matching the kind must be set
// and at least one method must not be masked out. A set bit in Apply means skip. With three
// methods and Apply = 5 (binary 101), method 1 is still active and the gate is open; with Apply =
// 7, or with no methods, it is closed.
bool CVQManager::GateOpen(CVQStatus* ctx) const {
    const CVQVar fly = FlyProc(ctx);
    const int32_t mode = fly["Mode"], apply = fly["Apply"];
    // Bit 0x10 of the kind chooses which bit of Mode counts: 1 when set, 2 otherwise.
    const int32_t needed = (m_nKind.load() & 0x10) ? 1 : 2;
    if (!(mode & needed)) return false;
    const int32_t count = Methods(ctx).GetSize();
    // The remainder keeps the shift below the 32 bits of the mask; methods 0 and 32 therefore
    // share a bit.
    for (int32_t i = 0; i < count; ++i)
        if (!(static_cast<uint32_t>(apply) & (1u << (i % 32)))) return true;
    return false;
}

int32_t CVQManager::OnAcqTrigger(int32_t event, int32_t* value, CVQStatus* ctx) {
    // Stored before the gate is asked, because GateOpen reads the kind and must judge by the new
    // one.
    if (event == 7 && value) m_nKind = *value;
    if (!GateOpen(ctx)) return 0;
    // Set ahead of the switch, since DropOnFlyDocuments does nothing unless the last event is 8.
    m_nLastEvent = event;
    switch (event) {
        case 3:
            // Only counts; the processing itself follows in OnIdle, which compares this counter
            // with the one it last saw.
            ++m_nCounter;
            break;
        case 8: {
            CVQStatus copy = Unstoppable(ctx);
            DropOnFlyDocuments(&copy);
            break;
        }
        case 10: {
            // The status copy keeps the loop over the documents from breaking off at a stop
            // request, so this pass reaches every entry.
            CVQStatus copy = Unstoppable(ctx);
            ApplyMethodsOnFly(&copy);
            break;
        }
        // Value holds the visible document's ID on entry and its twin's on return, so the raw data
        // goes to the twin while the visible document is left for processed results. The pair is
        // recorded under the visible ID; a repeated event finds it and hands out the same twin.
        case 11: {
            if (!value || *value == 0) break;
            const int32_t c = *value;
            std::lock_guard guard(m_Processing);
            const CVQVar entry = OnFly(ctx)[c];
            int32_t raw = entry["From"];
            if (raw == 0) {
                // No ID left for a twin: the sequencer fills the visible
                // document itself, unprocessed, and nothing is recorded.
                int32_t made = 0;
                if (FAILED(Root()->DataOperation(VQD_NEW_ID_IF_MISSING, 0, ctx, nullptr, &made, 0, nullptr,
                                                 nullptr, nullptr)) ||
                    made <= 0)
                    break;
                const CVQVar visible = DataNode(ctx, c);
                // Bit 8 marks a visible document that has no matrix yet; ApplyMethodsOnFly clears
                // it once results are copied in.
                if (!visible["Matrix"].Exists()) visible["Mode"] |= 8;
                entry["From"] = raw = made;
            }
            *value = raw;
            break;
        }
        default:
            break;
    }
    return 0;
}

// Rebuilds each visible document from its raw twin: the raw data goes into a working document, the
// active methods run there in list order, and the result is copied to the visible one. The raw
// twin is only read here, so every pass can start afresh as data grows.
int32_t CVQManager::ApplyMethodsOnFly(CVQStatus* ctx) {
    if (!(static_cast<int32_t>(FlyProc(ctx)["Mode"]) & 3)) return 0;
    std::lock_guard guard(m_Processing);
    IVQRoot* root = Root();
    // Paired with the call at the end that passes 1. The loop leaves by break or continue and
    // never returns, so the second call is always reached.
    root->RootCall(VQR_AREA_LOCK, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr);
    const CVQVar list = OnFly(ctx);
    const CVQVar methods = Methods(ctx);
    const int32_t apply = FlyProc(ctx)["Apply"];
    for (int32_t e = 0; e < list.GetSize(); ++e) {
        // Checked between documents only, so one that has been started still gets its result
        // copied.
        if (ctx && ctx->IsStopped()) break;
        const CVQVar entry = list[e];
        const int32_t c = entry.GetID();
        if (c == 0) continue;
        const int32_t raw = entry["From"];
        int32_t work = entry["Meth"];
        // Without a working document the visible one keeps what it holds.
        if (FAILED(root->DataOperation(VQD_NEW_ID_IF_MISSING, work, ctx, nullptr, &work, 0, nullptr, nullptr,
                                       nullptr)) ||
            work <= 0)
            continue;
        // Recorded so that the next pass offers the same ID again and DropOnFlyDocuments can find
        // the document to remove.
        entry["Meth"] = work;
        const CVQVar visible = DataNode(ctx, c), rawData = DataNode(ctx, raw), working = DataNode(ctx, work);
        // The order matters: the visible document supplies everything, then the raw matrix and
        // Temp replace its processed ones. Without that the methods would run on their own
        // previous output.
        working.CopyFrom(visible);
        working["Matrix"].CopyFrom(rawData["Matrix"]);
        working["Temp"].CopyFrom(rawData["Temp"]);
        working["Mode"] |= 4;
        const CVQVar history = working["Tables"]["History"];
        // Shortens the history taken over from the visible document, which already holds the
        // entries of earlier passes and would otherwise grow with each one.
        if (history.GetSize() > 1) history[1].Remove(history.GetSize() - 1);
        // Cleared before the methods run, so the backup copied to the visible document below comes
        // from this pass.
        CurrentRoot(ctx)["BackUp"][work].Remove(1);
        void* handed = reinterpret_cast<void*>(static_cast<intptr_t>(c));
        // Sets flag 0x10 and hands over the visible ID while the methods run on the working one.
        // The matching call after the loop clears both and has to follow before the next document.
        root->RootCall(VQR_CONTEXT_FLAGS, ctx, 0x10, 0, &handed, nullptr, nullptr, nullptr);
        int32_t run = 0;
        for (int32_t j = 0; j < methods.GetSize(); ++j) {
            if (static_cast<uint32_t>(apply) & (1u << (j % 32))) continue;
            // A local variable, because the request carries its address and it must live until
            // CallModule returns.
            CVQVar function = methods[j]["Func"];
            CVQParList request("DataID", CVQPar(work), "Method", CVQPar::ByPointer(VQ_BRANCH, &function));
            root->CallModule("VQMethod", "RunMacro", &request, ctx, 0);
            ++run;
        }
        void* none = nullptr;
        root->RootCall(VQR_CONTEXT_FLAGS, ctx, 0, 0x10, &none, nullptr, nullptr, nullptr);
        const CVQVar processed = working["Tables"]["Acq"]["Inst. Process"]["Value"];
        // Marked only if a method really ran and the table has such a row; the row is not created
        // here.
        if (run > 0 && processed.Exists()) processed = "On";
        visible.CopyFrom(working);
        // The copy brought along the working document's bit 4; it is cleared together with bit 8,
        // leaving the other mode bits alone.
        visible["Mode"] &= ~(4 | 8);
        CurrentRoot(ctx)["BackUp"][c].CopyFrom(CurrentRoot(ctx)["BackUp"][work]);
    }
    root->RootCall(VQR_AREA_LOCK, ctx, 1, 0, nullptr, nullptr, nullptr, nullptr);
    return 0;
}

// Removes the raw and working documents and then the list that pairs them; the visible documents
// stay. It acts only while the last event is 8, so a call from OnIdle during a running acquisition
// leaves the pairs in place.
int32_t CVQManager::DropOnFlyDocuments(CVQStatus* ctx) {
    if (!(static_cast<int32_t>(FlyProc(ctx)["Mode"]) & 3)) return 0;
    std::lock_guard guard(m_Processing);
    const CVQVar list = OnFly(ctx);
    if (list.GetSize() == 0 || m_nLastEvent.load() != 8) return 0;
    for (int32_t e = 0; e < list.GetSize(); ++e) {
        for (const char* name : {"From", "Meth"}) {
            const int32_t id = list[e][name];
            // An entry may lack either document, for instance Meth before the first pass; its ID
            // then reads as 0 and is passed over.
            if (id != 0) DataNode(ctx, id).Remove(1);
        }
    }
    list.Remove(1);
    return 0;
}

// Copies the configured methods into the current list when the stamp has changed. Entries are
// matched by key, so a known method is overwritten rather than doubled, and methods found only in
// the current list are left alone.
void CVQManager::SyncConfiguredMethods(CVQStatus* ctx) {
    const CVQVar configured = Configured(ctx);
    const int32_t stamp = configured.GetStamp();
    if (stamp == m_nConfiguredStamp) return;
    m_nConfiguredStamp = stamp;
    const CVQVar methods = Methods(ctx);
    for (int32_t i = 0; i < configured.GetSize(); ++i) {
        const int32_t key = configured[i].GetID();
        methods[key].CopyFrom(configured[i]);
    }
}

// Does the work that event 3 only counted. Several events between two idle calls lead to one pass,
// which is enough because each pass starts from the whole raw data.
int32_t CVQManager::OnIdle(CVQStatus* ctx) {
    SyncConfiguredMethods(ctx);
    const int32_t counter = m_nCounter.load();
    if (counter != m_nSeenCounter) {
        // Taken from the value read above, not read again, so an event arriving during the pass
        // still differs and brings another one.
        m_nSeenCounter = counter;
        ApplyMethodsOnFly(ctx);
        DropOnFlyDocuments(ctx);
    }
    return 0;
}

int32_t CVQManager::Oper(int32_t code, int32_t index, CVQStatus* ctx) {
    IVQRoot* root = Root();
    const bool privileged =
        (root->RootCall(VQR_APP_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr) & 0x40) != 0;
    const CVQVar methods = Methods(ctx);
    const CVQVar fly = FlyProc(ctx);
    int32_t moved = index;
    switch (code) {
        case VQI_ADD_METHOD: {
            // A privileged user adds to the configured list, others to the current one.
            const CVQVar list = privileged ? Configured(ctx) : methods;
            auto key = static_cast<int32_t>(static_cast<uint32_t>(std::time(nullptr)));
            // The lowest bit of the key tells the origin: odd for configured methods, even for the
            // rest. At time 1000 the keys are 1001 and 1000. Stepping by 2 when a key is taken
            // keeps that bit, which deletion relies on.
            key = privileged ? (key | 1) : (key & ~1);
            // Two methods added within one second keep apart.
            while (list[key].Exists()) key += 2;
            const CVQVar entry = list[key];
            entry["Func"].CopyFrom(CurrentRoot(ctx)["Info"]["Methods"]);
            entry["Name"].CopyFrom(m_Module.Params(ctx)["NewName"]);
            CVQVar function = entry["Func"];
            CVQParList request("Mode", CVQPar(1), "Method", CVQPar::ByPointer(VQ_BRANCH, &function));
            root->CallModule("VQMethod", "RunMacro", &request, ctx, 0);
            // Brings the new method into the current list at once instead of at the next idle
            // call.
            if (privileged) SyncConfiguredMethods(ctx);
            return 0;
        }
        case VQI_DEL_METHOD: {
            if (index < 0 || index >= methods.GetSize()) return 0;
            const int32_t key = methods[index].GetID();
            // An odd key also lives in the configured list; left there, a later sync would copy
            // the method back.
            if (key & 1) Configured(ctx)[key].Remove(1);
            methods[index].Remove(1);
            return 0;
        }
        case VQI_UP_METHOD:
        case VQI_DOWN_METHOD: {
            const int32_t count = methods.GetSize();
            if (index < 0 || index >= count) return 0;
            // At either end of the list moved comes out equal to index and nothing happens: the
            // first method can't go up, nor the last one down.
            moved = code == VQI_UP_METHOD ? (index == 0 ? 0 : index - 1) : index + 1;
            if (moved >= count) moved = index;
            if (moved == index) return 0;
            int32_t offset = moved - index;
            methods[index].Call(0, nullptr, 0, VQT_MOVE, &offset);
            break;
        }
        default:
            return 0;
    }
    // The Apply bits follow their methods.
    const auto apply = static_cast<uint32_t>(static_cast<int32_t>(fly["Apply"]));
    // Swaps the two methods' bits. Moving method 2 up gives bi = 4 and bm = 2; if Apply was 4,
    // both bits are cleared and bm is set, so Apply becomes 2 and the same method stays skipped.
    const uint32_t bi = 1u << (index % 32), bm = 1u << (moved % 32);
    uint32_t a = apply & ~(bi | bm);
    if (apply & bm) a |= bi;
    if (apply & bi) a |= bm;
    fly["Apply"] = static_cast<int32_t>(a);
    return 0;
}

// The first call for a key registers the hooks, through which all further work arrives; later
// calls are answered as not implemented.
VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    if (Manager().Module().IsFirstCall(key, params)) {
        Manager().Start(root, key, ctx);
        return 0;
    }
    return E_NOTIMPL;
}
