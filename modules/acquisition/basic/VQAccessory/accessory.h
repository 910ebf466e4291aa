#pragma once
// VQAccessory: the autofocus of the microscope. The focus controller on GPIB
// (piezo, reflection photodiode, its own search), the focus scan with its
// measures (reflection, spectrum, video contrast), the focus-curve record,
// the surface follow-up from a topography and the autofocus panel.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "sdk/vq_module.h"
#include "sdk/vq_root.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"

extern CVQModuleState g_Accessory;

// The focus controller (focus_link.cpp).
int32_t FocusTransfer(int32_t command, double* level, double* position, CVQStatus* ctx);
double FocusControl(int32_t operation, double value, CVQStatus* ctx);
int32_t PiezoAccess(double* scale, int32_t mode, double* z, CVQStatus* ctx);
// The pending transfer error ("" when none), taken off the controller.
std::string TakeFocusError();
int64_t TickMs(CVQStatus* ctx);

class CVQAutofocus {
public:
    static int32_t Oper(void* object, int32_t p1, int32_t p2, CVQStatus* ctx);
    static int32_t AGC(void* object, int32_t p1, int32_t p2, CVQStatus* ctx);

    int32_t Run(double* z, int32_t mode, int32_t type, CVQStatus* ctx);
    double ReadReflection(CVQStatus* ctx, double value);
    double VideoFocus(CVQStatus* ctx, int32_t action);
    void VideoJob(CVQStatus* ctx);
    bool Running() const { return m_nRunning.load() != 0; }

    std::atomic<int32_t> m_nDiodeSource{-1};
    double m_dKeptZ = 0;
    int32_t m_nZKept = 0;
    std::atomic<int32_t> m_nRunning{0};
    std::atomic<int32_t> m_nVideoState{0};
    int32_t m_nSurfaceMessage = 0;

private:
    struct Scan;
    double CurrentZ(bool controller, CVQStatus* ctx);
    void MoveZ(bool controller, double z, CVQStatus* ctx);
    int32_t Autofocus(double* z, int32_t mode, int32_t kind, bool surface, int32_t surfaceMode, CVQStatus* ctx);
    int32_t SurfaceFollowUp(double& start, double offset, int32_t mode, double* z, CVQStatus* ctx);
    // The value at one Z step; none when no spectrum could be taken (reported).
    std::optional<double> SpectralMeasure(Scan& scan, CVQStatus* ctx);
    int32_t PlaceSpectralWindow(double a, double b, CVQStatus* ctx);
    int32_t RecordProfile(int32_t pass, int32_t n, const double* values, const double* positions, double best,
                          CVQStatus* ctx);
    int32_t AccessoryPosition(const CVQStatus* ctx) const;
    int32_t Skip(const CVQStatus* ctx) const;

    std::mutex m_VideoLock;
    std::atomic<uint32_t> m_VideoStop{0};
};

CVQAutofocus& Autofocus();
int32_t FindTopography(CVQStatus* ctx);
int32_t BuildAutofocusPanel(void* object, intptr_t widger, intptr_t, CVQStatus* ctx);
