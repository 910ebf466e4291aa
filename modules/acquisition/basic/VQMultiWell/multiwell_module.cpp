// The module's entry, its hooks, the command dispatcher and the message
// dialog that the long routines use to ask the user.

#include <cstring>

#include "multiwell.h"
#include "platform/os/clock.h"
#include "sdk/name_key.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

// Hooks one process-wide manager into the host's panels, routes command codes to its routines and
// runs the dialog through which those routines ask the user. VQEntryPoint starts the manager on
// its first call, and Start registers the hooks, which cast their object pointer back to the
// manager and forward. A question travels from PostMessage through the stored text and kind to
// BuildMessageDialog, and the clicked button comes back through MsgOper to the thread polling in
// WaitAnswer. m_TextLock holds text, title, kind and answer together, while m_nState decides which
// commands Oper accepts.
CVQManager& Manager() {
    static CVQManager manager;
    return manager;
}

namespace {

// The pointer is the `this` that Start handed over at registration, so the cast holds only while
// Start registers a CVQManager and nothing else.
CVQManager& Of(void* object) { return *static_cast<CVQManager*>(object); }

int32_t SetupPanelHook(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    return Of(object).BuildSetupPanel(reinterpret_cast<IVQWidger*>(widger), ctx);
}
int32_t StartButtonHook(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    return Of(object).BuildStartButton(reinterpret_cast<IVQWidger*>(widger), ctx);
}
int32_t PlateTabHook(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    return Of(object).BuildPlateTab(reinterpret_cast<IVQWidger*>(widger), ctx);
}
int32_t DialogHook(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    return Of(object).BuildMessageDialog(reinterpret_cast<IVQWidger*>(widger), ctx);
}
// The idle hook gets two plain numbers where the builder hooks get a widget pointer, so they are
// narrowed instead of cast to a pointer.
int32_t IdleHook(void* object, intptr_t a, intptr_t b, CVQStatus* ctx) {
    return Of(object).OnIdle(static_cast<int32_t>(a), static_cast<int32_t>(b), ctx);
}
int32_t MsgOperProc(void* object, int32_t code, int32_t p, CVQStatus* ctx) {
    return Of(object).MsgOper(code, p, ctx);
}

}  // namespace

// Runs once, from the first VQEntryPoint call. The module is started before its key address is
// taken, and that address goes with each hook as its owner.
void CVQManager::Start(IVQRoot* root, int32_t key, CVQStatus* ctx) {
    m_Module.Start(root, key, ctx);
    const int32_t* owner = m_Module.KeyAddress();
    VQRegisterHook(root, "AcqTab", SetupPanelHook, this, 0, VQH_BUILDER, owner, ctx);
    VQRegisterHook(root, "AcqTopBar", StartButtonHook, this, 0, VQH_BUILDER, owner, ctx);
    VQRegisterHook(root, "MainTab", PlateTabHook, this, 0, VQH_BUILDER, owner, ctx);
    root->RootCall(VQR_REGISTER_HOOK2, ctx, 0, VQH_BUILDER, const_cast<char*>("Dialog"),
                   VQProcAsPointer<VQHookProc>(DialogHook), this, const_cast<int32_t*>(owner));
    VQRegisterHook(root, "Idle", IdleHook, this, 0, VQH_CALL, owner, ctx);

    m_nState = VQ_MW_IDLE;
    m_nEndTick = 0;
    m_nFillLevel = 0;
    // With -1 the first build of the set-up panel finds the parameters changed, unless their stamp
    // is itself -1, and so brings the module state in line with them.
    m_nParamStamp = m_nAlignStamp = -1;
    const CVQVar params = Params(ctx);
    // The set-up panel clears the hidden-well list when the plate size differs from these two.
    // Taking them from the stored parameters lets a saved list survive the first build, and
    // CountHidden below needs them for its range.
    m_nColumns = multiwell::HeldColumns(params["W"]);
    m_nRows = multiwell::HeldRows(params["H"]);
    m_nHidden = 0;
    if (SkipList(ctx).Exists()) CountHidden(ctx);
}

