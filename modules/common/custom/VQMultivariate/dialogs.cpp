// The pending dialog: an operation stores its number in "Temp"/"PLSDialog"
// and returns; every GUI pass declares it; each button closes it (and runs
// its follow-up). Nothing blocks.

#include <cstdio>
#include <string>

#include "modules/common/custom/VQMultivariate/multivariate.h"
#include "modules/common/custom/VQMultivariate/pls.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace {

struct Button {
    const char* caption;
    uint32_t flags;
    int32_t command;
    const char* constant;
    int32_t param;  // 0: "GetParam_()", 1: the data ID, 2: "GetParam_(0)"
};

struct Dialog {
    int32_t number;
    const char* caption;
    const char* lines[2];
    uint32_t lineFlags[2];
    Button buttons[2];
    int32_t close;
    const char* closeConstant;
    int32_t keys[2];
};

constexpr const char* kTooManyOrFew =
    "The concentration data does not match the calibration data. There are too many or too few rows and columns.";
constexpr const char* kKnownTooManyOrFew =
    "The concentration data does not match the known concentration data. There are too many or too few rows and "
    "columns.";
constexpr const char* kTruncated = "Extra data will be truncated, and missing data will be set to zero.";

const Dialog kDialogs[] = {
    {78, "ERROR SOLO SERVER", {nullptr, nullptr}, {0x200000, 0},
     {{"OK", 0x200000, 80, "VQI_SOLO_PLS_DIALOG_ERROR_SOLO_OK", 2}, {}}, 80, "VQI_SOLO_PLS_DIALOG_ERROR_SOLO_OK",
     {6959, 6962}},
    {81, "Add calibration data", {"Calibration data already exist. Do you want to overwrite or append?", nullptr},
     {0x200000, 0},
     {{"Append", 0x200000, 83, "VQI_SOLO_PLS_DIALOG1_APPEND", 1},
      {"Overwrite", 0x200000, 84, "VQI_SOLO_PLS_DIALOG1_OVERWRITE", 1}},
     82, "VQI_SOLO_PLS_DIALOG1_CANCEL", {6977, 6980}},
    {85, "Add calibration data", {"The data are not compatible, and cannot be combined", nullptr}, {0x200000, 0},
     {{"Abort", 0x200000, 87, "VQI_SOLO_PLS_DIALOG2_ABORT", 0},
      {"Overwrite", 0x200000, 88, "VQI_SOLO_PLS_DIALOG2_OVERWRITE", 1}},
     86, "VQI_SOLO_PLS_DIALOG2_CANCEL", {6996, 6999}},
    {89, "Loading concentration data",
     {"The concentration data do not match the calibration data - there are too few concentration data.",
      "The missing values will be set to zero"},
     {0x600000, 0x600000},
     {{"Continue", 0x600000, 91, "VQI_SOLO_PLS_DIALOG3_CONTINUE", 0},
      {"Cancel", 0x600000, 90, "VQI_SOLO_PLS_DIALOG3_CANCEL", 1}},
     90, "VQI_SOLO_PLS_DIALOG3_CANCEL", {7015, 7019}},
    {92, "Loading concentration data",
     {"The concentration data do not match the calibration data - there are too many concentration data.",
      "The excess data will be truncated"},
     {0x200000, 0x600000},
     {{"Continue", 0x600000, 94, "VQI_SOLO_PLS_DIALOG4_CONTINUE", 0},
      {"Cancel", 0x600000, 93, "VQI_SOLO_PLS_DIALOG4_CANCEL", 1}},
     93, "VQI_SOLO_PLS_DIALOG4_CANCEL", {7035, 7039}},
    {95, "PLS Model", {"A PLS model already exists and will be overwritten.", nullptr}, {0x200000, 0},
     {{"Continue", 0x600030, 97, "VQI_SOLO_PLS_DIALOG5_CONTINUE", 0},
      {"Cancel", 0x600030, 96, "VQI_SOLO_PLS_DIALOG5_CANCEL", 1}},
     96, "VQI_SOLO_PLS_DIALOG5_CANCEL", {7055, 7058}},
    {98, "PLS Model",
     {"Number of columns and rows do not match. Data cannot be pasted.\nPlease check number of ingredients and "
      "concentrations.",
      nullptr},
     {0x200000, 0}, {{"OK", 0x600030, 99, "VQI_SOLO_PLS_DIALOG6_OK", 0}, {}}, 99, "VQI_SOLO_PLS_DIALOG6_OK",
     {7074, 7078}},
    {102, "PLS Model", {"A model already exists.  Do you want to replace the current model?", nullptr}, {0x200000, 0},
     {{"Yes", 0x600030, 103, "VQI_SOLO_PLS_DIALOG8_YES", 0}, {"No", 0x600030, 104, "VQI_SOLO_PLS_DIALOG8_NO", 0}},
     104, "VQI_SOLO_PLS_DIALOG8_NO", {7093, 7096}},
    {105, "PLS Model", {"The existing data will be overwritten with model spectra and concentrations.", nullptr},
     {0x200000, 0},
     {{"Continue", 0x600030, 106, "VQI_SOLO_PLS_DIALOG11_CONTINUE", 0},
      {"Cancel", 0x600030, 107, "VQI_SOLO_PLS_DIALOG11_CANCEL", 0}},
     107, "VQI_SOLO_PLS_DIALOG11_CANCEL", {7112, 7115}},
    {108, "PLS Model",
     {"You have not model or prediction data. Plese create or load model before set known concentration", nullptr},
     {0x200000, 0}, {{"Continue", 0x600030, 109, "VQI_SOLO_PLS_DIALOG12_CONTINUE", 0}, {}}, 109,
     "VQI_SOLO_PLS_DIALOG12_CONTINUE", {7131, 7134}},
    {110, "Loading concentration data", {kTooManyOrFew, kTruncated}, {0x600000, 0x600000},
     {{"Continue", 0x600000, 112, "VQI_SOLO_PLS_DIALOG14_CONTINUE", 0},
      {"Cancel", 0x600000, 111, "VQI_SOLO_PLS_DIALOG14_CANCEL", 1}},
     111, "VQI_SOLO_PLS_DIALOG14_CANCEL", {7149, 7155}},
    {113, "Loading known concentration data", {kTooManyOrFew, kTruncated}, {0x600000, 0x600000},
     {{"Continue", 0x600000, 115, "VQI_SOLO_PLS_DIALOG15_CONTINUE", 0},
      {"Cancel", 0x600000, 114, "VQI_SOLO_PLS_DIALOG15_CANCEL", 1}},
     114, "VQI_SOLO_PLS_DIALOG15_CANCEL", {7171, 7177}},
    {116, "Loading concentration data", {kKnownTooManyOrFew, kTruncated}, {0x600000, 0x600000},
     {{"Continue", 0x600000, 118, "VQI_SOLO_PLS_DIALOG16_CONTINUE", 0},
      {"Cancel", 0x600000, 117, "VQI_SOLO_PLS_DIALOG16_CANCEL", 1}},
     117, "VQI_SOLO_PLS_DIALOG16_CANCEL", {7193, 7199}},
    {119, "Loading known concentration data", {kKnownTooManyOrFew, kTruncated}, {0x600000, 0x600000},
     {{"Continue", 0x600000, 121, "VQI_SOLO_PLS_DIALOG17_CONTINUE", 0},
      {"Cancel", 0x600000, 120, "VQI_SOLO_PLS_DIALOG17_CANCEL", 1}},
     120, "VQI_SOLO_PLS_DIALOG17_CANCEL", {7215, 7221}},
};

