// The general-call codes served by the application core itself: hooks and
// modules, context flags and stops, state and flag words, folders, observers,
// timers, and the codes that forward to a registered service. Codes that
// belong to later subsystems register their own handlers on the same table.

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/core/root.h"
#include "platform/os/clock.h"
#include "platform/os/ini_file.h"
#include "platform/os/text.h"
#include "sdk/vq_clock.h"

namespace {

constexpr size_t kPathChars = 260;  // the folder buffers callers hand in

// Copies a folder into a caller's buffer of kPathChars characters, cut and terminated.
void CopyFolder(void* out, const std::u16string& folder) {
    if (!out) return;
    auto* buffer = static_cast<char16_t*>(out);
    const size_t n = std::min(folder.size(), kPathChars - 1);
    std::copy_n(folder.data(), n, buffer);
    buffer[n] = 0;
}

uint32_t Changed(uint32_t word, int32_t set, int32_t clear) {
    return (word & ~static_cast<uint32_t>(clear)) | static_cast<uint32_t>(set);
}

// Progress as a percentage of step over count - 1, the quotient taken unsigned.
int32_t ProgressPercent(int32_t step, int32_t count) {
    if (step == -1 && count == -1) return 0;
    uint64_t d = static_cast<uint32_t>(count - 1);
    if (d <= 1) d = 1;
    return static_cast<int32_t>(static_cast<uint64_t>(static_cast<uint32_t>(step)) * 100u / d);
}

}  // namespace

void CVQRoot::RegisterCoreCalls() {
    RegisterHookCalls();
    RegisterWordCalls();
    RegisterFolderCalls();
    RegisterObserverCalls();
    RegisterServiceCalls();
    RegisterUserCalls();
    RegisterStorageCalls();
}

void CVQRoot::RegisterHookCalls() {
    auto& calls = m_Runner.m_Calls;
    CVQModuleHost& host = m_Runner.m_Host;
    calls.Register(VQR_REGISTER_HOOK, VQCallLock::Locked, [&host](VQGeneralCall& c, int32_t& r) {
        r = host.RegisterHook(static_cast<const char*>(c.p1), VQPointerAsProc<VQHookProc>(c.p2),
                              c.p3, c.i1, c.i2, static_cast<const int32_t*>(c.p4));
        return true;
    });
    calls.Register(VQR_REGISTER_HOOK2, VQCallLock::Locked, [&host](VQGeneralCall& c, int32_t& r) {
        r = host.RegisterHookFor(c.i1, static_cast<const char*>(c.p1),
                                 VQPointerAsProc<VQHookProc>(c.p2), c.p3, c.i2,
                                 static_cast<const int32_t*>(c.p4));
        return true;
    });
    calls.Register(VQR_CALL_HOOKS, VQCallLock::Unlocked, [this](VQGeneralCall& c, int32_t& r) {
        r = 0;
        if (c.p2) {
            if (m_Services.pWidgets) m_Services.pWidgets->ReservedCall(c.i1, c.pCtx);
            return true;
        }
        const auto key = static_cast<int32_t>(reinterpret_cast<intptr_t>(c.p3));
        m_Runner.m_Host.CallHooks(static_cast<const char*>(c.p1), c.i1, c.i2, c.pCtx, 0, 0, 0, key);
        return true;
    });
    // With p2 set, the hooks' second value is that address instead of i2 (an
    // event whose handler writes back through it, as "AcqTrigger" 11 does).
    calls.Register(VQR_CALL_HOOKS_SIMPLE, VQCallLock::Unlocked,
                   [&host](VQGeneralCall& c, int32_t& r) {
                       host.CallHooks(static_cast<const char*>(c.p1), 0, 0, c.pCtx, 0, c.i1,
                                      c.p2 ? reinterpret_cast<intptr_t>(c.p2) : c.i2);
                       r = 0;
                       return true;
                   });
    calls.Register(VQR_ASK_HOOKS, VQCallLock::Unlocked, [this](VQGeneralCall& c, int32_t& r) {
        int32_t* outer = m_Runner.m_AnswerSlot.exchange(static_cast<int32_t*>(c.p2));
        m_Runner.m_Host.CallHooks(static_cast<const char*>(c.p1), 0, 0, c.pCtx, 0, c.i1, c.i2);
        m_Runner.m_AnswerSlot.store(outer);
        r = 0;
        return true;
    });
    calls.Register(VQR_ANSWER, VQCallLock::Unlocked, [this](VQGeneralCall& c, int32_t& r) {
        if (int32_t* slot = m_Runner.m_AnswerSlot.load()) *slot = c.i1;
        r = 0;
        return true;
    });
    calls.Register(VQR_PROCESS_CLOCK, VQCallLock::Unlocked, [](VQGeneralCall& c, int32_t& r) {
        if (c.p1) *static_cast<kestrola::os::Clock**>(c.p1) = &kestrola::os::currentClock();
        r = 0;
        return true;
    });
    calls.Register(VQR_IS_MODULE_LOADED, VQCallLock::Unlocked,
                   [&host](VQGeneralCall& c, int32_t& r) {
                       r = host.IsModuleLoaded(c.i1);
                       return true;
                   });
}