// Everything is refused from VQ_MW_RUNNING upwards. E_FAIL also answers an unknown code or a wrong
// state, while the move, rename and show or hide codes return 0 whatever came of them.
int32_t CVQManager::Oper(int32_t code, int32_t param, CVQStatus* ctx) {
    if (m_nState.load() >= VQ_MW_RUNNING) return E_FAIL;
    const int32_t upper = param >> 16;  // with sign
    // For the codes that name a well, the row is in the upper half and the column in the lower:
    // 0x00020003 gives upper 2 and lower 3. Moves count from 0, renaming and hiding from 1.
    const int32_t lower = param & 0xFFFF;
    switch (code) {
        case VQI_MW_OPEN:
            return LoadSaveConfigFile(1, ctx);
        case VQI_MW_SAVE:
            return LoadSaveConfigFile(0, ctx);
        case VQI_MW_IMPORT: {
            const int32_t id = CurrentRoot(ctx)["ActDataType"]["SpIm"].Get(-1);
            return TransferConfigTable(ctx, 1, CurrentRoot(ctx)["Datas"][id]);
        }
        case VQI_MW_LOAD: {
            // Going to the load position gives up the alignment before the stage moves, so
            // VQI_MW_RUN is refused until the plate has been aligned again.
            m_nState = VQ_MW_IDLE;
            m_nFillLevel = 0;
            const CVQVar load = Params(ctx)["Load"];
            // The panel edits the load position in millimetres and the stage call gets
            // thousandths, so 12.5 is passed as 12500.
            MoveStageSafely(static_cast<double>(load[0]) * 1000, static_cast<double>(load[1]) * 1000,
                            static_cast<double>(load[2]) * 1000, ctx);
            return 0;
        }
        case VQI_MW_SETUP:
        case VQI_MW_ALIGN:
            if (m_nState.load() == VQ_MW_ALIGNING) return E_FAIL;
            return PlateWizard(code == VQI_MW_SETUP ? 1 : 0, ctx);
        case VQI_MW_RUN:
            // The start button is greyed by the same test, but it shows the state of its last
            // build, so the state is tested again when the command arrives.
            if (m_nState.load() != VQ_MW_ALIGNED) return E_FAIL;
            return RunAcquisition(ctx);
        case VQI_MW_CENTR:
            MoveToWell(ctx, lower, upper, 0, 0, 0);
            return 0;
        case VQI_MW_MOVE: {
            // Turns the last click's distance from the well centre from view pixels into stage
            // distance. With origin 20, pitch 40, spacing 10000 and a click at 130 in column 2,
            // the click is 130 - 20 - 100 = 10 pixels off, which gives 2500. The floor of 1.0
            // avoids dividing by a pitch that is still zero.
            const CVQPlate& p = m_Plate;
            const double dx = (p.clickX - p.originX - (lower + 0.5) * p.pitchX) * p.spacingX /
                              std::max(p.pitchX, 1.0);
            const double dy = (p.clickY - p.originY - (upper + 0.5) * p.pitchY) * p.spacingY /
                              std::max(p.pitchY, 1.0);
            MoveToWell(ctx, lower, upper, dx, dy, 0);
            return 0;
        }
        case VQI_MW_NAME:
            Rename(param, ctx);
            return 0;
        case VQI_MW_SHOW:
            ShowHide(param, 0, ctx);
            return 0;
        case VQI_MW_HIDE:
            ShowHide(param, 1, ctx);
            return 0;
        default:
            return E_FAIL;
    }
}

void CVQManager::PostMessage(const char* text, const char* title, int32_t kind) {
    // The text, the title, the kind and the cleared answer change together: a
    // dialog built meanwhile shows either the last message or this one whole,
    // never this text with the last one's buttons.
    std::lock_guard guard(m_TextLock);
    m_sText = text ? text : "";
    m_sTitle = title ? title : "";
    // An answer left from the previous message would make WaitAnswer return at once, before the
    // user has seen this one.
    m_nMsgResult.store(0, std::memory_order_release);
    m_nMsgKind.store(kind | VQ_MW_MSG_POSTED, std::memory_order_release);
}

