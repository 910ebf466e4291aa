#pragma once
// VQTiler: compact tiles in place of a few standard panel pieces (the data
// range, the start-up option), the root's single input-event handler (motor
// "Init" groups, profile switches, start-up options, the spectral window's
// label, the system initialisation, the widget texts, click log and widget
// export) and the "Data range" tile.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/gdi_types.h"
#include "sdk/vq_module.h"
#include "sdk/vq_root.h"
#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"
#include "sdk/vq_widger.h"

inline constexpr int32_t VQI_OPERH_PROFILE = 0;

class CVQManager {
public:
    int32_t BuildUserTile(IVQWidger* w, CVQStatus* ctx);
    int32_t BuildDataRangeTile(IVQWidger* w, CVQStatus* ctx);
    int32_t OnTilerEvent(int32_t type, int32_t n, void* p1, void* p2, void* p3, void* p4, CVQStatus* ctx);
    int32_t InitMotor(int32_t motorKey, int32_t, CVQStatus* ctx);
    int32_t OperH(int32_t what, int32_t, CVQStatus* ctx);
    void InitializeSystem(CVQStatus* ctx);

private:
    void MotorGroup(int32_t motor, IVQWidger* w, int32_t* handled, CVQStatus* ctx);
    void ProfileGroup(IVQWidger* w, CVQStatus* ctx);
    void WindowLabel(char* buffer, CVQStatus* ctx);
    void StartUpOptions(IVQWidger* w, CVQStatus* ctx);
    // Event 8: a declared widget's text (no table), a message on widget n, or
    // Ctrl+W (n < 0); sdk/vq_widget_table.h gives what the widget system hands.
    void HandleWidgetEvent(int32_t n, const MSG* message, const void* table, void* p3,
                           CVQStatus* ctx);
    void StoreWidgetText(int32_t n, const char16_t* text);
    std::u16string WidgetText(int32_t n) const;
    void LogClick(int32_t n, const MSG& message, const void* table, int32_t count, CVQStatus* ctx);
    void ExportWidgets(const void* table, int32_t count, CVQStatus* ctx);

    bool m_bKeys = false;
    int32_t m_nSlit = 0, m_nHole = 0, m_nEdgeCut = 0;
    int32_t m_nLabelMotors = -1, m_nLabelUnit = -1;
    mutable std::mutex m_TextLock;
    std::vector<std::u16string> m_WidgetTexts;  // by widget index, from the declarations
};

// Where Ctrl+W writes "Widgets.html" and the pictures and reads "info.csv":
// "Widgets" in the user's data folder (not made by the module).
std::filesystem::path VQWidgetExportFolder();

CVQModuleState& TilerModule();
CVQManager& TilerManager();