void CVQRoot::RegisterWordCalls() {
    auto& calls = m_Runner.m_Calls;
    CVQRunner& run = m_Runner;
    calls.Register(VQR_PROGRESS, VQCallLock::Unlocked, [this](VQGeneralCall& c, int32_t& r) {
        if (!c.pCtx && m_pContexts) c.pCtx = m_pContexts->Context(CVQCallContexts::kGuiContext);
        if (!c.pCtx || c.pCtx->IsQuiet()) return false;  // declined: answered 0 under the lock
        r = Progress(c);
        return true;
    });
    calls.Register(VQR_STOP, VQCallLock::Locked, [this](VQGeneralCall& c, int32_t& r) {
        if (m_Services.pWidgets) m_Services.pWidgets->RequestUpdate(0);
        if (m_pContexts) m_pContexts->Stop(c.i1, c.pCtx);
        r = 0;
        return true;
    });
    calls.Register(VQR_THREAD_COUNT, VQCallLock::Locked, [&run](VQGeneralCall& c, int32_t& r) {
        run.m_ThreadCount += c.i1;
        if (c.p1) *static_cast<std::atomic<int32_t>**>(c.p1) = &run.m_QuitWord;
        r = 0;
        return true;
    });
    calls.Register(VQR_IS_GUI_THREAD, VQCallLock::Unlocked, [&run](VQGeneralCall&, int32_t& r) {
        r = run.IsGuiThread() ? 1 : 0;
        return true;
    });
    calls.Register(VQR_STATE_WORD, VQCallLock::Locked, [&run](VQGeneralCall& c, int32_t& r) {
        if (c.i1 != 0)
            run.m_StateWord = c.i1;
        else if (c.p1)
            *static_cast<int32_t*>(c.p1) = run.m_StateWord;
        r = 0;
        return true;
    });
    // One atomic change: other code sets bits of these words without the core lock.
    auto flagWord = [](std::atomic<uint32_t>& word) {
        return [&word](VQGeneralCall& c, int32_t& r) {
            uint32_t old = word.load();
            while (!word.compare_exchange_weak(old, Changed(old, c.i1, c.i2))) {
            }
            const uint32_t now = Changed(old, c.i1, c.i2);
            if (c.p1) *static_cast<uint32_t*>(c.p1) = now;
            r = static_cast<int32_t>(now);
            return true;
        };
    };
    calls.Register(VQR_STATE_FLAGS, VQCallLock::Locked, flagWord(run.m_StateFlags));
    calls.Register(VQR_APP_FLAGS, VQCallLock::Locked, flagWord(run.m_AppFlags));
    calls.Register(VQR_VIEW_STATE, VQCallLock::Locked, [&run](VQGeneralCall& c, int32_t& r) {
        if (c.p1) *static_cast<CVQVar*>(c.p1) = run.m_SavedPath1;
        if (c.p2) *static_cast<int32_t*>(c.p2) = run.m_SavedWord1;
        if (c.p3) *static_cast<CVQVar*>(c.p3) = run.m_SavedPath2;
        if (c.p4) *static_cast<int32_t*>(c.p4) = run.m_SavedWord2;
        r = static_cast<int32_t>(run.m_ViewState);
        run.m_ViewState = Changed(run.m_ViewState, c.i1, c.i2);
        return true;
    });
    calls.Register(VQR_GUI_INDEX, VQCallLock::Unlocked, [&run](VQGeneralCall& c, int32_t& r) {
        if (c.i2 != 0) {
            r = 0;  // words of the widget system
            return true;
        }
        if (c.i1 != 0) run.m_GuiIndex = c.i1 - 1;
        r = run.m_GuiIndex;
        return true;
    });
    calls.Register(VQR_DISPLAY_OPTIONS, VQCallLock::Unlocked, [this](VQGeneralCall& c, int32_t& r) {
        if (c.p1) {
            *static_cast<CVQStatus**>(c.p1) =
                m_pContexts ? m_pContexts->Context(CVQCallContexts::kBackgroundContext) : nullptr;
        }
        if (c.i1 & 1) m_Runner.m_DisplayOptions = c.i1;
        r = m_Runner.m_DisplayOptions;
        return true;
    });
    calls.Register(VQR_BUSY_TIMER, VQCallLock::Unlocked, [this](VQGeneralCall& c, int32_t& r) {
        if (c.i1 == 0) {
            r = static_cast<int32_t>(m_Runner.m_BusyDeadline.load());
            return true;
        }
        m_Runner.m_BusyWord = c.i1;
        const uint32_t mouse = m_Services.pAreas ? m_Services.pAreas->MouseState() : 0;
        if (m_Runner.m_BusyDeadline == 0 && !(mouse & 1))
            m_Runner.m_BusyDeadline = kestrola::os::tickCount() + static_cast<uint32_t>(c.i2);
        r = m_Runner.m_BusyWord;
        return true;
    });
    calls.Register(VQR_DEADLINE, VQCallLock::Unlocked, [&run](VQGeneralCall& c, int32_t& r) {
        const uint32_t now = kestrola::os::tickCount();
        if (c.i1 > 0) run.m_Deadline = now + static_cast<uint32_t>(c.i1);
        if (c.i1 < 0) run.m_Deadline = 0;
        const uint32_t deadline = run.m_Deadline;
        r = (deadline != 0 && kestrola::os::tickDiff(now, deadline) > 0)
                ? static_cast<int32_t>(deadline)
                : 0;
        return true;
    });
    calls.Register(VQR_CONTEXT_FLAGS, VQCallLock::Locked, [](VQGeneralCall& c, int32_t& r) {
        r = 0;
        if (!c.pCtx) return true;
        c.pCtx->m_nFlags = Changed(c.pCtx->m_nFlags, c.i1, c.i2);
        if (c.p1) c.pCtx->m_pExtra = *static_cast<void**>(c.p1);
        return true;
    });
    calls.Register(VQR_APP_OPTIONS, VQCallLock::Unlocked, [this](VQGeneralCall& c, int32_t& r) {
        // One atomic change: callers on several threads at once keep each other's bits.
        std::atomic<int32_t>& options = m_Runner.m_Options;
        int32_t old = options.load();
        auto changed = [&c](int32_t word) {
            return static_cast<int32_t>(Changed(static_cast<uint32_t>(word), c.i1, c.i2));
        };
        while (!options.compare_exchange_weak(old, changed(old))) {
        }
        const int32_t now = changed(old);
        if (c.p1) m_Runner.m_OptionsPointer = *static_cast<void**>(c.p1);
        if (m_OptionsListener) m_OptionsListener(now);
        r = now;
        return true;
    });
    calls.Register(VQR_GET_CONTEXT, VQCallLock::Unlocked, [this](VQGeneralCall& c, int32_t& r) {
        r = 0;
        if (!c.p1 || !c.pCtx || !m_pContexts) return true;
        *static_cast<CVQStatus**>(c.p1) = m_pContexts->Array();
        *c.pCtx = *m_pContexts->Context(5);
        return true;
    });
    calls.Register(VQR_EXCHANGE_TEXT, VQCallLock::Unlocked, [&run](VQGeneralCall& c, int32_t& r) {
        if (c.p1) *static_cast<void**>(c.p1) = run.m_ExchangeFile;
        if (c.p2) {
            std::lock_guard guard(run.m_Lock);
            run.m_ExchangeText = static_cast<const char*>(c.p2);
        }
        r = 0;
        return true;
    });
    calls.Register(VQR_AREA_QUERY, VQCallLock::Unlocked, [](VQGeneralCall&, int32_t& r) {
        r = 0;
        return true;
    });
}

