// The procedures' CSV logs, kept in a folder of the settings (setup
// "LogFolder", default the user's data folder): the title line and the last
// run lines copied into the parameters, and the dialog that shows them,
// newest line first.

#include <deque>
#include <fstream>

#include "calibration.h"
#include "platform/os/folders.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"
#include "sdk/vq_widger.h"

namespace {

// What differs between the two logs. header and lines name the parameter nodes that ReadLog fills
// and BuildLogDialog shows; title and table also serve as keys for the stored state of the window
// and its scroll area.
struct LogKind {
    const char* file;
    const char* header;
    const char* lines;
    const char* title;
    const char* table;
    int32_t width, height, block;
};

constexpr LogKind kCalibrationLog{"CalibrationLog.csv", "Header", "Logs", "Calibration Log", "Calibration", 160, 100, 412};
constexpr LogKind kAlignmentLog{"AlignmentLog.csv", "AAHeader", "AALogs", "Alignment Log", "Alignment", 100, 100, 459};

void BuildLogDialog(CVQPanelWriter& panel, CVQCalibration& self, const LogKind& log, CVQStatus* ctx) {
    const CVQVar state = panel.WidgetState(log.title);
    panel.Add(VQW_KIND_FLOATING, log.title, &state, 0x800000, 1);
    // Returning from the dialog sets m_nDialog to 0 through Oper, so OnCalibrationDialog stops
    // declaring it.
    panel.Bind(CVQCalibration::Oper, VQI_DIALOG_RETURN, 0,
               "&CVQCalibration::Oper,GetParam_(VQI_DIALOG_RETURN),GetParam_(0)");
    panel.Open();
    const CVQVar table = panel.WidgetState(log.table);
    panel.Add(VQW_KIND_SCROLL, nullptr, &table, 3, 3);
    panel.Size(log.width, log.height);
    // The title line alone decides the number of columns. A title without a comma splits into
    // nothing, so the table then has no columns.
    const std::vector<std::string> titles =
        SplitFields(",", self.Params(ctx)[log.header].GetString().c_str());
    const auto n = static_cast<int32_t>(titles.size());
    panel.Open();
    // A column is a label and a separator, so three titles need six grid cells per row. The title
    // row and the rows below must both keep to this pattern.
    panel.Grid(log.block, 0, 2 * n);
    for (const std::string& title : titles) {
        panel.Add(VQW_KIND_SMALL_LABEL, title.c_str(), nullptr, 2);
        panel.Add(VQW_KIND_SEPARATOR, nullptr, nullptr, 2);
    }
    const CVQVar lines = self.Params(ctx)[log.lines];
    // ReadLog stores the oldest line at 0, so counting down puts the newest on top.
    for (int32_t k = lines.GetSize() - 1; k >= 0; --k) {
        const std::vector<std::string> fields = SplitFields(",", lines[k].GetString().c_str());
        for (int32_t c = 0; c < n; ++c) {
            // A short line is filled up with empty cells and a long one is cut at n; either would
            // otherwise shift the rows after it. With three titles, "a,b" gives "a", "b" and "".
            panel.Add(VQW_KIND_LABEL, c < static_cast<int32_t>(fields.size()) ? fields[static_cast<size_t>(c)].c_str() : "",
                      nullptr, 2);
            panel.Add(VQW_KIND_SEPARATOR, nullptr, nullptr, 2);
        }
    }
    // Closes the grid, the scroll area and the window, in that order.
    panel.Close();
    panel.Close();
    panel.Close();
}

}  // namespace

// Empty fields are kept: "a,,b" gives "a", "" and "b", and "a," gives "a" and "". A text such as
// "abc" gives no field at all, not one. The separator must not be empty, or the search would never
// advance.
std::vector<std::string> SplitFields(const std::string& separator, const std::string& text) {
    std::vector<std::string> fields;
    size_t start = 0, at = text.find(separator);
    if (at == std::string::npos) return fields;
    while (at != std::string::npos) {
        fields.push_back(text.substr(start, at - start));
        start = at + separator.size();
        at = text.find(separator, start);
    }
    // The rest after the last separator, possibly empty.
    fields.push_back(text.substr(start));
    return fields;
}

