#include "app/assembly/subsystems.h"

#include <mutex>

#include "platform/os/text.h"

CVQSubsystems::CVQSubsystems(CVQRoot& root)
    : m_Root(root),
      m_Messages(root),
      m_Motors(root),
      m_Instrument(root),
      m_Math(&root.Services(), MakeMathHooks()),
      m_DocumentHost(root),
      m_Documents(&m_DocumentHost),
      m_DocumentService(m_Documents),
      m_Scripter(&root) {
    BindToRoot();
}

CVQSubsystems::~CVQSubsystems() {
    UnbindFromRoot();
}

VQMathRootHooks CVQSubsystems::MakeMathHooks() {
    CVQRoot& root = m_Root;
    VQMathRootHooks hooks;
    hooks.appMode = [&root]() -> int32_t {
        CVQCallContexts* contexts = root.Contexts();
        const CVQStatus* gui = contexts ? contexts->Context(CVQCallContexts::kGuiContext) : nullptr;
        if (!gui || !gui->m_pCurrVars) return 0;
        return static_cast<int32_t>((*gui->m_pCurrVars)["Info"]["AppMode"]);
    };
    hooks.displayOptions = [&root] { return root.Runner().m_DisplayOptions.load(); };
    hooks.moduleBaseFolder = [&root] {
        std::lock_guard guard(root.Runner().m_Lock);
        return kestrola::os::utf16ToUtf8(root.Runner().m_BaseFolder);
    };
    hooks.sharedOnly = [&root] { return (root.Runner().m_Options.load() & 1) != 0; };
    hooks.rootParser = [&root] { return root.GetParser(); };
    return hooks;
}

void CVQSubsystems::BindToRoot() {
    VQServices services = m_Root.Services();
    services.pNumerics = m_Math.Numerics();
    services.pDocuments = &m_DocumentService;
    services.pInstrument = &m_Instrument;
    services.pMotors = &m_Motors;
    services.pMessages = &m_Messages;
    m_Root.SetServices(services);
    m_Messages.RegisterCalls();
    m_Instrument.RegisterCalls();
    // The first parser the factory makes is the root's shared one, which is
    // also the process parser that installs the presets.
    m_Root.SetFormulaFactory(m_Math.FormulaFactory());
    m_Root.SetFitFactory(m_Math.FitFactory());
}

void CVQSubsystems::UnbindFromRoot() {
    // The handlers and the pools' instances refer to the services: they go first.
    m_Root.Calls().Register(VQR_CONFIG_FILES, VQCallLock::Unlocked, {});
    m_Root.Calls().Register(VQR_CONFIG_FILES, VQCallLock::Locked, {});
    m_Root.Calls().Register(VQR_TIME_ESTIMATE, VQCallLock::Locked, {});
    m_Root.Calls().Register(VQR_PANE_TIMER, VQCallLock::Locked, {});
    m_Root.Calls().Register(VQR_SHOW_TIP, VQCallLock::Unlocked, {});
    if (m_bScriptHostDone) {
        m_Root.Calls().Register(VQR_SCRIPT_QUEUE, VQCallLock::Unlocked, {});
        m_Root.Calls().Register(VQR_SCRIPT_DATA, VQCallLock::Unlocked, {});
        m_Root.Calls().Register(VQR_SCRIPT_TEXT, VQCallLock::Unlocked, {});
    }
    m_Root.SetFitFactory({});
    m_Root.SetFormulaFactory({});
    VQServices services = m_Root.Services();
    if (services.pNumerics == m_Math.Numerics()) services.pNumerics = nullptr;
    if (services.pDocuments == &m_DocumentService) services.pDocuments = nullptr;
    if (services.pInstrument == &m_Instrument) services.pInstrument = nullptr;
    if (services.pMotors == &m_Motors) services.pMotors = nullptr;
    if (services.pMessages == &m_Messages) services.pMessages = nullptr;
    m_Root.SetServices(services);
}

std::vector<VQSubsystemStep> CVQSubsystems::SetUpSteps() {
    return {
        {"instrument", [this](CVQStatus* context0) { SetUpInstrument(context0); }},
        {"formula presets", [this](CVQStatus* context0) { InstallPresets(context0); }},
        {"documents", [this](CVQStatus* context0) { OpenDocuments(context0); }},
        {"script host", [this](CVQStatus* context0) { StartScriptHost(context0); }},
    };
}

std::vector<std::string> CVQSubsystems::StepNames() {
    return {"instrument", "formula presets", "documents", "script host"};
}

void CVQSubsystems::SetUp(CVQStatus* context0) {
    for (const VQSubsystemStep& step : SetUpSteps()) step.run(context0);
}

void CVQSubsystems::SetUpInstrument(CVQStatus* context0) {
    if (m_bInstrumentDone || !context0) return;
    m_bInstrumentDone = true;
    m_Instrument.InitUnits(context0);
}

void CVQSubsystems::InstallPresets(CVQStatus* context0) {
    if (m_bPresetsDone || !context0 || !context0->m_pCurrVars) return;
    CVQParser* parser = CVQParser::ProcessParser();
    if (!parser) {
        m_Math.ReportError("Formula", 0, "No formula parser could be built.");
        return;
    }
    if (SUCCEEDED(parser->InitPresets(*context0->m_pCurrVars))) m_bPresetsDone = true;
}

void CVQSubsystems::OpenDocuments(CVQStatus* context0) {
    if (m_bDocumentsDone || !context0) return;
    m_Documents.OnTreeReady(DataContextOf(*context0));
    m_bDocumentsDone = true;
}

void CVQSubsystems::StartScriptHost(CVQStatus* context0) {
    if (m_bScriptHostDone || !context0) return;
    m_Scripter.RegisterCalls(m_Root.Calls(), context0);
    m_bScriptHostDone = true;
}

void CVQSubsystems::ShutDown(CVQStatus* context0) {
    if (m_bShutDown || !context0) return;
    m_bShutDown = true;
    m_Documents.PurgeUnused(DataContextOf(*context0));
}