int32_t CVQRoot::Progress(VQGeneralCall& c) {
    const CVQVar info = (*c.pCtx->m_pCurrVars)["Info"];
    m_Runner.m_LastStep = c.i1;
    info["Progress"] = ProgressPercent(c.i1, c.i2);
    const CVQVar pane = info["Pane"][0];
    if (c.p1)
        pane = static_cast<const char*>(c.p1);
    else if (c.p2)
        pane = static_cast<const char16_t*>(c.p2);
    else if (c.i1 == -1 && c.i2 == -1)
        pane = "";
    if (m_Services.pWidgets) m_Services.pWidgets->Wake();
    return 0;
}

void CVQRoot::RegisterFolderCalls() {
    auto& calls = m_Runner.m_Calls;
    CVQRunner& run = m_Runner;
    auto folder = [&run](std::u16string CVQRunner::*member) {
        return [&run, member](VQGeneralCall& c, int32_t& r) {
            std::lock_guard guard(run.m_Lock);  // folders change only at start-up, but may change
            CopyFolder(c.p1, run.*member);
            r = 0;
            return true;
        };
    };
    calls.Register(VQR_GET_FOLDER, VQCallLock::Unlocked, [&run](VQGeneralCall& c, int32_t& r) {
        std::lock_guard guard(run.m_Lock);
        CopyFolder(c.p1, (c.i1 & 1) ? run.m_BaseFolder : run.m_ProgramFolder);
        r = 0;
        return true;
    });
    calls.Register(VQR_COMMON_PARAMETERS_FOLDER, VQCallLock::Unlocked,
                   folder(&CVQRunner::m_CommonFolder));
    calls.Register(VQR_ACQUISITION_PARAMETERS_FOLDER, VQCallLock::Unlocked,
                   folder(&CVQRunner::m_AcqFolder));
    calls.Register(VQR_TEMP_FOLDER, VQCallLock::Unlocked, folder(&CVQRunner::m_TempFolder));
    // A raw record of VQVideo.ini in the acquisition parameters folder: (write
    // flag, size, section, key, buffer); answers 1 when it was read or written.
    calls.Register(VQR_VIDEO_INI_STRUCT, VQCallLock::Unlocked, [&run](VQGeneralCall& c, int32_t& r) {
        std::u16string file;
        {
            std::lock_guard guard(run.m_Lock);
            file = run.m_AcqFolder + u"VQVideo.ini";
        }
        const auto* section = static_cast<const char16_t*>(c.p1);
        const auto* key = static_cast<const char16_t*>(c.p2);
        const auto size = static_cast<uint32_t>(c.i2);
        if (!section || !key || !c.p3 || c.i2 <= 0) {
            r = 0;
        } else if (c.i1) {
            r = kestrola::os::writePrivateProfileStruct(section, key, c.p3, size, file.c_str());
        } else {
            r = kestrola::os::getPrivateProfileStruct(section, key, c.p3, size, file.c_str());
        }
        return true;
    });
    calls.Register(VQR_PROGRAM_FILE, VQCallLock::Unlocked, [&run](VQGeneralCall& c, int32_t& r) {
        std::lock_guard guard(run.m_Lock);
        std::u16string path = run.m_ProgramFolder;
        if (c.p2) path += static_cast<const char16_t*>(c.p2);
        CopyFolder(c.p1, path);
        r = 0;
        return true;
    });
}

