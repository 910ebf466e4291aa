// Whether the instrument still counts as aligned and calibrated for the
// current laser and grating: time stamps read as local time, expiration in
// days (alignment) or hours (calibration), and the status-bar entries.

#include <climits>
#include <cstdint>
#include <cstdlib>

#include "calibration.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"
#include "sdk/vq_widger.h"

namespace {

// Both values of a pair go into one VQWP_COLOURS property, so they change together. The status-bar
// test pins them in decimal: 0x0AFF00 is 720640.
constexpr int32_t kGreen[2] = {0x000000, 0x0AFF00};
constexpr int32_t kRed[2] = {0xFFFFFF, 0x0000FF};

// The decimal integer at the start of `text` (0 when there is none); a number
// past the 32-bit range reads as the range's end, so that it fails the
// field's range check instead of wrapping into it.
int32_t Field(const std::string& text) {
    // strtoll stops at the ends of the 64-bit range, so a field of twenty nines still arrives here
    // as a huge positive value and leaves as INT32_MAX.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

}  // namespace

// Cuts the text from left to right, looking for each separator in what the earlier fields left
// over. A missing separator gives its field 0 and consumes nothing: "2016-05-11" yields year 2016,
// month 5, day 0, hour 0 and minute 11. An empty text writes nothing, so callers set the fields
// beforehand.
void ParseTimeStamp(const std::string& text, int32_t& year, int32_t& month, int32_t& day, int32_t& hour,
                    int32_t& minute) {
    if (text.empty()) return;
    std::string rest = text;
    int32_t* fields[] = {&year, &month, &day, &hour};
    const char* separators[] = {"-", "-", " ", ":"};
    for (int i = 0; i < 4; ++i) {
        const size_t at = rest.find(separators[i]);
        if (at == std::string::npos) {
            *fields[i] = 0;
            continue;
        }
        *fields[i] = Field(rest.substr(0, at));
        rest = rest.substr(at + 1);
    }
    minute = Field(rest);
}

bool StampTime(const std::string& text, std::time_t& when) {
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0;
    ParseTimeStamp(text, year, month, day, hour, minute);
    if (!year || !month || !day) return false;
    if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return false;
    std::tm local{};
    // std::tm counts years from 1900 and months from 0: 2016-05 becomes 116 and 4.
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_isdst = -1;  // the system decides
    when = std::mktime(&local);
    return when != static_cast<std::time_t>(-1);
}

// Not a pure query: it moves the stored status between 2 and -2 as the expiration passes or is
// extended. Another laser or an unusable stamp returns before any write.
bool CVQCalibration::AlignmentValid(CVQStatus* ctx) {
    const CVQVar setup = Setup(ctx);
    const int32_t s = setup["AutoAlignmentStatus"];
    if (setup["AutoAlignmentLaser"].Get(0.0) != LaserPosition(ctx)) return false;
    if (s != 2 && s != -2) return false;
    std::time_t stamp = 0;
    if (!StampTime(setup["AutoAlignmentTimeStamp"].GetString().c_str(), stamp)) return false;
    const int32_t days = setup["AutoAlignmentExpirationTime"];
    // The comparison includes the last second: 10 days from May 1 08:00 expire at May 11 08:00.
    // The cast comes before the product so that it is computed in time_t; 30000 days would exceed
    // 32 bits in seconds.
    if (days > 0 && Now(ctx) >= stamp + static_cast<std::time_t>(days) * 86400) {
        if (s == 2) setup["AutoAlignmentStatus"] = -2;
        return false;
    }
    if (s == -2) setup["AutoAlignmentStatus"] = 2;
    return true;
}

bool CVQCalibration::CalibrationValid(CVQStatus* ctx) {
    const CVQVar setup = Setup(ctx);
    const int32_t i = CalibrationIndex(ctx);
    if (i == kNoCalibrationEntry) return false;
    const int32_t s = setup["CalibrationStatus"][i];
    if (s != 2 && s != -2) return false;
    std::time_t stamp = 0;
    if (!StampTime(setup["CalibrationTable"][i].GetString().c_str(), stamp)) {
        // Stamp and status are cleared together, so the next call already stops at the status
        // check.
        setup["CalibrationTable"][i] = "";
        setup["CalibrationStatus"][i] = 0;
        return false;
    }
    const int32_t hours = setup["AutoCalibrationExpirationTime"];
    // Unlike the alignment's days, negative hours count: -1 puts the limit an hour before the
    // stamp, which has passed for a stamp that is not in the future.
    if (hours != 0 && Now(ctx) >= stamp + static_cast<std::time_t>(hours) * 3600) {
        if (s == 2) setup["CalibrationStatus"][i] = -2;
        return false;
    }
    if (s == -2) setup["CalibrationStatus"][i] = 2;
    return true;
}

int32_t BuildCalibrationStatusBar(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    auto& self = *static_cast<CVQCalibration*>(object);
    int32_t alignment = 0, calibration = 0;
    self.GetCalibrationFunctions(ctx, alignment, calibration);
    CVQPanelWriter panel(reinterpret_cast<IVQWidger*>(widgerWord), ctx, self.Key(), object);
    const struct {
        bool enabled;
        const char* text;
        const char* tip;
        int32_t start, show;
        const char* green;
        const char* red;
        const char* logButton;
        const char* logCommand;
    } entries[] = {
        {alignment != 0, "AA", "AutoAlignment", VQI_SCRIPT_START_AUTOALIGNEMENT, VQI_SCRIPT_SHOW_ALIGNMENT_LOG,
         "PROC(Oper,VQI_SCRIPT_START_AUTOALIGNEMENT,3)", "PROC(Oper,VQI_SCRIPT_START_AUTOALIGNEMENT,2)",
         "Show Alignment Log", "&CVQCalibration::Oper,GetParam_(VQI_SCRIPT_SHOW_ALIGNMENT_LOG),GetParam_()"},
        {calibration != 0, "AC", "AutoCalibration", VQI_SCRIPT_START_AUTOCALIBRATION,
         VQI_SCRIPT_SHOW_CALIBRATION_LOG, "PROC(Oper,VQI_SCRIPT_START_AUTOCALIBRATION,3)",
         "PROC(Oper,VQI_SCRIPT_START_AUTOCALIBRATION,2)", "Show Calibration Log",
         "&CVQCalibration::Oper,GetParam_(VQI_SCRIPT_SHOW_CALIBRATION_LOG),GetParam_()"}};
    for (const auto& e : entries) {
        if (!e.enabled) continue;
        // The check may rewrite the stored status, so building the bar can change the settings.
        const bool valid = e.start == VQI_SCRIPT_START_AUTOALIGNEMENT ? self.AlignmentValid(ctx)
                                                                        : self.CalibrationValid(ctx);
        panel.Property(VQWP_NEXT_OPTIONS, 1);
        panel.Add(VQW_KIND_FRAMED_LABEL, e.text, nullptr, 0x800c0, 0, 0, nullptr, e.tip);
        const int32_t* colours = valid ? kGreen : kRed;
        panel.Property(VQWP_COLOURS, colours[0], colours[1]);
        // The value 3 or 2 also stands in the command text, from which the command's key is
        // derived; the two must agree.
        panel.Bind(CVQCalibration::Oper, e.start, valid ? 3 : 2, valid ? e.green : e.red);
        panel.Open();
        panel.Add(VQW_KIND_CONTEXT_POPUP, nullptr, nullptr, 0x101000, 1);
        // The popup is opened inside the label and the button added inside the popup, hence the
        // two closes.
        panel.Open();
        panel.Add(VQW_KIND_BUTTON, e.logButton);
        panel.Bind(CVQCalibration::Oper, e.show, 0, e.logCommand);
        panel.Close();
        panel.Close();
    }
    return 0;
}
