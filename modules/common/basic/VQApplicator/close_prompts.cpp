// The close and save prompts: the "Dialog" hook works the close queue off,
// closing unchanged data at once and asking about each changed one.

#include <cstring>
#include <string>

#include "modules/common/basic/VQApplicator/data_manager.h"
#include "modules/common/basic/VQApplicator/hooks.h"
#include "modules/common/basic/VQApplicator/panel_builder.h"
#include "sdk/module_request.h"
#include "sdk/vq_data_codes.h"

namespace {

// Each text carries the same choice and argument as the numbers bound beside it in DeclareDialog,
// and OperDialog acts on them: 2 cancels, 6 saves with the argument as the save mode, 7 discards.
// Text and numbers must change together.
const char kCancel[] = "&CVQDataManager::OperDialog,GetParam_(2),GetParam_()";
const char kSave[] = "&CVQDataManager::OperDialog,GetParam_(6),GetParam_(1)";
const char kSaveAs[] = "&CVQDataManager::OperDialog,GetParam_(6),GetParam_(5)";
const char kDiscard[] = "&CVQDataManager::OperDialog,GetParam_(7),GetParam_()";

// A data bound to a file (read from one or saved into one) is asked about
// when it changed since. A data without a file is asked about unless it was
// made from another data (the map's cursor spectrum, computed maps: they are
// made again from their source): one the user made or pasted and never
// saved would be lost unasked. Data with Mode bit 0x1 close without a question.
bool NeedsQuestion(const CVQVar& data, int32_t id, CVQStatus* ctx) {
    if (static_cast<int32_t>(data["Mode"]) & 1) return false;
    const bool bound = data["File"].Exists() || data["FileType"].Exists();
    // OperData also queues a data that has a parent but no file; this line is what lets such a
    // data leave the queue without a dialog.
    if (!bound) return !data["Parent"].Exists();
    // Either stamp is enough. With "FileDirty" 12 and a data stamp of 12 the data itself is
    // unchanged, but a differing stamp under "Depends" still brings up the question.
    return static_cast<int32_t>(data["Stamp"]["FileDirty"]) != data.GetStamp() ||
           static_cast<int32_t>(data["Stamp"]["DependDirty"]) !=
               CurrentRoot(ctx)["Depends"][id].GetStamp();
}

bool AnyDataNeedsQuestion(CVQStatus* ctx) {
    const CVQVar datas = CurrentRoot(ctx)["Datas"];
    for (int32_t i = 0; i < datas.GetSize(); ++i)
        if (NeedsQuestion(datas[i], datas[i].GetID(), ctx)) return true;
    return false;
}

int32_t CloseOrLock(CVQStatus* ctx, int32_t what) {
    IVQRoot* root = ApplicatorRoot();
    // Without a root the answer is 0, which GuardQuit takes as a plain count of refused closes.
    return root ? root->RootCall(VQR_CLOSE_OR_LOCK, ctx, what, 0, nullptr, nullptr, nullptr, nullptr)
                : 0;
}

constexpr int32_t kQuit = 0, kRefusedCount = 1, kLock = 2, kUnlock = 3;

void DropFirst(CVQIntArray& queue) {
    const int32_t n = queue.GetSize();
    if (n <= 1) {
        queue.Clear();
        return;
    }
    // The ranges overlap, hence memmove. For {4, 7, 9} two numbers move down and the size becomes
    // 2, leaving {7, 9}.
    std::memmove(queue.GetData(), queue.GetData() + 1,
                 static_cast<size_t>(n - 1) * sizeof(int32_t));
    queue.SetSize(n - 1);
}

void RemoveData(int32_t id, CVQStatus* ctx) {
    CVQOperationLog log(id, "Remove Data", "", "Start", ctx);
    DataNode(ctx, id).Remove(1);
}

void DeclareDialog(CVQPanel& panel, CVQDataManager& dm, int32_t id, int32_t queued,
                   CVQStatus* ctx) {
    // The check box below works on bit 0x1 of this node. OperDialog and BuildClosePrompts read
    // that bit to apply one answer to the whole queue, and StartCloseRequest clears it.
    const CVQVar allOper = ModuleLocals(ctx)["AllOper"];
    const std::u16string title = DataNode(ctx, id)["Title"].GetWString().c_str();
    panel.Add(VQW_KIND_DIALOG, "Kestrola", nullptr, 0x1000);
    // The dialog itself is bound to the same choice as the Cancel button.
    panel.BindTo(&dm, CVQDataManager::OperDialogProc, 2, 0, kCancel);
    panel.Open();
    panel.Identity(kRowClose);
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 10);
    panel.Open();
    panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0x80000, 0, 0, "Warning", "Warning list");
    panel.NoCommand();
    panel.Identity(kRowClose + 1);
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 1);
    panel.Open();
    panel.Add(VQW_KIND_LABEL, nullptr, nullptr, 2);
    panel.Property(VQWP_SIZE, 25, 0.1);
    panel.Close();
    panel.Identity(kRowClose + 2);
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 3);
    panel.Open();
    panel.Add(VQW_KIND_LABEL, nullptr, nullptr, 1);
    panel.Identity(kRowClose + 3);
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 10);
    panel.Open();
    panel.Add(VQW_KIND_LABEL, "Save changes to <");
    panel.AddWide(VQW_KIND_LABEL, title.c_str());
    panel.Add(VQW_KIND_LABEL, "> ?");
    panel.Close();
    panel.Add(VQW_KIND_LABEL, nullptr, nullptr, 1);
    // With a single data queued there is nothing else to apply the answer to. The button row keeps
    // its own identity, kRowClose + 5, whether or not this row is present.
    if (queued > 1) {
        panel.Identity(kRowClose + 4);
        panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 1);
        panel.Add(VQW_KIND_CHECK, "Do this for all other data", &allOper, 0, 0x1);
        panel.NoCommand();
    }
    panel.Close();
    panel.Add(VQW_KIND_LABEL, nullptr, nullptr, 2);
    panel.Property(VQWP_SIZE, 0, 0.1);
    panel.Close();

    panel.Identity(kRowClose + 5);
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0x400000, 10);
    panel.Open();
    struct Button {
        const char* caption;
        int32_t choice, argument;
        const char* command;
    };
    static const Button kButtons[] = {{"&Save", 6, 1, kSave},
                                      {"Save &As", 6, 5, kSaveAs},
                                      {"&No", 7, 0, kDiscard},
                                      {"Cancel", 2, 0, kCancel}};
    bool first = true;
    for (const Button& button : kButtons) {
        panel.Add(VQW_KIND_LABEL, nullptr, nullptr, 1);
        // "&Save" is the default button: it has the focus and takes Enter.
        if (first) panel.Property(VQWP_NEXT_OPTIONS, VQWO_DEFAULT);
        first = false;
        panel.Add(VQW_KIND_BUTTON, button.caption);
        panel.BindTo(&dm, CVQDataManager::OperDialogProc, button.choice, button.argument,
                     button.command);
    }
    panel.Add(VQW_KIND_LABEL, nullptr, nullptr, 1);
    panel.Close();
    panel.Close();
}

}  // namespace

