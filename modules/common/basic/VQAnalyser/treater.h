#pragma once
// The treatment module's one state object: the root and module key kept from
// the first entry call, and the pending spike request the "Background" hook
// carries out.

#include <cstdint>
#include <mutex>

#include "sdk/module_utils.h"
#include "sdk/vq_module.h"
#include "sdk/vq_root.h"
#include "sdk/vq_status.h"

// One click of the spike editor, handed over whole so that the background
// pass never sees x of one click with y of another.
struct VQSpikeRequest {
    int32_t dataID = 0;  // 0 = none
    double x = 0;
    double y = 0;
    int32_t depth = 0;
};

// A class whose name other modules also use lives in namespace analyser, so one program
// holding both never mixes them; the module names it unqualified.
namespace analyser {
// Command object of the "Combine data" section; it holds no data.
struct CVQBeter {};
}  // namespace analyser
using analyser::CVQBeter;

class CVQTreater {
public:
    // The root and the module's own key, kept from the first call.
    CVQModuleState& Module() { return m_Module; }
    bool Started() const { return m_Module.Started(); }
    IVQRoot* Root() const { return m_Module.Root(); }
    int32_t ModuleKey() const { return m_Module.Key(); }
    const int32_t* ModuleKeyAddress() const { return m_Module.KeyAddress(); }

    // Replaces any request still pending.
    void PostSpike(const VQSpikeRequest& request) {
        std::lock_guard<std::mutex> hold(m_SpikeLock);
        m_Spike = request;
    }
    // The pending request, emptied; dataID 0 when none.
    VQSpikeRequest TakeSpike() {
        std::lock_guard<std::mutex> hold(m_SpikeLock);
        VQSpikeRequest taken = m_Spike;
        m_Spike = VQSpikeRequest{};
        return taken;
    }

    CVQCriticalSection m_CorrectionLock;
    CVQBeter m_Beter;

private:
    CVQModuleState m_Module;
    std::mutex m_SpikeLock;
    VQSpikeRequest m_Spike;
};

CVQTreater& Treater();
