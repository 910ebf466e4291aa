#pragma once
// VQMethod: a method is the branch "Info"/"Methods" of the current root, one
// child per recorded button command (its key, its two parameters and a copy
// of the owning modules' parameters, for stage commands the stage offsets
// from an origin). The widget system appends the items while application
// flag 8 is set and calls OnRecord; Oper replays them in two phases (the
// commands are found on the GUI thread, run on the call thread) and edits
// the list; RunMacro runs a method on one data for other modules.

#include <cstdint>
#include <vector>

#include "sdk/vq_module.h"
#include "sdk/vq_root.h"
#include "sdk/vq_status.h"
#include "sdk/vq_widger.h"

class CVQMethoder {
public:
    enum : int32_t {
        VQI_METHOD_RUN = 0,
        VQI_METHOD_SET = 1,
        VQI_METHOD_CLEAR = 2,
        VQI_METHOD_SELECT = 3,
        VQI_METHOD_MOVE = 4,
        VQI_METHOD_LOAD_SAVE = 8,
        VQI_METHOD_GET = 9,
        VQI_METHOD_PUT = 10,
        VQI_METHOD_GO_XYZ = 11,
    };
    // Application flags: a method is being recorded, a method runs.
    static constexpr int32_t kRecording = 0x8;
    static constexpr int32_t kRunning = 0x20;

    struct MethodStep {
        VQCommandProc method = nullptr;
        void* object = nullptr;
        int32_t param1 = 0;
        int32_t param2 = 0;
        uint32_t flags = 0;
    };

    CVQModuleState& Module() { return m_Module; }

    int32_t Oper(int32_t p1, int32_t p2, CVQStatus* ctx);
    int32_t OnRecord(int32_t item, int32_t flags, CVQStatus* ctx);
    void MoveToItem(int32_t mode, int32_t item, CVQStatus* ctx);
    // method: the method branch, nullptr for "Info"/"Methods". 0.
    int32_t RunMacro(const CVQVar* method, int32_t mode, int32_t dataID, CVQStatus* ctx);

    int32_t BuildMethodsFrame(IVQWidger* widgets, CVQStatus* ctx);
    int32_t BuildMethodsTab(IVQWidger* widgets, CVQStatus* ctx);
    int32_t BuildRunButton(IVQWidger* widgets, CVQStatus* ctx);
    int32_t BuildItemMenu(IVQWidger* widgets, CVQStatus* ctx);

    int32_t SelectedItem() const { return m_Index; }

private:
    void BuildMethodsPanel(IVQWidger* widgets, CVQStatus* ctx, int32_t frame);
    // Finds the items' commands (all with only = -1); a command whose widget
    // is greyed now is not taken and named in the error list. The result is
    // the caller's: a replay keeps it in m_Steps between its two phases, and
    // "RunMacro", which may run on another thread meanwhile, keeps its own.
    std::vector<MethodStep> ResolveSteps(const CVQVar& method, int32_t only, CVQStatus* ctx);
    void RunSteps(CVQStatus* ctx);
    void ReturnToOrigin(CVQStatus* ctx);
    void ReadPositions(double* xyz, CVQStatus* ctx);
    int32_t AppFlags(int32_t set, int32_t clear, CVQStatus* ctx);
    bool Permitted(int32_t event, CVQStatus* ctx, int32_t* answer = nullptr);
    CVQVar Methods(CVQStatus* ctx) const;
    CVQVar Temp(CVQStatus* ctx) const { return m_Module.Locals(ctx)["Temp"]; }
    int32_t Options(CVQStatus* ctx) const { return m_Module.Locals(ctx)["Mode"]; }

    CVQModuleState m_Module;
    int32_t m_Index = 0;
    bool m_bMenuPosted = false;  // SELECT posted the item menu for the next pass
    int32_t m_nOrigin = 0;
    double m_aOrigin[3] = {};
    std::vector<MethodStep> m_Steps;
};

CVQMethoder& Methoder();
