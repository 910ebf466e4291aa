// The AFM link's command receiver: dispatch of one request line, point sets,
// extra maps and channel data, Raman parameters and options, point
// measurements and single spectra.

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "afm_blocks.h"
#include "afm_link.h"
#include "platform/os/clock.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_par.h"

namespace kestrola::afm {

namespace {

// Letter case is ignored but the whole text must match, so "setpointlist" finds SetPointList while
// "SetPoint" does not. Command words, units, parameter names and ENABLE go through here.
bool Same(const std::string& a, const char* b) {
    return ::strcasecmp(a.c_str(), b) == 0;
}

// `format` must take exactly one double. snprintf cuts the result at 63 characters, far more than
// the "%g" used by G() can produce.
std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// "%g" keeps six significant digits and drops trailing zeros: 0.5 is sent as "0.5", 1234567 as
// "1.23457e+06". Coordinates, spectra and positions in the replies carry that precision.
std::string G(double value) {
    return Format("%g", value);
}

// Factor that turns a length in the client's unit into micrometres: 500 with "nm" becomes 0.5. A
// text that is none of the three units, an empty one included, counts as micrometres already.
double UnitScale(const std::string& unit) {
    if (Same(unit, "nm")) return 0.001;
    if (Same(unit, "mm")) return 1000.0;
    if (Same(unit, "m")) return 1000000.0;
    return 1.0;
}

// The spelling here matters beyond the comparison: these strings are passed on as keys into the
// configuration and as motor names.
const char* const kParts[] = {"Spectro",  "LaserPol", "RamanPol", "Pol2",  "Pol1",
                              "Detector", "Slit",     "Hole",     "Laser", "Grating"};

// Returns the table's own spelling, not the client's, so "laser" still reaches the "Laser" node.
// The pointer is to a literal and stays valid; nullptr means the name is no part, which lets
// callers test it inside an if.
const char* PartName(const std::string& name) {
    for (const char* part : kParts)
        if (Same(name, part)) return part;
    return nullptr;
}

}  // namespace

void Communication::Dispatch(const std::string& line) {
    WriteCommandLog(1, "Enter Receive");
    // Every received text is split as a request; a point line is then taken
    // by the list and traced with its command word emptied.
    SplitCommand(line);
    // Taken before PointLine() runs, because the last point of a list clears m_listReceiving.
    // Without this copy, that line would go on to the command chain below and get an
    // unsupported-command error as a second answer.
    const bool point = m_listReceiving == 1;
    if (point) {
        PointLine(line);
        m_command.clear();
    }
    std::string log = "Received command : " + m_command;
    // The argument count is held as text and converted here; a count that is not a number converts
    // to 0 and logs no arguments.
    for (int i = 0; i < std::atoi(m_argCount.c_str()); ++i) log += " " + m_args[i];
    WriteCommandLog(0, log);
    if (point) {
        WriteCommandLog(1, "Exit Receive");
        return;
    }
    const std::string& c = m_command;
    // The first match wins and its handler sends its own reply. An unknown word gets error 600,
    // led by the request id only when there is one, so the reply never begins with a stray space.
    if (Same(c, "LogOut"))
        LogOut();
    else if (Same(c, "SetPointList"))
        SetPointList();
    else if (Same(c, "SetPointGrid"))
        SetPointGrid();
    else if (Same(c, "PrepareKESTO"))
        PrepareKESTO();
    else if (Same(c, "StartKESTOLine"))
        StartKESTOLine();
    else if (Same(c, "CancelKESTO"))
        CancelKESTO();
    else if (Same(c, "GetKESTOData"))
        GetKESTOData();
    else if (Same(c, "SetExtraMap"))
        SetExtraMap();
    else if (Same(c, "Set3PointMeasurement"))
        Set3PointMeasurement();
    else if (Same(c, "SetRefreshMaps"))
        SetRefreshMaps();
    else if (Same(c, "SetOption"))
        SetOption();
    else if (Same(c, "SetRamanParams"))
        SetRamanParams();
    else if (Same(c, "SetRamanParameter"))
        SetRamanParameter();
    else if (Same(c, "GetRamanParam"))
        GetRamanParam();
    else if (Same(c, "EnableSpectralResponse"))
        EnableSpectralResponse();
    else if (Same(c, "SendAFMData"))
        SendAFMData();
    else if (Same(c, "SendAFMStream"))
        SendAFMStream(line);
    else if (Same(c, "GetSingleSpectrum"))
        GetSingleSpectrum();
    else if (Same(c, "StartRamanMeasurement"))
        StartRamanMeasurement();
    else if (Same(c, "SetActivePoint"))
        SetActivePoint();
    else
        SendLine((m_id.empty() ? std::string() : m_id + " ") + "Error 600 " + c +
                 " Command not supported");
    WriteCommandLog(1, "Exit Receive");
}

// The reply has to go out before the connection is closed. Listening starts again afterwards, so
// another client can connect without the module being restarted.
void Communication::LogOut() {
    SendLine(m_id + " OK");
    CloseClient("Server stopped");
    StartListening();
    m_root->RootCall(VQR_STOP, &m_ctxServer, -1, 0, nullptr, nullptr, nullptr, nullptr);
}

// Asks for stops, then polls the program's state until bit 2 is clear. It also returns when the
// context is stopped or the server loop ends, with no result to tell these apart, so a return
// alone does not prove that the program is idle.
void Communication::WaitQuiet() {
    m_root->RootCall(VQR_STOP, &m_ctxServer, 16, 0, nullptr, nullptr, nullptr, nullptr);
    m_root->RootCall(VQR_STOP, &m_ctxServer, 32, 0, nullptr, nullptr, nullptr, nullptr);
    while (true) {
        // Zeroed on each round, so a flag read in the previous round cannot keep the loop going.
        uint32_t state = 0;
        m_root->RootCall(VQR_STATE_FLAGS, &m_ctxServer, 0, 0, &state, nullptr, nullptr, nullptr);
        if (!(state & 2) || m_ctxServer.IsStopped() || !m_serverLoop.load()) return;
        VQPause(m_root, 100, &m_ctxServer);
    }
}

// Point sets ----------------------------------------------------------------

void Communication::SetPointList() {
    // Runs before anything else because the code below replaces m_points, which a measurement
    // indexes.
    WaitQuiet();
    // The size is read as a real number so that bad sizes can be told from good ones. "2.5" is cut
    // to 2, which differs from 2.5 and is refused; a negative number, NaN or one past 32 bits
    // becomes 0 before any cast that could not hold it.
    const double real = std::atof(Arg(1).c_str());
    uint32_t count = real >= 0 && real < 4294967296.0 ? static_cast<uint32_t>(real) : 0;
    if (static_cast<double>(count) != real || count > kMaxPoints) count = 0;
    // Refused before any state is changed, so the earlier point set and its overrides stay in
    // force. Text that is not a number reads as 0 and ends here too.
    if (count == 0) {
        WriteCommandLog(1, "Incorrect List Size");
        SendLine(m_id + " Error incorrect list size : " + Arg(1));
        return;
    }
    m_pointCount = count;
    // A negative override means "not set": the measurement then takes its exposure and
    // accumulations from the acquisition parameters. Each new point set starts that way.
    m_exposureOverride = -1.0;
    m_accumOverride = -1;
    SetMapName(std::string());
    WriteCommandLog(1, "Enter SetPointList");
    m_listScale = UnitScale(Arg(2));
    m_gridMode = 0;
    // The earlier set's maps are not built any more: this list's are, once
    // its last point came (a list cut short must not be mapped).
    m_mapsPending = 0;
    // Sized in full now, so PointLine() only fills in existing entries and points that have not
    // arrived read as 0, 0.
    m_points.assign(count, {0.0f, 0.0f});
    SendLine("OK Ready to receive " + std::to_string(count) + " points");
    m_listIndex = 0;
    // From here on Dispatch() hands each received line to PointLine() instead of the command
    // chain, until the last point clears this again.
    m_listReceiving = 1;
    // Kept because each point line is split like a request in Dispatch(), while the closing reply
    // has to carry the id of the SetPointList request.
    m_listNumericId = WireInteger(m_id);
}

// Takes one line "x y" of the list. For a list of three, the first two lines are answered "OK
// Point 0 ..." and "OK Point 1 ..."; the third gets the request's id, OK and the new list counter,
// and ends the receiving state.
void Communication::PointLine(const std::string& text) {
    // Guards the element access below; a line beyond the announced count only switches the
    // receiving state off.
    if (m_listIndex >= m_points.size()) {
        m_listReceiving = 0;
        return;
    }
    auto& point = m_points[m_listIndex];
    point = {0.0f, 0.0f};
    // The text is split at the first space. A line without a space, or one that starts with it,
    // leaves the point at 0, 0 but still counts towards the list.
    const size_t space = text.find(' ');
    if (space != std::string::npos && space != 0) {
        const CVQVar offset = Par()["AFMImageOffset"];
        // Only the client's number is scaled; the image offset is added as it stands. With "nm", a
        // value of 500 and an offset of 10, x becomes 0.5 + 10 = 10.5.
        point.first = static_cast<float>(std::atof(text.substr(0, space).c_str()) * m_listScale +
                                         static_cast<float>(offset["X"].Get(0.0)));
        point.second = static_cast<float>(std::atof(text.substr(space + 1).c_str()) * m_listScale +
                                          static_cast<float>(offset["Y"].Get(0.0)));
    }
    WriteCommandLog(0, "Received Point : " + G(point.first) + " " + G(point.second));
    if (m_listIndex + 1 >= m_pointCount) {
        // Only a complete list gets this far, so maps are never marked for building from a partly
        // filled one.
        m_mapsPending = 1;
        ++m_listCounter;
        SendLine(std::to_string(m_listNumericId) + " OK " + std::to_string(m_listCounter));
        m_listReceiving = 0;
        WriteCommandLog(1, "Exit SetPointList");
    } else {
        SendLine("OK Point " + std::to_string(m_listIndex) + " " + G(point.first) + " " +
                 G(point.second));
    }
    ++m_listIndex;
}

// Computes all points at once from origin, step, counts, angle, order and unit, and needs no
// further lines from the client. The reply carries the same counter that a finished point list
// advances.
void Communication::SetPointGrid() {
    WaitQuiet();
    const int columns = WireInteger(Arg(5));
    const int rows = WireInteger(Arg(6));
    // The product is formed in 64 bits, since 100000 by 100000 would wrap in 32 and could slip
    // under the limit. Counts of zero or less are not refused here; they give an empty point set
    // further down.
    if (columns > 0 && rows > 0 &&
        static_cast<uint64_t>(columns) * static_cast<uint64_t>(rows) > kMaxPoints) {
        // The earlier point set stays.
        WriteCommandLog(1, "Incorrect Grid Size");
        SendLine(m_id + " Error incorrect grid size : " + Arg(5) + " " + Arg(6));
        return;
    }
    m_exposureOverride = -1.0;
    m_accumOverride = -1;
    SetMapName(std::string());
    m_spectralResponse = 0;
    // SetFlag() also wakes a thread that waits on this flag, which a plain write to the parameter
    // tree would not do.
    SetFlag("KESTOInProgress", 0);
    const CVQVar offset = Par()["AFMImageOffset"];
    m_gridX0 = std::atof(Arg(1).c_str()) + static_cast<float>(offset["X"].Get(0.0));
    m_gridY0 = std::atof(Arg(2).c_str()) + static_cast<float>(offset["Y"].Get(0.0));
    m_gridStepX = std::atof(Arg(3).c_str());
    m_gridStepY = std::atof(Arg(4).c_str());
    m_gridCountX = columns;
    m_gridCountY = rows;
    // Goes straight into cos and sin, so the client has to send it in radians.
    m_gridAngle = std::atof(Arg(7).c_str());
    // Compared exactly below, in capitals, unlike the command and unit words.
    const std::string mode = Arg(8);
    m_unitScale = UnitScale(Arg(9));
    m_pointCount =
        columns > 0 && rows > 0 ? static_cast<uint32_t>(columns) * static_cast<uint32_t>(rows) : 0;
    m_gridMode = 1;
    m_points.assign(m_pointCount, {0.0f, 0.0f});
    const double c = std::cos(m_gridAngle), s = std::sin(m_gridAngle);
    // An empty grid never enters the loop, so the division by `columns` cannot meet a zero.
    for (uint32_t i = 0; i < m_pointCount; ++i) {
        const uint32_t row = i / columns;
        uint32_t column = i % columns;
        // Odd rows run backwards in this mode, so the path snakes without a long return. With four
        // columns, point 5 is row 1, column 1, and is turned into column 4 - 1 - 1 = 2.
        if ((row & 1) && mode == "BACKANDFORTH") column = columns - column - 1;
        // The step vector is rotated about the grid's first point and only then moved to the
        // origin. Turning the angle therefore leaves point 0 where it is.
        const double dx = column * m_gridStepX, dy = row * m_gridStepY;
        m_points[i] = {static_cast<float>((dx * c - dy * s + m_gridX0) * m_unitScale),
                       static_cast<float>((dx * s + dy * c + m_gridY0) * m_unitScale)};
    }
    m_mapsPending = 1;
    ++m_listCounter;
    SendLine(m_id + " OK " + std::to_string(m_listCounter));
}

// Moves the "Probe" cursor to a point of the current set; no measurement is started.
void Communication::SetActivePoint() {
    // A negative index becomes a very large unsigned one, so the single comparison below refuses
    // both ends of the range. The cast back to a signed number in the error text shows the client
    // the value it sent, such as -1.
    m_activePoint = static_cast<uint32_t>(WireInteger(Arg(1)));
    if (m_activePoint >= m_pointCount) {
        SendLine("600 Error Point " + std::to_string(static_cast<int32_t>(m_activePoint)) +
                 " not in the list");
        return;
    }
    const CVQVar probe = Data()["Cursors"]["Probe"]["Values"][0];
    probe["X"] = static_cast<double>(m_points[m_activePoint].first);
    probe["Y"] = static_cast<double>(m_points[m_activePoint].second);
    SendLine(m_id + " OK");
}

// Reads one "title[unit]" argument per map: "Height[nm]" gives the title "Height" and the unit
// "nm". An argument without both brackets, or starting with one, is taken whole as the title with
// no unit. An empty title marks the slot as unused, and the writers of channel data skip it.
void Communication::SetExtraMap() {
    for (int k = 0; k < kMapCount; ++k) {
        const std::string arg = Arg(k + 1);
        const size_t open = arg.find('['), close = arg.find(']');
        if (open != std::string::npos && close != std::string::npos && open != 0 && close != 0) {
            m_mapTitles[k] = arg.substr(0, open);
            m_mapUnits[k] = arg.substr(open + 1);
            // Drops the closing bracket, "nm]" to "nm". This relies on the bracket being the
            // argument's last character.
            if (!m_mapUnits[k].empty()) m_mapUnits[k].pop_back();
        } else {
            m_mapTitles[k] = arg;
            m_mapUnits[k].clear();
        }
    }
    SendLine(m_id + " OK");
}

// In this mode the first three map slots belong to the contact, non-contact and difference
// spectra. The AFM's own channels move up by three, in both m_mapTitles and m_mapIds.
void Communication::Set3PointMeasurement() {
    if (Same(Arg(1), "ENABLE")) {
        m_threePoint = 1;
        m_mapTitles[0] = "CONTACT";
        m_mapTitles[1] = "NON_CONTACT";
        m_mapTitles[2] = "DIFFERENCE";
    } else {
        m_threePoint = 0;
    }
    SendLine(m_id + " OK");
}

void Communication::SetRefreshMaps() {
    // Refresh() passes this on as the timer value with each changed map. Any word other than
    // ENABLE selects the long one.
    m_refreshInterval = Same(Arg(1), "ENABLE") ? 0 : 10000;
    SendLine(m_id + " OK");
}

namespace {

// An extra map opened for writing: its rows of P values, through its line
// access (the map is paged when large and stays so).
struct ExtraMap {
    // Labels the two position axes of the map and returns its argument, so that it can run inside
    // the constructor's initializer, before the line access is opened.
    static const CVQVar& Marked(const CVQVar& data) {
        const CVQVar axes = data["Matrix"]["Axis"];
        // \xB5 is the micro sign in the Windows code page used for narrow texts; the "m" after it
        // is no hex digit, so the escape ends there.
        axes[1]["UNIT"] = "\xB5m";
        axes[2]["UNIT"] = "\xB5m";
        axes[1]["Type"] = "X";
        axes[2]["Type"] = "Y";
        return data;
    }
    explicit ExtraMap(const CVQVar& data)
        : lines(Marked(data), true), length(lines.Points()), rows(lines.Rows()) {}
    bool IsOpen() const { return lines.IsOpen(); }
    float* Line(int32_t r) { return lines.Line(r); }
    // Has to stay the first member: members are initialised in declaration order, and `length` and
    // `rows` are read from it.
    DataLines lines;
    int32_t length = 0;
    int32_t rows = 0;
};

}  // namespace

// Requests whose maps are not there, or an extra map that cannot be
// written, still get an answer: the controller waits for one before its
// next request. With points, the maps could not be made (a map no block
// holds).
std::string Communication::NoMapsReply(const std::string& id) const {
    return id + (m_pointCount == 0 ? " Error No point set" : " Error Maps cannot be made");
}

std::string Communication::NoMapReply(const std::string& id, int title) const {
    if (m_pointCount == 0) return NoMapsReply(id);
    return id + " Error Extra map not available : " + m_mapTitles[title];
}

// Arg(1) is the point's index and the arguments from 2 on are up to ten channel values, one per
// extra map. The reply is sent only after all titled maps are written, so an error can come after
// some of them have already changed.
int32_t Communication::SendAFMData() {
    if (FAILED(BuildMaps(1, 0))) {
        SendLine(NoMapsReply(m_id));
        return E_FAIL;
    }
    m_activePoint = static_cast<uint32_t>(WireInteger(Arg(1)));
    m_numericId = WireInteger(m_id);
    // m_mapIds holds the spectrum maps first: one normally, three in three-point mode. Extra maps
    // therefore start at id slot 1 or 3, while their titles start at 0 or 3; channel 0 uses title
    // 0 with id slot 1, or title 3 with id slot 3.
    const int32_t z = m_threePoint == 1 ? 3 : 1;
    for (int i = 0; i < 10; ++i) {
        const int e = m_threePoint == 1 ? i + 3 : i;
        // An untitled channel is passed over, but its argument position still counts: the value
        // for channel i is always Arg(i + 2).
        if (m_mapTitles[e].empty()) continue;
        const CVQVar data = DataNode(&m_ctxServer, m_mapIds[z + i]);
        ExtraMap map(data);
        if (!map.IsOpen()) {
            SendLine(NoMapReply(m_id, e));
            return E_FAIL;
        }
        const int32_t column = static_cast<int32_t>(m_activePoint % map.length);
        const float value = static_cast<float>(std::atof(Arg(i + 2).c_str()));
        // The value goes into the point's own row and all rows below it, not a single cell. For
        // point 7 in a map five points wide, column 2 is filled from row 1 down; later points
        // overwrite their part.
        for (int32_t r = static_cast<int32_t>(m_activePoint / map.length); r < map.rows; ++r) {
            float* line = map.Line(r);
            if (!line) break;
            line[column] = value;
        }
    }
    SendLine(m_id + " OK");
    return 0;
}

// Writes a whole row of values into the first extra map with one request. The other channels have
// no part in it.
int32_t Communication::SendAFMStream(const std::string& line) {
    SplitNumbers(line);
    if (FAILED(BuildMaps(1, 0))) {
        SendLine(NoMapsReply(m_id));
        return E_FAIL;
    }
    // Used as a row number of the map below, not as a position inside a row as in SendAFMData().
    m_activePoint = static_cast<uint32_t>(WireInteger(m_args[0]));
    m_numericId = WireInteger(m_id);
    const int e = m_threePoint == 1 ? 3 : 0;
    if (!m_mapTitles[e].empty()) {
        ExtraMap map(DataNode(&m_ctxServer, m_mapIds[m_threePoint == 1 ? 3 : 1]));
        if (!map.IsOpen()) {
            SendLine(NoMapReply(m_id, e));
            return E_FAIL;
        }
        if (float* row = map.Line(static_cast<int32_t>(m_activePoint))) {
            // The shorter length decides: surplus values are dropped, and a short stream leaves
            // the end of the row as it was.
            const size_t n = std::min(m_values.size(), static_cast<size_t>(map.length));
            for (size_t k = 0; k < n; ++k) row[k] = m_values[k];
        }
    }
    SendLine(m_id + " OK");
    return 0;
}

// Raman parameters ------------------------------------------------------------

void Communication::SetOption() {
    // ShutterOpen is acknowledged and nothing more: StartRamanMeasurement() moves the shutter
    // itself.
    SendLine(Same(Arg(1), "ShutterOpen") ? m_id + " OK" : m_id + " 600 Error Option not supported");
}

void Communication::SetRamanParams() {
    // A negative exposure amounts to taking the override back, since readers test for zero or
    // more.
    m_exposureOverride = std::atof(Arg(1).c_str());
    m_accumOverride = WireInteger(Arg(2));
    SendLine(m_id + " OK");
}

// Changes one setting by name. `done` stays false for an unknown name, a count out of range or a
// motor that is not there, and all three get the same error 700.
void Communication::SetRamanParameter() {
    const std::string name = Arg(1), value = Arg(2);
    bool done = false;
    if (Same(name, "Exposure")) {
        m_exposureOverride = std::atof(value.c_str());
        done = true;
    } else if (Same(name, "Accumulations")) {
        // A count no integer holds (or not a number) is not a count.
        const double count = std::atof(value.c_str());
        // The bounds are whole doubles just outside the integer range, so each value let through
        // can be cast safely; NaN fails the comparison. The cast cuts the fraction, so "3.9" sets
        // 3.
        done = count > INT32_MIN - 1.0 && count < INT32_MAX + 1.0;
        if (done) m_accumOverride = static_cast<int32_t>(count);
    } else if (Same(name, "MapName")) {
        SetMapName(value);
        done = true;
    } else if (Same(name, "Binning")) {
        // Binning has no override of its own: it is written into the acquisition parameters and
        // outlasts the current point set.
        AcqPar()["Binning"] = WireInteger(value);
        done = true;
    } else if (const char* part = PartName(name)) {
        done = SetMotorParameter(part, std::atof(value.c_str())) == 1;
    }
    SendLine(done ? m_id + " OK" : m_id + " Error 700 Invalid parameter : " + name);
}

void Communication::GetRamanParam() {
    const std::string name = Arg(1);
    // The answer for an unknown name is the starting value; a branch that knows the name replaces
    // it, which leaves a single place that sends.
    std::string reply = m_id + " Unknown Command " + name;
    const CVQVar acq = AcqPar();
    if (const char* part = PartName(name)) {
        reply = m_id + " " + GetMotorParameter(part);
    } else if (Same(name, "Binning")) {
        reply = m_id + " " + std::to_string(static_cast<int32_t>(acq["Binning"]));
    } else if (Same(name, "MapName")) {
        reply = m_id + " " + MapName();
    } else if (Same(name, "ExtendedRange")) {
        const int flag = (static_cast<int32_t>(acq["AcqMode"]) & 1) &&
                         static_cast<int32_t>(Par()["EnableExtendedRange"]) == 1;
        reply = m_id + " " + std::to_string(flag);
    } else if (Same(name, "AcquisitionTime")) {
        // Exposure and count each fall back to the acquisition parameter on their own. An exposure
        // of 0.5 with 10 accumulations is reported as "5".
        const double expo = m_exposureOverride >= 0 ? m_exposureOverride : acq["Expo"].Get(0.0);
        const int32_t accum =
            m_accumOverride >= 0 ? m_accumOverride : static_cast<int32_t>(acq["Accum"]);
        reply = m_id + " " + G(expo * accum);
    } else if (Same(name, "KESTOTime")) {
        reply = m_id + " " +
                G(m_exposureOverride >= 0 ? m_exposureOverride : acq["KestoExpo"].Get(0.0));
    } else if (Same(name, "LaserWavelength")) {
        reply = m_id + " " + G(m_root->MoveMotor("Laser", &m_ctxServer, 0, nullptr, nullptr));
    } else if (Same(name, "Diode")) {
        reply = m_id + " " + G(m_root->MoveMotor("Diode", &m_ctxServer, 0, nullptr, nullptr));
    }
    SendLine(reply);
}

// Motors ----------------------------------------------------------------------

namespace {

// What the motor requests need from the configuration: the motor's node, how many of its positions
// can be chosen, and whether it works from a list at all.
struct MotorTable {
    CVQVar table;
    int32_t visible = 0;
    bool hasList = false;
};

// Finds the motor in three steps: the selector for this name, that selector's stored position, and
// the motor node with that position as its index. A missing position falls back to index 0.
MotorTable Table(const CVQVar& config, const char* name) {
    MotorTable t;
    const int32_t s = config["Hardware"]["Selectors"][name].Get(int32_t{-1});
    const int32_t m = config["Common"]["MotorPos"][s][0].Get(int32_t{0});
    t.table = config["Hardware"]["Motors"][name][m];
    const CVQVar mode = t.table["Mode"];
    // Requires the "Mode" entry to exist and its bit 0 to be clear. An absent motor therefore
    // reads as having no list, and both callers turn it down.
    t.hasList = mode.Exists() && !(static_cast<int32_t>(mode) & 1);
    // A position is hidden when either mask names it, the motor's own or the one kept under
    // "Side".
    const uint32_t skip = static_cast<uint32_t>(static_cast<int32_t>(t.table["Skip"])) |
                          static_cast<uint32_t>(static_cast<int32_t>(
                              config["Common"]["MotorPos"][name]["Side"]["Skip"]));
    const int32_t count = t.table["Values"].GetSize();
    t.visible = count;
    // The masks have 32 bits, and shifting by 32 or more is undefined, so later positions always
    // count as visible. With six values and a mask of 5 (bits 0 and 2), four remain.
    for (int32_t j = 0; j < count && j < 32; ++j)
        if (skip & (1u << j)) --t.visible;
    return t;
}

}  // namespace

// Returns 1 when the move was requested and 0 for a motor without a list; the caller turns 0 into
// the error reply. The value is also stored under "SETUP", so the acquisition parameters agree
// with the move.
int32_t Communication::SetMotorParameter(const char* name, double value) {
    const MotorTable t = Table(Config(), name);
    if (!t.hasList) return 0;
    m_root->MoveStage(name, value, &m_ctxServer, t.visible != 0 ? 2 : 0, nullptr, 0, 0, 0);
    AcqPar()["SETUP"][name] = value;
    return 1;
}

// For a motor with visible positions the reply is the current position, a space, and the names
// each closed by "#", as in "1 A#B#". Without any, it is the position alone.
std::string Communication::GetMotorParameter(const char* name) {
    const MotorTable t = Table(Config(), name);
    if (!t.hasList) return std::string(name) + " motor not present";
    std::string names;
    for (int32_t k = 0; k < t.visible; ++k) {
        // The loop counts visible positions only, while "Names" is indexed over the full table.
        // The motor call supplies the index to use for the name.
        double target = k;
        // An index no integer holds names no position: an empty name keeps
        // the count of entries.
        const std::optional<int32_t> i =
            VQWholeInt32(m_root->MoveMotor(name, &m_ctxServer, 0x80003, nullptr, &target));
        if (i) names += t.table["Names"][*i].GetString().c_str();
        names += "#";
    }
    const double position =
        m_root->MoveMotor(name, &m_ctxServer, t.visible > 0 ? 2 : 0, nullptr, nullptr);
    return t.visible > 0 ? G(position) + " " + names : G(position);
}

// Measurements ----------------------------------------------------------------

int32_t Communication::AcquisitionMode() {
    int32_t mode = AcqPar()["AcqMode"];
    if (static_cast<int32_t>(Par()["EnableExtendedRange"]) == 0) mode &= ~1;
    return mode;
}

// Gives the limits in nanometres, converted from the unit currently selected in the data's "Info".
// Without bit 0 in the mode, both stay 0.
void Communication::RangeLimits(int32_t mode, double* from, double* to) {
    *from = *to = 0.0;
    if (!(mode & 1)) return;
    const CVQVar info = Data()["Info"];
    const std::string unit =
        info["NameUnits"][static_cast<int32_t>(info["IndexUnit"])].GetString().c_str();
    const CVQVar u = AcqPar()["Unit"];
    *from = m_root->ConvertUnits(u["FromW"][0].Get(0.0), unit.c_str(), "nm", nullptr, nullptr, 0,
                                 nullptr, 0, 0);
    *to = m_root->ConvertUnits(u["ToW"][0].Get(0.0), unit.c_str(), "nm", nullptr, nullptr, 0,
                               nullptr, 0, 0);
}

// Runs one acquisition through the acquisition module and returns the id of its data, or -1 when
// none was reported. The spectrum itself is fetched afterwards with FirstLine().
int32_t Communication::Acquire(int32_t mode, std::optional<int32_t> extMode, double expo,
                               int32_t accum, bool clearStop) {
    double from = 0, to = 0;
    RangeLimits(mode, &from, &to);
    // Clears a stop left from earlier, which would otherwise end the new acquisition at once. Only
    // the bits of this context's mask are touched, because the word is shared with the rest of the
    // program.
    if (clearStop && m_ctxServer.m_pStopWord)
        m_ctxServer.m_pStopWord->fetch_and(~m_ctxServer.m_nStopMask);
    int32_t id = -1;
    // The extended mode word goes only with a point measurement; a single
    // spectrum and the spectral response leave it to the sequencer.
    const CVQPar dataId = CVQPar::ByPointer(VQ_INT, &id);
    CVQParList acq = extMode ? CVQParList("AcqExtMode", CVQPar(*extMode), "AcqMode", CVQPar(mode),
                                          "Expo", CVQPar(expo), "Accum", CVQPar(accum), "DataID",
                                          dataId, "From", CVQPar(from), "To", CVQPar(to))
                             : CVQParList("AcqMode", CVQPar(mode), "Expo", CVQPar(expo), "Accum",
                                          CVQPar(accum), "DataID", dataId, "From", CVQPar(from),
                                          "To", CVQPar(to));
    // The destructor lowers m_acquiring on every way out of the function, an exception included,
    // so the flag cannot stay up after the call.
    struct Waiting {
        std::atomic<bool>& flag;
        explicit Waiting(std::atomic<bool>& f) : flag(f) { flag = true; }
        ~Waiting() { flag = false; }
    } waiting(m_acquiring);
    m_root->CallModule("VQAcquisition", "Acq", &acq, &m_ctxServer, 0);
    return id;
}

void Communication::Refresh(int32_t mapId) {
    m_root->RootCall(VQR_BUSY_TIMER, &m_ctxServer, mapId, m_refreshInterval, nullptr, nullptr,
                     nullptr, nullptr);
}

// Measures one point: checks the index, acquires, copies the spectrum into its map, updates the
// difference and the extra maps, closes the acquired data and only then replies. The client's next
// request thus finds the maps complete.
int32_t Communication::StartRamanMeasurement() {
    WriteCommandLog(1, "Enter StartRamanMeasurement");
    m_activePoint = static_cast<uint32_t>(WireInteger(Arg(1)));
    m_numericId = WireInteger(m_id);
    // In three-point mode Arg(2) names the phase, which moves the channel values from Arg(2) to
    // Arg(3).
    int first = 2;
    if (m_threePoint == 1) {
        m_threePointPhase = Arg(2);
        for (char& ch : m_threePointPhase)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        first = 3;
    }
    if (m_activePoint >= m_pointCount) {
        SendLine("600 Error Point " + std::to_string(static_cast<int32_t>(m_activePoint)) +
                 " not in the list");
        return 0;
    }
    const bool last = m_activePoint + 1 == m_pointCount;
    const int32_t keptRefresh = m_refreshInterval;
    if (last) m_refreshInterval = 0;
    for (int i = 0; i < 10; ++i)
        m_pointChannels[i] = static_cast<float>(std::atof(Arg(first + i).c_str()));
    const int32_t mode = AcquisitionMode() | 67125248;
    const int32_t extMode = static_cast<int32_t>(AcqPar()["AcqExt"]) | 1310720;
    // EndMeasurementState() closes the shutter under the same test of bit 16384, so the two
    // conditions have to be changed together.
    if (!(static_cast<int32_t>(AcqPar()["AcqMode"]) & 16384))
        m_root->MoveStage("LaserShutter", 1.0, &m_ctxServer, 0, nullptr, 0, 0, 0);
    const double expo = m_exposureOverride >= 0 ? m_exposureOverride : AcqPar()["Expo"].Get(0.0);
    const int32_t accum =
        m_exposureOverride >= 0 ? m_accumOverride : static_cast<int32_t>(AcqPar()["Accum"]);
    const int32_t id = Acquire(mode, extMode, expo, accum, true);
    m_root->RootCall(VQR_STATE_FLAGS, &m_ctxServer, 2, 0, nullptr, nullptr, nullptr, nullptr);
    // Expected duration in milliseconds. Three accumulations of 2 s give 6000; with the extended
    // range each second counts ten times and 10 s are added, giving 70000. Idle() ends the
    // measurement state once the clock is more than 6000 ms past this point, in case the client
    // sends no further points.
    const double span = (mode & 1) ? accum * expo * 10000.0 + 10000.0 : accum * expo * 1000.0;
    // Ticks count modulo 2^32: a span past half of that (a huge exposure from
    // the client) is as far as a tick can look either way.
    const double ahead = std::isnan(span) ? 0.0 : std::clamp(span, -2147483647.0, 2147483647.0);
    // The sum is made in signed 64 bits and then cut to 32, which gives the wrap-around that the
    // tick comparison in Idle() expects.
    const uint32_t due =
        static_cast<uint32_t>(static_cast<int64_t>(Tick()) + static_cast<int64_t>(ahead));
    // Zero tells Idle() that no measurement is pending, so a due time that happens to be 0 is
    // moved to 1.
    m_lastMeasureTick = due != 0 ? due : 1;
    // The acquired spectrum: line 0 of A, when A has one. A without a
    // spectral axis or values ends the request without a reply and stays.
    std::vector<float> spectrum;
    int32_t p = 0;
    if (id < 0 || !FirstLine(id, &p, &spectrum)) return E_FAIL;
    if (FAILED(BuildMaps(0, id))) {
        SendLine(NoMapsReply(std::to_string(m_numericId)));
        return E_FAIL;
    }
    WriteCommandLog(0, "Calculate index");
    const auto& point = m_points[m_activePoint];
    // The point's coordinates are looked up in the map axes by exact float equality, so axis
    // values must be the same floats as those in m_points, not recomputed ones. A coordinate that
    // is not found leaves index 0.
    int32_t ix = 0, iy = 0;
    for (size_t i = 0; i < m_axisX.size(); ++i)
        if (m_axisX[i] == point.first) ix = static_cast<int32_t>(i);
    for (size_t i = 0; i < m_axisY.size(); ++i)
        if (m_axisY[i] == point.second) iy = static_cast<int32_t>(i);
    const int32_t index = iy * static_cast<int32_t>(m_axisX.size()) + ix;
    WriteCommandLog(0, "Adding spectrum to map");
    // Only the phase NONCONTACT selects the second map; any other phase word, and normal mode,
    // write to the first.
    const int s = m_threePoint == 1 && m_threePointPhase == "NONCONTACT" ? 1 : 0;
    {
        // Line `index` of the map, through its line access: the map is paged
        // when large and stays so. Only a spectrum as long as the map's goes
        // in: one of another length would be laid over the rows beside its own.
        DataLines map(DataNode(&m_ctxServer, m_mapIds[s]), true);
        if (!map.IsOpen()) return E_FAIL;
        if (float* line = map.Line(index)) {
            Refresh(m_mapIds[s]);
            if (!spectrum.empty() && map.Points() == p)
                std::copy(spectrum.begin(), spectrum.end(), line);
        }
    }
    // The difference needs both spectra, so it is formed when the non-contact one arrives and
    // relies on the contact phase of the same point having been measured before. The writer opened
    // above is already destroyed here, so the map is not open twice.
    if (m_threePoint == 1 && s == 1) {
        DataLines contact(DataNode(&m_ctxServer, m_mapIds[0]), false);
        if (!contact.IsOpen()) return E_FAIL;
        if (const float* c = contact.Line(index)) {
            DataLines non(DataNode(&m_ctxServer, m_mapIds[1]), false);
            if (!non.IsOpen()) return E_FAIL;
            if (const float* n = non.Line(index)) {
                DataLines diff(DataNode(&m_ctxServer, m_mapIds[2]), true);
                if (!diff.IsOpen()) return E_FAIL;
                if (float* d = diff.Line(index)) {
                    Refresh(m_mapIds[2]);
                    // The three maps are built alike; should their lengths
                    // differ, no line is read or written past its end.
                    const int32_t k =
                        std::min({non.Points(), contact.Points(), diff.Points()});
                    // Contact minus non-contact: 120 and 100 give 20.
                    for (int32_t j = 0; j < k; ++j) d[j] = c[j] - n[j];
                }
            }
        }
    }
    WriteCommandLog(0, "Fill extra maps");
    const int32_t z = m_threePoint == 1 ? 3 : 1;
    for (int i = 0; i < 10; ++i) {
        const int e = m_threePoint == 1 ? i + 3 : i;
        if (m_mapTitles[e].empty()) continue;
        ExtraMap map(DataNode(&m_ctxServer, m_mapIds[z + i]));
        if (!map.IsOpen()) {
            SendLine(NoMapReply(std::to_string(m_numericId), e));
            return E_FAIL;
        }
        // An extra map holds one value per position, so the same index is split into row and
        // column: index 7 at a width of five is row 1, column 2. Unlike SendAFMData(), only this
        // cell is written.
        if (float* line = map.Line(index / map.length)) {
            Refresh(m_mapIds[z + i]);
            line[index % map.length] = m_pointChannels[i];
        }
    }
    if (last) m_refreshInterval = keptRefresh;
    WriteCommandLog(0, "Building return string");
    std::string reply = std::to_string(m_numericId) + " OK";
    // The values are added only after EnableSpectralResponse(); SetPointGrid() switches them off
    // again.
    if (m_spectralResponse == 1 && !spectrum.empty()) reply += SpectrumText(spectrum);
    // Closing is possible here because FirstLine() copied the values into `spectrum`; nothing
    // below reads the acquired data again.
    m_root->DataOperation(VQD_CLOSE, id, &m_ctxServer, nullptr, nullptr, 0, nullptr, nullptr,
                          nullptr);
    // The last point ends the measurement at once and resets the due tick, so Idle() does not have
    // to do it later.
    if (last) EndMeasurementState();
    SendLine(reply);
    WriteCommandLog(1, "Exit StartRamanMeasurement");
    return 0;
}

bool Communication::FirstLine(int32_t id, int32_t* points, std::vector<float>* line) {
    DataLines lines(DataNode(&m_ctxServer, id), false);
    if (!lines.IsOpen()) return false;
    *points = lines.Points();
    line->clear();
    if (const float* first = lines.Line(0)) line->assign(first, first + lines.Points());
    return true;
}

// The count comes first and every number has a space before it, so the text can be appended
// directly to "OK": three values give " 3 1 2.5 4".
std::string Communication::SpectrumText(const std::vector<float>& values) {
    std::string text = " " + std::to_string(values.size());
    for (float v : values) text += " " + G(v);
    return text;
}

// Measures with the exposure and count of the acquisition parameters; the client's overrides are
// not used. A stop that is already set is left in place, as clearStop is false.
int32_t Communication::GetSingleSpectrum() {
    const int32_t id = Acquire(AcquisitionMode(), std::nullopt, AcqPar()["Expo"].Get(0.0),
                               static_cast<int32_t>(AcqPar()["Accum"]), false);
    std::vector<float> spectrum;
    int32_t p = 0;
    // No spectrum (the user's stop ended the acquisition, or it left no
    // spectral axis): the AFM waits for an answer, so it is told.
    if (id < 0 || !FirstLine(id, &p, &spectrum)) {
        SendLine(std::to_string(m_numericId) + " Error No spectrum was acquired");
        return E_FAIL;
    }
    std::string reply = std::to_string(m_numericId) + " OK";
    if (!spectrum.empty()) reply += SpectrumText(spectrum);
    SendLine(reply);
    return 0;
}

// Runs one acquisition to learn the spectral axis and sends that axis to the client. Later point
// measurements then send their intensities along with the OK.
int32_t Communication::EnableSpectralResponse() {
    // A KESTO run still in progress is ended first, before this function starts an acquisition of
    // its own.
    if (static_cast<int32_t>(Par()["KESTOInProgress"]) != 0) StopKesto();
    int32_t mode = static_cast<int32_t>(AcqPar()["AcqMode"]) | 67108864;
    if (static_cast<int32_t>(Par()["EnableExtendedRange"]) == 0) mode &= ~1;
    // Clears bits 1, 2 and 7 for this one acquisition; the stored mode is not changed, since
    // `mode` is a local copy.
    mode &= ~0x86;
    const int32_t id = Acquire(mode, std::nullopt, -123.0, 1, true);
    const CVQVar a = DataNode(&m_ctxServer, id);
    std::string reply;
    if (id < 0 || !a.Exists()) {
        reply = m_id + " Error sending the spectal response";
    } else {
        // A without a spectral axis or values: no reply, and the response
        // stays off.
        std::vector<float> first;
        int32_t p = 0;
        if (!FirstLine(id, &p, &first)) return E_FAIL;
        if (!first.empty() && a.Exists()) {
            // Axis 1 is the spectral one in acquired data. Its values are sent in nanometres, each
            // converted from the selected unit, or as stored when the unit has no name.
            const std::vector<float> axis = ReadFloats(a["Matrix"]["Axis"][1]["Values"]);
            const CVQVar info = Data()["Info"];
            const std::string unit =
                info["NameUnits"][static_cast<int32_t>(info["IndexUnit"])].GetString().c_str();
            reply = m_id + " OK " + std::to_string(axis.size());
            for (float v : axis)
                reply += " " + G(unit.empty() ? v
                                              : m_root->ConvertUnits(v, unit.c_str(), "nm", nullptr,
                                                                     nullptr, 0, nullptr, 0, 0));
        }
    }
    SendLine(reply);
    m_spectralResponse = 1;
    return 0;
}

}  // namespace kestrola::afm
