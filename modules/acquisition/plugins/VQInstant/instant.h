#pragma once
// VQInstant: recorded processing methods applied to spectra while they are
// acquired. The sequencer's event 11 diverts its data into a hidden raw
// twin; each event 10 (and the idle pass after each event 3) rebuilds the
// visible document as the raw data with every enabled method run on it;
// event 8 closes the twins. The module lives in its hooks and its widgets'
// command `CVQManager::Oper`.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "sdk/vq_module.h"
#include "sdk/vq_widger.h"

class CVQPanelWriter;

enum : int32_t {
    VQI_ADD_METHOD = 0,
    VQI_DEL_METHOD = 1,
    VQI_UP_METHOD = 2,
    VQI_DOWN_METHOD = 3,
};

class CVQManager {
public:
    void Start(IVQRoot* root, int32_t key, CVQStatus* ctx);
    CVQModuleState& Module() { return m_Module; }
    IVQRoot* Root() const { return m_Module.Root(); }
    int32_t Key() const { return m_Module.Key(); }

    int32_t OnAcqTrigger(int32_t event, int32_t* value, CVQStatus* ctx);
    int32_t OnIdle(CVQStatus* ctx);
    int32_t ApplyMethodsOnFly(CVQStatus* ctx);
    int32_t DropOnFlyDocuments(CVQStatus* ctx);
    int32_t Oper(int32_t code, int32_t index, CVQStatus* ctx);
    int32_t BuildMethodRow(IVQWidger* widger, CVQStatus* ctx);
    int32_t BuildInstantFrame(IVQWidger* widger, CVQStatus* ctx);

    // The nodes of the module.
    CVQVar FlyProc(const CVQStatus* ctx) const { return ParamRoot(ctx)["Params"]["VQAcquisition"]["FlyProc"]; }
    CVQVar Methods(const CVQStatus* ctx) const { return m_Module.Params(ctx)["Method"]; }
    CVQVar OnFly(const CVQStatus* ctx) const { return m_Module.Locals(ctx)["Temp"]["OnFly"]; }
    CVQVar Configured(const CVQStatus* ctx) const { return ConfigRoot(ctx)["Setup"]["UserGUI"]["IPMethods"]; }

private:
    void SyncConfiguredMethods(CVQStatus* ctx);
    // A gate open for this event: the switch of the acquisition's kind and one enabled method.
    bool GateOpen(CVQStatus* ctx) const;
    void BuildMethodList(CVQPanelWriter& w, CVQStatus* ctx);

    CVQModuleState m_Module;
    std::atomic<int32_t> m_nCounter{0}, m_nKind{0}, m_nLastEvent{0};
    int32_t m_nSeenCounter = 0;
    int32_t m_nConfiguredStamp = -1;
    std::recursive_mutex m_Processing;
};

CVQManager& Manager();