// Zero means not yet answered, so no button may use 0 as its answer. The answer is read before the
// stop flag, so one already given wins over a stop. A null ctx can't end the wait.
int32_t CVQManager::WaitAnswer(CVQStatus* ctx) {
    for (;;) {
        const int32_t answer = m_nMsgResult.load(std::memory_order_acquire);
        if (answer != 0) return answer;
        if (ctx && ctx->IsStopped()) return 0;
        VQPause(Root(), 100, ctx);
    }
}

// Null or empty text takes the current dialog down. A VQ_MW_MSG_WAIT message is posted and left
// standing, and the caller removes it later with an empty text. Other kinds block until there is
// an answer, for example 6 or 7 for a yes/no question.
int32_t CVQManager::ShowMessageWait(const char* text, const char* title, int32_t kind,
                                    CVQStatus* ctx) {
    if (!text || !*text) {
        std::lock_guard guard(m_TextLock);
        m_nMsgKind.store(-1, std::memory_order_release);
        return 0;
    }
    PostMessage(text, title, kind);
    if ((kind & 0xF) == VQ_MW_MSG_WAIT) return 0;
    const int32_t answer = WaitAnswer(ctx);
    // A stop while the question is up answers Cancel.
    return answer != 0 ? answer : 2;
}

int32_t CVQManager::MsgOper(int32_t code, int32_t, CVQStatus*) {
    // Under the lock: the answer and the closing of its dialog never reach the
    // message posted after it (the routine may post its next one as soon as
    // it sees the answer).
    std::lock_guard guard(m_TextLock);
    m_nMsgResult.store(code, std::memory_order_release);
    // A kind of -1 means no dialog, so the next build draws nothing. Code 8, bound to the dialog
    // itself, and messages posted with VQ_MW_MSG_KEEP are recorded as answered but stay on screen.
    if (code != 8 && !(m_nMsgKind.load(std::memory_order_acquire) & VQ_MW_MSG_KEEP))
        m_nMsgKind.store(-1, std::memory_order_release);
    return 0;
}

// Draws from copies taken under the lock and releases it before any widget is written, since the
// default case below and MsgOper take the same lock. A null widger or a negative kind draws
// nothing.
int32_t CVQManager::BuildMessageDialog(IVQWidger* widger, CVQStatus* ctx) {
    if (!widger) return 0;
    int32_t kind = -1;
    std::string title, text;
    {
        // One message whole: its kind with its own text and title.
        std::lock_guard guard(m_TextLock);
        kind = m_nMsgKind.load(std::memory_order_acquire);
        if (kind < 0) return 0;
        // A stop closes the dialog with Cancel, the same 2 that ShowMessageWait returns when
        // WaitAnswer itself notices the stop.
        if (ctx && ctx->IsStopped()) {
            m_nMsgKind.store(-1, std::memory_order_release);
            m_nMsgResult.store(2, std::memory_order_release);
            return 0;
        }
        title = m_sTitle;
        text = m_sText;
    }
    CVQPanelWriter w(widger, ctx, Key(), this);
    const CVQVar frame = CurrentRoot(ctx)["Widgets"][Key()]["MultiWell"];
    w.Add(VQW_KIND_DIALOG, title.c_str(), &frame, 0x1000);
    w.Bind(MsgOperProc, 8, 0, "&CVQManager::MsgOper,GetParam_(8),GetParam_()");
    w.Open();
    w.Grid(100, 1, 3);
    w.Label(nullptr);
    w.Grid(103, 1, 1);
    w.Add(VQW_KIND_SMALL_LABEL, text.c_str());
    // The answer is passed to MsgOper as its code. The values 1, 2, 6 and 7 are those of the
    // Windows message box: OK, Cancel, Yes and No.
    auto button = [&](const char* caption, int32_t answer, const char* command) {
        w.Add(VQW_KIND_BUTTON, caption, nullptr, 1);
        w.Bind(MsgOperProc, answer, 0, command);
    };
    switch (kind & 0xF) {
        case VQ_MW_MSG_OK:
            w.Grid(109, 0, 3);
            w.Label(nullptr, 1);
            w.NextFlags(0x1000000);
            button("OK", 1, "&CVQManager::MsgOper,GetParam_(1),GetParam_()");
            w.Label(nullptr, 1);
            w.Close();
            break;
        case VQ_MW_MSG_OKCANCEL:
        case VQ_MW_MSG_YESNO: {
            const bool yes = (kind & 0xF) == VQ_MW_MSG_YESNO;
            w.Grid(yes ? 125 : 117, 0, 3);
            w.NextFlags(0x1000000);
            if (yes)
                button("Yes", 6, "&CVQManager::MsgOper,GetParam_(6),GetParam_()");
            else
                button("  OK  ", 1, "&CVQManager::MsgOper,GetParam_(1),GetParam_()");
            w.Label(nullptr, 1);
            if (yes)
                button(" No ", 7, "&CVQManager::MsgOper,GetParam_(7),GetParam_()");
            else
                button("Cancel", 2, "&CVQManager::MsgOper,GetParam_(2),GetParam_()");
            w.Close();
            break;
        }
        case VQ_MW_MSG_WAIT:
            // No button here, so the dialog stays until another message replaces it or an empty
            // text closes it.
            w.Label("Please wait", 4194304);
            break;
        default: {
            // An unknown kind has no buttons and its caller would wait forever, so it is closed
            // and answered with -1. The lock was free since the copy was taken, and the comparison
            // keeps a newer message of another kind from being closed instead.
            std::lock_guard guard(m_TextLock);
            if (m_nMsgKind.load(std::memory_order_acquire) == kind) {
                m_nMsgKind.store(-1, std::memory_order_release);
                m_nMsgResult.store(-1, std::memory_order_release);
            }
            break;
        }
    }
    // Closes grid 103, then grid 100, then the dialog. A case that opens a grid of its own has to
    // close it inside the switch to keep these in step.
    w.Close();
    w.Label(nullptr);
    w.Close();
    w.Close();
    return 0;
}

