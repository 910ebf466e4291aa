#pragma once
// The PLS side: node paths, the calibration set, model creation and
// application in the engine, the prediction plot and RMSEP, model files,
// the concentration tables, the statistics report and the PLS commands.

#include <filesystem>
#include <string>

#include "modules/common/custom/VQMultivariate/multivariate.h"

// PLS command values (CVQManager::Oper_PLS).
enum : int32_t {
    VQI_SOLO_PLS_SHOW_KNOWN_CONCENTRATION = 10,
    VQI_SOLO_SHOW_SCATTER_PLS = 11,
    VQI_SOLO_PLS_CALIBRATION_DELETE = 55,
    VQI_SOLO_PLS_CALIBRATION_CONC_OPEN = 59,
    VQI_SOLO_PLS_CALIBRATION_CONC_SAVE = 60,
    VQI_SOLO_PLS_CALIBRATION_CONC_DELETE = 61,
    VQI_SOLO_PLS_CALIBRATION_CONC_COPY = 62,
    VQI_SOLO_PLS_CALIBRATION_CONC_PASTE = 63,
    VQI_SOLO_PLS_MODELSTAT_DELETE = 64,
    VQI_SOLO_PLS_MODELSTAT_OPEN = 65,
    VQI_SOLO_PLS_MODELSTAT_OPEN_CHECK = 66,
    VQI_SOLO_PLS_MODELSTAT_OPEN_FILE = 67,
    VQI_SOLO_PLS_MODELSTAT_SAVE = 68,
    VQI_SOLO_PLS_MODELSTAT_COPY = 69,
    VQI_SOLO_PLS_MODELSTAT_STATSAVE = 70,
    VQI_SOLO_PLS_PREDICTION_COPY = 72,
    VQI_SOLO_PLS_PREDICTION_SAVE = 73,
    VQI_SOLO_PLS_PREDICTION_DELETE = 74,
    VQI_SOLO_PLS_KNOWN_LOAD = 75,
    VQI_SOLO_PLS_KNOWN_PASTE = 76,
    VQI_SOLO_PLS_KNOWN_DELETE = 77,
    VQI_SOLO_PLS_CREATEMODEL = 122,
    VQI_SOLO_PLS_RESTOREDATA = 124,
    VQI_SOLO_PLS_CREATEMODEL_RUN = 125,
    VQI_SOLO_PLS_APPLYMODEL = 126,
    VQI_SOLO_SHOW_PASS_PLS = 132,
};

CVQVar GetConcentrationNode(const CVQStatus* ctx);
CVQVar GetModelNode(const CVQStatus* ctx);
CVQVar GetPredictionNode(const CVQStatus* ctx);
CVQVar GetCalibrationList(const CVQStatus* ctx);
int32_t DeleteModel(const CVQStatus* ctx);

int32_t OperPLS(CVQManager& m, int32_t command, int32_t param, CVQStatus* ctx);
int32_t OperPLSProc(void* object, int32_t command, int32_t param, CVQStatus* ctx);
int32_t AddPLSModelProc(void* object, int32_t id, int32_t, CVQStatus* ctx);

// Calibration set.
void AppendCalibrationData(int32_t id, CVQStatus* ctx);
void OverwriteCalibrationData(int32_t id, CVQStatus* ctx);
void DeleteCalibrationData(const CVQVar& list, CVQStatus* ctx);
void AddCalibrationData(CVQStatus* ctx, int32_t id);
int32_t CountCalibrationSpectra(const CVQVar& list, CVQStatus* ctx);
void StoreCalibrationInModel(CVQStatus* ctx);
void RestoreCalibrationFromModel(CVQStatus* ctx);

// Engine runs.
HRESULT CreatePLSModel(CVQManager& m, int32_t mode, int32_t factors, CVQStatus* ctx);
HRESULT ApplyPLSModel(CVQManager& m, int32_t id, int32_t factors, CVQStatus* ctx);
bool GetListField(std::u16string_view text, int32_t index, double& value);
int32_t FormatPLSPrediction(std::u16string& text, CVQStatus* ctx);
HRESULT ImportPredictionScores(int32_t sourceID, int32_t unused, CVQStatus* ctx);

// Plot, RMSEP, model check.
HRESULT ShowPLSPrediction(int32_t mode, int32_t id, CVQStatus* ctx);
int32_t UpdatePLSRMSEP(CVQStatus* ctx);
int32_t CheckPLSModelSettings(CVQStatus* ctx);
// The model against its calibration set: -1 none, 0 in step, 1 rows, 2 columns, 3 values, 4 spectra changed.
int32_t CheckPLSModelState(CVQStatus* ctx);

// Model files: the file as the dialog chose it.
int32_t SaveModelFile(const std::filesystem::path& file, CVQStatus* ctx);
int32_t LoadModelFile(CVQManager& m, const std::filesystem::path& file, CVQStatus* ctx);
void RegisterModelFileType();

// Tables.
int32_t PasteConcentrationTable(const std::u16string& text, CVQStatus* ctx);
int32_t LoadConcentrationFile(const std::filesystem::path& file, CVQStatus* ctx);
int32_t SaveConcentrationFile(const std::filesystem::path& file, CVQStatus* ctx);
std::u16string ConcentrationText(CVQStatus* ctx, char16_t separator);
// The table on the clipboard, its fields separated by tabs.
int32_t CopyConcentrationTable(CVQStatus* ctx);
int32_t CommitConcentrationTable(CVQStatus* ctx);
int32_t PasteKnownTable(const std::u16string& text, CVQStatus* ctx);
int32_t LoadKnownFile(const std::filesystem::path& file, CVQStatus* ctx);
int32_t CheckKnownTable(CVQStatus* ctx, bool forceRows, bool forceColumns);

// Report.
std::string FormatCompactExponent(double value);
int32_t StatisticsReport(std::u16string& text, CVQStatus* ctx);

// The PLS panel and the follow-ups of the dialogs' buttons.
int32_t BuildPLSPanel(CVQManager& m, IVQWidger* widger, CVQStatus* ctx);
int32_t PLSDialogFollowUp(CVQManager& m, int32_t command, int32_t param, CVQStatus* ctx);
