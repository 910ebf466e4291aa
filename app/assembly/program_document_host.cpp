#include "app/assembly/program_document_host.h"

#include "app/core/instrument/instrument_setup.h"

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
