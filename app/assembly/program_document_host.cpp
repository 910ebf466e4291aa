#include "app/assembly/program_document_host.h"

#include <cstdint>

#include "app/core/instrument/instrument_setup.h"
#include "sdk/vq_codes.h"

CVQProgramDocumentHost::CVQProgramDocumentHost(CVQRoot& root)
    : CVQServicesDocumentHost(root.Services()), m_Root(root) {}

uint32_t CVQProgramDocumentHost::ApplicationFlags() {
    return m_Root.Runner().m_AppFlags.load();
}

double CVQProgramDocumentHost::CurrentLaser() {
    CVQCallContexts* contexts = m_Root.Contexts();
    if (!contexts || !m_Root.Services().pMotors) return 0.0;
    return m_Root.MoveMotor("Laser", contexts->Context(CVQCallContexts::kGuiContext), 0, nullptr,
                            nullptr);
}

void CVQProgramDocumentHost::EnsureAbsUnitNames(const VQDataContext& context) {
    CVQInstrumentSetup::InitAbsUnitNames(context.data);
}

void CVQProgramDocumentHost::Announce(const VQDataContext& context, int32_t dataId, int32_t* word,
                                      const char* title, const char16_t* file,
                                      const char* phase) {
    m_Root.RootCall(VQR_OPERATION_EVENT, context.status, VQEV_AUDIT, dataId, word,
                    const_cast<char*>(title), const_cast<char16_t*>(file),
                    const_cast<char*>(phase));
}

void CVQProgramDocumentHost::OpenedEvent(const VQDataContext& context, int32_t dataId,
                                         int32_t* flags) {
    m_Root.RootCall(VQR_OPERATION_EVENT, context.status, VQEV_OPEN_FLAGS, dataId, flags, nullptr,
                    nullptr, nullptr);
}

void CVQProgramDocumentHost::Progress(const VQDataContext& context, int32_t done, int32_t total,
                                      const char* text) {
    // General call 1 takes i1 of i2 - 1 steps: one step more gives done of total.
    const int32_t steps = total > 0 && total < INT32_MAX ? total + 1 : total;
    m_Root.RootCall(VQR_PROGRESS, context.status, done, steps, const_cast<char*>(text), nullptr,
                    nullptr, nullptr);
}

void CVQProgramDocumentHost::ResetProgress(const VQDataContext& context) {
    m_Root.RootCall(VQR_PROGRESS, context.status, -1, -1, nullptr, nullptr, nullptr, nullptr);
}