std::string CVQCalibration::LogFile(const CVQStatus* ctx, bool alignment) const {
    const std::string folder = Setup(ctx)["LogFolder"].GetString().c_str();
    const std::filesystem::path base = folder.empty() ? kestrola::os::userDataFolder() : std::filesystem::path(folder);
    return (base / (alignment ? kAlignmentLog : kCalibrationLog).file).string();
}

// Reads the file to its end before touching a parameter, so a failure part way leaves the previous
// log in place. Both logs go through here; the flag picks file and nodes.
int32_t CVQCalibration::ReadLog(CVQStatus* ctx, bool alignment) {
    const LogKind& log = alignment ? kAlignmentLog : kCalibrationLog;
    std::ifstream file(LogFile(ctx, alignment), std::ios::binary);
    if (!file) return -1;
    // The title line and the newest run lines only: a log grows by a line
    // per run for as long as the instrument lives.
    constexpr size_t kKept = 101;
    std::string title;
    std::deque<std::string> runs;
    size_t lines = 0;
    bool endsWithBreak = false;
    for (std::string line; std::getline(file, line); ++lines) {
        // getline meets the end of the file only when the line has no break after it, so the value
        // left by the last line tells how the file ends.
        endsWithBreak = !file.eof();
        // The file is opened as binary, so the carriage return of a Windows line end has to be
        // taken off here.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (lines == 0) {
            title = std::move(line);
            continue;
        }
        runs.push_back(std::move(line));
        if (runs.size() > kKept) runs.pop_front();
    }
    if (file.bad()) return -1;  // unreadable (a folder, a failing disk): the lines shown stay
    // The last 100 run lines of a file that ends with a line break, the last
    // 101 when its last line has none.
    if (endsWithBreak && runs.size() == kKept) runs.pop_front();
    const CVQVar params = Params(ctx);
    params[log.header] = title.c_str();
    // The old lines go first: a shorter log would otherwise leave their tail behind, and the
    // dialog shows as many lines as the node holds.
    params[log.lines].Remove(1);
    int32_t k = 0;
    for (const std::string& run : runs) params[log.lines][k++] = run.c_str();
    return 0;
}

int32_t CVQCalibration::ReadCalibrationLog(CVQStatus* ctx) {
    return ReadLog(ctx, false);
}

int32_t CVQCalibration::ReadAlignmentLog(CVQStatus* ctx) {
    return ReadLog(ctx, true);
}

int32_t BuildCalibrationLogDialog(IVQWidger* widger, CVQCalibration& self, CVQStatus* ctx) {
    CVQPanelWriter panel(widger, ctx, self.Key(), &self);
    BuildLogDialog(panel, self, kCalibrationLog, ctx);
    return 0;
}

int32_t BuildAlignmentLogDialog(IVQWidger* widger, CVQCalibration& self, CVQStatus* ctx) {
    CVQPanelWriter panel(widger, ctx, self.Key(), &self);
    BuildLogDialog(panel, self, kAlignmentLog, ctx);
    return 0;
}

// Called whenever dialogs are declared; it adds one only while Oper has left 1 (calibration) or 6
// (alignment) in the state. The state is read once, so both tests below see the same value.
int32_t OnCalibrationDialog(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    auto& self = *static_cast<CVQCalibration*>(object);
    const int32_t state = self.m_nDialog.load();
    if (state != 1 && state != 6) return 0;
    auto* widger = reinterpret_cast<IVQWidger*>(widgerWord);
    return state == 1 ? BuildCalibrationLogDialog(widger, self, ctx) : BuildAlignmentLogDialog(widger, self, ctx);
}
