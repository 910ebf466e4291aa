#pragma once
// The subsystems of the main program that live behind the root: the error
// list, messages and progress, the instrument set-up and the motors, the
// script host, the math services (numerics,
// the parser and optimizer pools) and the data-document store. Constructing CVQSubsystems binds
// them to the root's services and pools; the set-up steps then run on call context 0 in start-up
// order, and ShutDown purges the unused data once the main loop has ended. Destroying it unbinds
// everything from the root before the services go away: destroy it before the root, once no call
// can reach the services any more.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/assembly/program_document_host.h"
#include "app/core/instrument/instrument_setup.h"
#include "app/core/messages/message_service.h"
#include "app/core/instrument/motor_moves.h"
#include "app/core/root.h"
#include "app/core/script_host/script_host.h"
#include "app/data/document_service.h"
#include "app/data/documents.h"
#include "app/math/math_services.h"

// One set-up step, named as start-up orders its steps.
struct VQSubsystemStep {
    std::string name;
    std::function<void(CVQStatus* context0)> run;
};

class CVQSubsystems {
public:
    explicit CVQSubsystems(CVQRoot& root);
    ~CVQSubsystems();
    CVQSubsystems(const CVQSubsystems&) = delete;
    CVQSubsystems& operator=(const CVQSubsystems&) = delete;

    // The steps this assembly serves, in start-up order: "instrument",
    // "formula presets", "documents", "script host". Each runs at most once.
    std::vector<VQSubsystemStep> SetUpSteps();
    // Their names, in the same order.
    static std::vector<std::string> StepNames();
    // Runs every step in order on context 0.
    void SetUp(CVQStatus* context0);
    // At shutdown, after the main loop: the unused data go (once).
    void ShutDown(CVQStatus* context0);

    CVQMathServices& Math() { return m_Math; }
    CVQDocuments& Documents() { return m_Documents; }
    CVQInstrumentSetup& Instrument() { return m_Instrument; }
    CVQMotors& Motors() { return m_Motors; }
    CVQMessageService& Messages() { return m_Messages; }
    CVQScripter& Scripter() { return m_Scripter; }

private:
    void BindToRoot();
    void UnbindFromRoot();
    void SetUpInstrument(CVQStatus* context0);
    void InstallPresets(CVQStatus* context0);
    void OpenDocuments(CVQStatus* context0);
    void StartScriptHost(CVQStatus* context0);
    VQMathRootHooks MakeMathHooks();

    CVQRoot& m_Root;
    CVQMessageService m_Messages;
    CVQMotors m_Motors;
    CVQInstrumentSetup m_Instrument;
    CVQMathServices m_Math;
    CVQProgramDocumentHost m_DocumentHost;
    CVQDocuments m_Documents;
    CVQDocumentService m_DocumentService;
    CVQScripter m_Scripter;
    bool m_bInstrumentDone = false;
    bool m_bPresetsDone = false;
    bool m_bDocumentsDone = false;
    bool m_bScriptHostDone = false;
    bool m_bShutDown = false;
};