void CVQDataManager::GuardQuit(CVQStatus* ctx) {
    // Runs each time BuildClosePrompts does, so the lock follows the data: it is set once
    // something would need a question and lifted when nothing does. During a quit the unlocking is
    // left to EndQuitRequest.
    const bool changed = AnyDataNeedsQuestion(ctx);
    if (changed && !m_bCloseLocked) {
        m_nRefusedCloses = CloseOrLock(ctx, kLock);
        m_bCloseLocked = true;
    } else if (!changed && m_bCloseLocked && !m_bQuitting) {
        CloseOrLock(ctx, kUnlock);
        m_bCloseLocked = false;
    }
    if (!m_bCloseLocked) return;
    // A close attempt shows only as a changed count. If the stored count is 3 and 4 comes back,
    // the questions start and 4 is stored, so after a cancel the same attempt does not ask again.
    const int32_t refused = CloseOrLock(ctx, kRefusedCount);
    if (refused == m_nRefusedCloses) return;
    m_nRefusedCloses = refused;
    CVQLock lock(&m_Lock);
    if (m_nClosePending) return;  // a question is open already
    // Only the changed data are asked about and closed: a cancel keeps the rest
    // open too, and the program's end closes them.
    const CVQVar datas = CurrentRoot(ctx)["Datas"];
    for (int32_t i = 0; i < datas.GetSize(); ++i)
        if (NeedsQuestion(datas[i], datas[i].GetID(), ctx))
            m_CloseQueue.SetAtGrow(m_CloseQueue.GetSize(), datas[i].GetID());
    StartCloseRequest(ctx);
    m_bQuitting = true;
}

void CVQDataManager::EndQuitRequest(int32_t outcome, CVQStatus* ctx) {
    if (!m_bQuitting) return;
    // Cleared first, so that a request is ended only once. A cancel leaves the close lock on, and
    // the next attempt is then counted and asked about again. When all is done, the lock must come
    // off before the quit is requested.
    m_bQuitting = false;
    if (outcome != kCloseDone) return;  // cancelled: everything stays open
    if (m_bCloseLocked) CloseOrLock(ctx, kUnlock);
    m_bCloseLocked = false;
    CloseOrLock(ctx, kQuit);
}

