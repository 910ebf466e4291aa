#pragma once
// VQAutoCalibration's pieces: the alignment and calibration procedures
// (scripts run by VQScript), their status with time stamps and expiration,
// their logs, the service panel and the laser spot centring.
//
// Nodes: "Setup"/<key> and "Hardware"/"Devices"/<key> of the configuration,
// "Params"/<key> of the parameters, "Widgets"/<key> of the current data.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "sdk/vq_module.h"

class IVQWidger;

enum CalibrationOper : int32_t {
    VQI_SCRIPT_SHOW_CALIBRATION_LOG = 1,
    VQI_DIALOG_RETURN = 2,
    VQI_SCRIPT_START_AUTOCALIBRATION = 3,
    VQI_CHOOSE_VALIDATION_SCRIPT = 4,
    VQI_SCRIPT_START_AUTOALIGNEMENT = 5,
    VQI_SCRIPT_SHOW_ALIGNMENT_LOG = 6,
    VQI_SCRIPT_START_AUTOALIGNEMENT_PAD = 7,
};

class CVQCalibration {
public:
    void Bind(IVQRoot* root, int32_t key) { m_pRoot = root, m_nKey = key; }
    IVQRoot* Root() const { return m_pRoot; }
    int32_t Key() const { return m_nKey; }
    CVQVar Setup(const CVQStatus* ctx) const;
    CVQVar Device(const CVQStatus* ctx) const;
    CVQVar Params(const CVQStatus* ctx) const;

    static int32_t Oper(void* object, int32_t code, int32_t, CVQStatus* ctx);
    // Alignment flag 0 or 1, calibration flag 0 or 2.
    void GetCalibrationFunctions(const CVQStatus* ctx, int32_t& alignment, int32_t& calibration) const;
    // The entry of the current laser and grating; kNoCalibrationEntry when
    // their positions give no integer.
    static constexpr int32_t kNoCalibrationEntry = -1;
    int32_t CalibrationIndex(CVQStatus* ctx) const;
    double LaserPosition(CVQStatus* ctx) const;
    // The local time now, as seconds since the epoch.
    std::time_t Now(CVQStatus* ctx) const;

    // Status decisions, true for green (calibration_status.cpp).
    bool AlignmentValid(CVQStatus* ctx);
    bool CalibrationValid(CVQStatus* ctx);

    // Logs (calibration_logs.cpp): 0 when read, -1 when the file is missing
    // or unreadable (the parameters are then left as they were).
    int32_t ReadCalibrationLog(CVQStatus* ctx);
    int32_t ReadAlignmentLog(CVQStatus* ctx);
    std::string LogFile(const CVQStatus* ctx, bool alignment) const;

    std::atomic<int32_t> m_nDialog{0};

private:
    int32_t ReadLog(CVQStatus* ctx, bool alignment);
    void RunScript(const char* name, const char* missing, const char* title, int32_t code, CVQStatus* ctx);

    IVQRoot* m_pRoot = nullptr;
    int32_t m_nKey = 0;
};

CVQCalibration& Calibration();

// "2016-05-11 12:20" into its fields (untouched for an empty text).
void ParseTimeStamp(const std::string& text, int32_t& year, int32_t& month, int32_t& day, int32_t& hour,
                    int32_t& minute);
// The stamp as local time; false when it is not usable.
bool StampTime(const std::string& text, std::time_t& when);
// The fields between separators, none when the text holds no separator.
std::vector<std::string> SplitFields(const std::string& separator, const std::string& text);

int32_t BuildCalibrationStatusBar(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx);
int32_t BuildCalibrationPanel(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx);
int32_t BuildAlignmentConfigPage(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx);
int32_t OnCalibrationDialog(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx);
// The log dialogs, declared by the "Dialog" hook while the dialog state asks.
int32_t BuildCalibrationLogDialog(IVQWidger* widger, CVQCalibration& self, CVQStatus* ctx);
int32_t BuildAlignmentLogDialog(IVQWidger* widger, CVQCalibration& self, CVQStatus* ctx);
int32_t CentreLaserSpot(int32_t videoId, int32_t channel, double fraction, CVQStatus* ctx);