void CVQRoot::RegisterObserverCalls() {
    auto& calls = m_Runner.m_Calls;
    CVQRunner& run = m_Runner;
    auto observer = [&run](VQObserver CVQRunner::*member) {
        return [&run, member](VQGeneralCall& c, int32_t& r) {
            if (c.i1 == 0) {
                std::lock_guard guard(run.m_Lock);
                run.*member = VQObserver{c.p1, VQPointerAsProc<VQObserverProc>(c.p2)};
                r = 0;
                return true;
            }
            VQObserver current;
            {
                std::lock_guard guard(run.m_Lock);
                current = run.*member;
            }
            r = current.Call(c.i1, c.i2, c.p1, c.p2, c.p3, c.p4, c.pCtx);
            return true;
        };
    };
    calls.Register(VQR_RECORD_INPUT, VQCallLock::Unlocked, observer(&CVQRunner::m_InputObserver));
    calls.Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked,
                   observer(&CVQRunner::m_EventObserver));
    calls.Register(
        VQR_SET_HANDLER_PAIR, VQCallLock::Unlocked, [&run](VQGeneralCall& c, int32_t& r) {
            if (c.i1 == 0) {
                std::lock_guard guard(run.m_Lock);
                run.m_MethodRecorder = VQObserver{c.p1, VQPointerAsProc<VQObserverProc>(c.p2)};
            }
            r = 0;
            return true;
        });
}