int32_t BuildClosePrompts(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    CVQDataManager& dm = *static_cast<CVQDataManager*>(object);
    dm.GuardQuit(ctx);
    if (!dm.m_nClosePending) return 0;
    IVQRoot* root = ApplicatorRoot();
    int32_t first = 0, queued = 0;
    {
        // The calls to OperDialog and FinishCloseRequests below take m_Lock again on the same
        // thread, so it has to allow nested entry. The block ends before the panel is built, which
        // therefore uses only the copied id and count.
        CVQLock lock(&dm.m_Lock);
        // Works from the front: a data that no longer exists is dropped, one that needs no
        // question is closed, and the first that needs one stops the loop and stays at the front
        // for OperDialog.
        while (dm.m_CloseQueue.GetSize() > 0) {
            const int32_t id = dm.m_CloseQueue[0];
            const CVQVar data = DataNode(ctx, id);
            if (!data.Exists()) {
                DropFirst(dm.m_CloseQueue);
                continue;
            }
            if (NeedsQuestion(data, id, ctx)) break;
            {
                CVQOperationLog log(id, "Remove Data", "", "Start", ctx);
                if (root)
                    root->DataOperation(VQD_CLOSE, id, ctx, nullptr, nullptr, 0, nullptr, nullptr,
                                        nullptr);
            }
            DropFirst(dm.m_CloseQueue);
        }
        if (dm.m_CloseQueue.GetSize() == 0) {
            dm.m_nClosePending = 0;
            dm.FinishCloseRequests(kCloseDone, ctx);
            dm.EndQuitRequest(kCloseDone, ctx);
            return 0;
        }
        // An answer given for all is replayed without a dialog. OperDialog handles just the front
        // data of the queue here, so the following ones wait for later runs of this hook.
        if (dm.m_nAnswerType != -1 && (static_cast<int32_t>(ModuleLocals(ctx)["AllOper"]) & 1)) {
            dm.OperDialog(dm.m_nAnswerType, dm.m_nAnswerArg, ctx);
            return 0;
        }
        first = dm.m_CloseQueue[0];
        queued = dm.m_CloseQueue.GetSize();
    }
    if (!widger) return 0;
    CVQPanel panel(reinterpret_cast<IVQWidger*>(widger), ctx);
    DeclareDialog(panel, dm, first, queued, ctx);
    return 0;
}

int32_t CVQDataManager::OperDialog(int32_t choice, int32_t argument, CVQStatus* ctx) {
    IVQRoot* root = ApplicatorRoot();
    const CVQVar allOper = ModuleLocals(ctx)["AllOper"];
    // Only the first answer for all is confirmed, since m_nAnswerType is set afterwards and
    // replays skip the question. "Save As" for all has no question. Any reply but yes, or no root
    // to ask, unticks the box and leaves the queue as it was, so the dialog stays open.
    if (choice != 2 && (static_cast<int32_t>(allOper) & 1)) {
        if (m_nAnswerType == -1) {
            const char* question = choice == 6 ? (argument == 1 ? "Save all changes ?" : nullptr)
                                               : "Discard all changes ?";
            if (question) {
                const int32_t answer =
                    root ? root->ShowMessage(question, ctx, "", 0x34, 0, 0, 0, 0) : 0;
                if (answer != IDYES) {
                    m_nAnswerType = -1;
                    allOper &= ~1;
                    return E_FAIL;
                }
                if (choice != 6) m_bDiscardAll = 1;
            }
        }
        m_nAnswerType = choice;
        m_nAnswerArg = argument;
    }
    CVQLock lock(&m_Lock);
    // Drops the rest of the queue and reports the cancel to the waiting requests. Data already
    // closed by earlier answers do not come back.
    if (choice == 2) {
        m_nClosePending = 0;
        m_CloseQueue.Clear();
        FinishCloseRequests(kCloseCancelled, ctx);
        EndQuitRequest(kCloseCancelled, ctx);
        return 0;
    }
    if (choice == 6 && m_CloseQueue.GetSize() > 0) {
        CVQParList params("Mode", CVQPar(argument), "DataID", CVQPar(m_CloseQueue[0]));
        const int32_t saved = root ? root->CallModule("VQFiler", "LoadSave", &params, ctx, 0) : -1;
        // A failed save ends the whole request like a cancel; going on would remove a data whose
        // changes were not written.
        if (saved < 0) {
            // The data stay open: the requester must not take them for closed.
            m_nClosePending = 0;
            m_CloseQueue.Clear();
            FinishCloseRequests(kCloseCancelled, ctx);
            EndQuitRequest(kCloseCancelled, ctx);
            return 0;
        }
    }
    FinishCloseRequests(kCloseDone, ctx);
    // A saved data is removed here just like a discarded one, because the answer was given to a
    // close request. m_nClosePending stays set even if the queue is now empty: the next run of
    // BuildClosePrompts finds it empty, clears the flag and finishes a pending quit.
    if (m_bDiscardAll) {
        for (int32_t i = 0; i < m_CloseQueue.GetSize(); ++i) RemoveData(m_CloseQueue[i], ctx);
        m_CloseQueue.Clear();
        m_bDiscardAll = 0;
    } else if (m_CloseQueue.GetSize() > 0) {
        RemoveData(m_CloseQueue[0], ctx);
        DropFirst(m_CloseQueue);
    }
    return 0;
}