namespace multiwell {

int32_t CallMode(IVQRoot* root, const char* module, const char* command, int32_t mode,
                 CVQStatus* ctx, uint32_t flags) {
    CVQParList params("Mode", CVQPar(mode));
    return root->CallModule(module, command, &params, ctx, flags);
}

// Goes from the selected instrument entry to its motor set, then uses the motor's reported
// position as the index into that set's names.
std::string InstrumentPositionName(IVQRoot* root, CVQStatus* ctx) {
    const CVQVar config = ConfigRoot(ctx);
    const int32_t selected = config["Hardware"]["Selectors"]["Instrument"].Get(-1);
    const int32_t set = config["Common"]["MotorPos"][selected][0];
    const int32_t position = VQClampToInt32(root->MoveMotor("Instrument", ctx, 3, nullptr, nullptr));
    return config["Hardware"]["Motors"]["Instrument"][set]["Names"][position].GetString().c_str();
}

}  // namespace multiwell

// On the first call `key` is the module's key and goes to Start; on later calls it is compared as
// the hash of a command name. Closing gets E_NOTIMPL like the rest, after its workers have been
// stopped.
VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    // The module serves no command: every call after the first is refused.
    // Closing ends its worker threads first.
    if (Manager().Module().Started()) {
        if (static_cast<uint32_t>(key) == GetHash("PreClose") || static_cast<uint32_t>(key) == GetHash("Close"))
            Manager().StopWorkers();
        return E_NOTIMPL;
    }
    (void)params;
    Manager().Start(root, key, ctx);
    return 0;
}

// Tests post a message as the module's routines do, from a thread of their own.
VQ_MODULE_EXPORT void VQMultiWellPostMessageForTests(const char* text, const char* title, int32_t kind) {
    Manager().PostMessage(text, title, kind);
}

// Tests ask as the module's routines do, waiting for the answer on a thread of their own.
VQ_MODULE_EXPORT int32_t VQMultiWellShowMessageWaitForTests(const char* text, const char* title, int32_t kind,
                                                           CVQStatus* ctx) {
    return Manager().ShowMessageWait(text, title, kind, ctx);
}

// Tests hold the module's own tick count (its clock is its own copy) to see
// the status row's time left; `hold` 0 returns to the real tick.
VQ_MODULE_EXPORT void VQMultiWellHoldTickForTests(uint32_t tick, int32_t hold) {
    if (hold)
        kestrola::os::holdTickCountForTests(tick);
    else
        kestrola::os::resetTickCountForTests();
}