void CVQRoot::RegisterServiceCalls() {
    auto& calls = m_Runner.m_Calls;
    calls.Register(VQR_AREA_REQUEST, VQCallLock::Locked, [this](VQGeneralCall& c, int32_t& r) {
        if (c.p1) {
            *static_cast<IVQDrawer**>(c.p1) =
                m_Services.pAreas ? m_Services.pAreas->SelectDrawer(c.i1, c.i2) : nullptr;
        }
        r = 0;
        return true;
    });
    calls.Register(VQR_REFRESH, VQCallLock::Locked, [this](VQGeneralCall& c, int32_t& r) {
        if (m_Services.pWidgets) m_Services.pWidgets->RequestUpdate(c.i1);
        if (c.i1 == 2 && m_Services.pAreas) m_Services.pAreas->RequestRepaintAll();
        r = 0;
        return true;
    });
    calls.Register(VQR_AREA_LOCK, VQCallLock::Unlocked, [this](VQGeneralCall& c, int32_t& r) {
        r = 0;
        if (c.i1 & 2)
            r = m_Services.pAreas ? m_Services.pAreas->IsLockHeld() : 0;
        else if (c.i1 & 4)
            r = m_Services.pDocuments ? m_Services.pDocuments->StatusWord() : 0;
        else if (m_Services.pAreas)
            m_Services.pAreas->Lock(c.i1);
        return true;
    });
    calls.Register(VQR_SET_BACKUP_ID, VQCallLock::Locked, [this](VQGeneralCall& c, int32_t& r) {
        if (m_Services.pDocuments) m_Services.pDocuments->SetBackupFilter(c.i1);
        r = 0;
        return true;
    });
    calls.Register(VQR_DATA_LOCK, VQCallLock::Unlocked, [this](VQGeneralCall& c, int32_t& r) {
        if (m_Services.pDocuments) m_Services.pDocuments->Lock((c.i1 & 1) == 0);
        r = 0;
        return true;
    });
    calls.Register(VQR_MOTOR_COUNT, VQCallLock::Unlocked, [this](VQGeneralCall&, int32_t& r) {
        r = m_Services.pMotors ? m_Services.pMotors->JobCount() : 0;
        return true;
    });
    calls.Register(VQR_PREVIEW_STATE, VQCallLock::Unlocked, [this](VQGeneralCall& c, int32_t& r) {
        if (c.i1 & 1) m_Runner.m_PreviewTouched = 1;
        r = m_Services.pAreas ? static_cast<int32_t>(m_Services.pAreas->PreviewState()) : 0;
        return true;
    });
    calls.Register(VQR_ALLOC_FAILURES, VQCallLock::Unlocked, [this](VQGeneralCall&, int32_t& r) {
        r = m_AllocFailures ? m_AllocFailures() : 0;
        return true;
    });
    calls.Register(VQR_WAIT_AREAS, VQCallLock::Unlocked, [this](VQGeneralCall& c, int32_t& r) {
        using namespace std::chrono_literals;
        while (m_Services.pAreas && m_Services.pAreas->IsPainting() &&
               !(c.pCtx && c.pCtx->IsStopped()))
            std::this_thread::sleep_for(100ms);
        r = 0;
        return true;
    });
}
