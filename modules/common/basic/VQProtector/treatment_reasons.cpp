// Treatment reasons: with "Require reason for modification" a treatment
// waits for a written reason, and a mouse edit is asked for one right after
// it was made; refusing stops the treatment or undoes the edit.

#include <strings.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "protector.h"
#include "sdk/name_key.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace {

int32_t DialogCommand(void* object, int32_t answer, int32_t, CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->OperDialog(answer, ctx);
}

bool Same(const char* a, const char* b) {
    return a && strcasecmp(a, b) == 0;
}

// The question is declared by the GUI thread's passes, and a pass declares
// anything only when the tree or the update requests moved: a question that
// comes or goes asks for one, or it waits on screen (or off it) until some
// other change.
void RequestPass(CVQStatus* ctx) {
    ProtectorRoot()->RootCall(VQR_REFRESH, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

bool CVQManager::CheckTreatmentReason(int32_t dataId, int32_t* operation, const char* title,
                                      const char* detail, const char* state, CVQStatus* ctx) {
    const bool mouse = Same(title, "MouseTreatment");
    if (dataId == 0 || !state || !(mouse || Same(title, "Treatment"))) return true;
    const CVQVar reason = Params(ctx)["Reason"];
    if (!(static_cast<int32_t>(Settings(ctx)["Options"][0][0]) & 2)) {
        reason.Remove(1);
        return true;
    }
    if (mouse) {
        m_nPendingMouseData = dataId;
        m_PendingMouseDetail = detail ? detail : "";
        m_bPendingMouseStopped = Same(state, "Stop");
        m_nReasonState = 4;
        RequestPass(ctx);
        return false;
    }
    m_nLastTreatmentTime = static_cast<int64_t>(std::time(nullptr));
    if (ProtectorRoot()->RootCall(VQR_IS_CALL_THREAD, ctx, 0, 0, nullptr, nullptr, nullptr,
                                  nullptr) != 1)
        return false;
    if (Same(state, "Start")) {
        reason.Remove(1);
        m_nReasonState = 3;
        RequestPass(ctx);
        while (m_nReasonState == 3 && !m_bClosing && !ctx->IsStopped())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Stopped or closing while it waited: refused, and the question goes.
        int32_t waiting = 3;
        if (m_nReasonState.compare_exchange_strong(waiting, 1)) RequestPass(ctx);
        if (m_nReasonState != 0 && operation) *operation = -1;
        return true;
    }
    if (Same(state, "OK")) {
        const CVQVar history = (*ctx->m_pCurrVars)["Datas"][dataId]["Tables"]["History"];
        const int32_t n = history.GetSize();
        if (n > 0) history[n - 1]["Reason"] = reason.GetWString().c_str();
    }
    return true;
}

int32_t CVQManager::OperDialog(int32_t answer, CVQStatus* ctx) {
    // With reasons required an empty reason is no answer: the OK button is
    // inactive then, and Enter in the empty field must not stand in for it.
    if (answer != 2 && (m_nAppFlags & 0x2000000) &&
        Params(ctx)["Reason"].GetWString().c_str()[0] == 0)
        return 0;
    const int32_t data = m_nPendingMouseData;
    if (answer == 2) {
        m_nReasonState = 1;
        if (data)
            ProtectorRoot()->DataOperation(VQD_UNDO, data, ctx, nullptr, nullptr, 0, nullptr,
                                           nullptr, nullptr);
    } else {
        m_nReasonState = 0;
        if (data) {
            const int64_t began = m_nLastTreatmentTime;
            int32_t operation = 0;
            WriteAuditRecord(32, data, &operation, "Treatment", m_PendingMouseDetail.c_str(),
                             "Start", ctx, &began);
            const CVQVar history = (*ctx->m_pCurrVars)["Datas"][data]["Tables"]["History"];
            const int32_t n = history.GetSize();
            if (n > 0) history[n - 1]["Reason"] = Params(ctx)["Reason"].GetWString().c_str();
            // The end as the edit announced it: a failed edit is no success.
            WriteAuditRecord(32, data, &operation, "Treatment", m_PendingMouseDetail.c_str(),
                             m_bPendingMouseStopped ? "Stop" : "OK", ctx);
        }
    }
    m_nPendingMouseData = 0;
    m_PendingMouseDetail.clear();
    m_bPendingMouseStopped = false;
    return 0;
}

int32_t CVQManager::BuildReasonDialog(IVQWidger* widger, CVQStatus* ctx) {
    CVQPanelWriter p(widger, ctx, ProtectorKey(), this);
    if (m_nReasonState < 3) return 0;
    auto command = [&](int32_t answer) {
        p.BindTo(this, DialogCommand, answer, 0, ProtectorCommand("OperDialog", std::to_string(answer), "").c_str());
    };
    const CVQVar reason = Params(ctx)["Reason"];
    p.Add(VQW_KIND_DIALOG, "Treatment", nullptr, VQWF_TOP_LEVEL, 0, 0, nullptr, nullptr);
    command(2);
    p.Add(VQW_KIND_OPEN_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
    p.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 10, 0, nullptr, nullptr);
    p.Add(VQW_KIND_OPEN_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
    p.Add(VQW_KIND_LABEL, "Reason", nullptr, 0, 0, 0, nullptr, nullptr);
    p.Add(VQW_KIND_EDIT, nullptr, &reason, VQW_WIDE_TEXT | VQWF_NATURAL_HEIGHT | VQWF_STRETCH_X,
          VQ_WTEXT, 0, nullptr, nullptr);
    p.Property(VQWP_SIZE, 36, 0);
    command(1);
    p.Add(VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
    p.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 10, 0, nullptr, nullptr);
    p.Add(VQW_KIND_OPEN_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
    const bool empty = reason.GetWString().c_str()[0] == 0;
    p.Add(VQW_KIND_BUTTON, "OK", nullptr, (m_nAppFlags & 0x2000000) && empty ? VQWF_DISABLED : 0, 0,
          0, nullptr, nullptr);
    command(1);
    p.Add(VQW_KIND_BUTTON, "Cancel", nullptr, 0, 0, 0, nullptr, nullptr);
    command(2);
    p.Add(VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
    p.Add(VQW_KIND_CLOSE_GROUP, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
    return 0;
}
