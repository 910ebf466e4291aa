#pragma once
// The error list, messages and progress of the application core, behind the
// root's ReportError and ShowMessage and general calls 23, 24 and 62.
//
// Wiring at start-up: construct it with the root, call RegisterCalls once,
// and put it into the root's services as pMessages; it must outlive every
// call that can reach the root. The widget system installs the pump when the
// main window exists (and removes it before the window goes), and the tip
// anchors; every GUI build calls LayoutMessageBox with the widget service,
// and every update pass UpdateProgress with the pass's context.
//
// ShowMessage takes one of three roads: a time-out or a transparency makes a
// transient message in "Info"/"Temp"/"Message" (nothing waits); while the
// pump is installed the question is a message-box request served by the GUI
// thread; before that the installed user prompt (the system's box) answers.

#include <atomic>
#include <cstdint>

#include "app/core/messages/message_box_requests.h"
#include "app/core/messages/message_tip.h"
#include "app/core/messages/progress.h"
#include "app/core/root_services.h"

class CVQRoot;

class CVQMessageService final : public IVQMessageService {
public:
    explicit CVQMessageService(CVQRoot& root);
    CVQMessageService(const CVQMessageService&) = delete;
    CVQMessageService& operator=(const CVQMessageService&) = delete;

    void RegisterCalls();
    void SetPump(IVQMessagePump* pump) { m_Requests.SetPump(pump); }
    void SetTipAnchors(IVQTipAnchors* anchors) { m_pAnchors.store(anchors); }
    // The shared settings files were read at start-up: only then is a damaged
    // sub-tree file reported to the user.
    void SetSharedSettingsRead(bool read) { m_bSettingsRead.store(read); }

    int32_t ReportError(const char* source, int32_t id, const char* message, CVQStatus* ctx,
                        uint32_t flags) override;
    int32_t ShowMessage(const void* text, CVQStatus* ctx, const void* title, uint32_t boxType,
                        int32_t timeoutMs, int32_t transparency, uint32_t flags,
                        int32_t reserved) override;

    // GUI build: declares the open message box; with none open, shows the
    // deferred reports of the tree (failed allocations, damaged files).
    int32_t LayoutMessageBox(IVQWidger* widger, CVQStatus* ctx);
    // General call 62.
    int32_t ShowTip(IVQWidger* widger, CVQStatus* ctx, uint32_t flags, const char* text,
                    int32_t* answerWord);
    void UpdateProgress(CVQStatus* ctx) { m_Progress.UpdateProgress(Resolve(ctx)); }
    // The command of the box's buttons.
    int32_t OperDialog(int32_t answer, int32_t ignored) {
        return m_Requests.OperDialog(answer, ignored);
    }

    CVQMessageBoxRequests& Requests() { return m_Requests; }
    CVQProgress& Progress() { return m_Progress; }

private:
    CVQStatus* Resolve(CVQStatus* ctx) const;
    void ShowTransient(const void* text, CVQStatus* ctx, const void* title, int32_t timeoutMs,
                       int32_t transparency, uint32_t flags);
    int32_t AskSystemBox(const void* text, CVQStatus* ctx, const void* title, uint32_t boxType,
                         uint32_t flags);
    std::u16string Translate(const std::string& english, CVQStatus* ctx);
    bool PostDeferredReport(CVQStatus* ctx);

    CVQRoot& m_Root;
    CVQMessageBoxRequests m_Requests;
    CVQProgress m_Progress;
    std::atomic<IVQTipAnchors*> m_pAnchors{nullptr};
    std::atomic<bool> m_bSettingsRead{false};
    std::atomic<bool> m_bCorruptionShown{false};
};