std::string Binding(const char* constant, int32_t param) {
    const char* second = param == 1 ? "GetParam_(From.GetID())" : param == 2 ? "GetParam_(0)" : "GetParam_()";
    return std::string("&CVQManager::ErrorDialogComplete,GetParam_(") + constant + ")," + second;
}

}  // namespace

int32_t DialogCompleteProc(void* object, int32_t command, int32_t param, CVQStatus* ctx) {
    SoloLocals(ctx)["Temp"]["PLSDialog"].Remove(1);
    return PLSDialogFollowUp(*static_cast<CVQManager*>(object), command, param, ctx);
}

int32_t DeclarePLSDialog(CVQStatus* ctx, IVQWidger* widger, void* object) {
    const CVQVar temp = SoloLocals(ctx)["Temp"];
    if (!temp["PLSDialog"].Exists()) return 0;
    const int32_t number = temp["PLSDialog"];
    const Dialog* dialog = nullptr;
    for (const Dialog& d : kDialogs)
        if (d.number == number) dialog = &d;
    if (!dialog) return 0;
    CVQPanelWriter panel(widger, ctx, SoloKey(), object);
    const int32_t from = ActiveImage(ctx);
    const CVQVar caption = SoloLocals(ctx)["Caption"];
    caption = dialog->caption;
    const std::string title = NarrowText(caption);
    panel.Add(VQW_KIND_DIALOG, title.c_str(), nullptr, 0x1000);
    panel.BindTo(object, DialogCompleteProc, dialog->close, 0, Binding(dialog->closeConstant, 0).c_str());
    panel.Open();
    const int32_t key = SoloKey();
    auto grid = [&](int32_t identity, int32_t columns) {
        const int32_t flags = panel.Property(VQWP_NEXT_LAYOUT, static_cast<int32_t>(static_cast<uint32_t>(key) + identity));
        panel.Add(VQW_KIND_GRID, nullptr, nullptr, static_cast<uint32_t>(flags) + 0x100000, columns);
        panel.Open();
    };
    grid(dialog->keys[0], 1);
    const std::string error = NarrowText(temp["SoloError"]);
    for (int32_t i = 0; i < 2; ++i) {
        const char* line = dialog->number == 78 && i == 0 ? error.c_str() : dialog->lines[i];
        if (line) panel.Add(VQW_KIND_LABEL, line, nullptr, dialog->lineFlags[i]);
    }
    grid(dialog->keys[1], 10);
    panel.Add(VQW_KIND_LABEL, nullptr, nullptr, 1);
    for (const Button& button : dialog->buttons) {
        if (!button.caption) continue;
        panel.Add(VQW_KIND_BUTTON, button.caption, nullptr, button.flags);
        panel.BindTo(object, DialogCompleteProc, button.command, button.param == 1 ? from : 0,
                     Binding(button.constant, button.param).c_str());
    }
    panel.Add(VQW_KIND_LABEL, nullptr, nullptr, 1);
    panel.Close();
    panel.Close();
    panel.Close();
    return 0;
}
