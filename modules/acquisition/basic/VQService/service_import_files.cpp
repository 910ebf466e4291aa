// The import's later steps: the cameras and fields of view, the
// spectrometer constants of the compact and Belcour instruments, the Belcour
// accessories, the detector settings and the conversion of the previous
// version's response, dark and linearisation files.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>

#include "platform/os/folders.h"
#include "platform/os/outside_name.h"
#include "platform/os/text.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "service.h"
#include "service_import.h"

namespace fs = std::filesystem;

namespace service {

namespace {

// The section of the previous ini file that the video limits, laser positions, detector limits and
// the compact instrument's focal lengths and angles are read from.
constexpr const char* kSpectrometer = "Spectrometer(0)";
constexpr uint32_t kVideoHeaderSize = 88;  // the capture format record
// Byte offsets of two 32-bit numbers inside the record. The later one ends at byte 60, within the
// 88 bytes.
constexpr size_t kWidthOffset = 52, kHeightOffset = 56;

// Works byte by byte and keeps the length, so a position found in the lowered copy is also valid
// in the original text. The cast to unsigned char is needed because std::tolower is undefined for
// negative values.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A text shorter than the prefix is compared as it is and simply does not match, because substr
// clips at the end.
bool StartsWith(const std::string& text, const char* prefix) {
    return SameText(text.substr(0, std::strlen(prefix)), prefix);
}

// Copies the bytes instead of casting the pointer, since a byte buffer promises no alignment for
// an integer. The caller must keep offset + 4 within the buffer.
int32_t ReadInt32(const uint8_t* bytes, size_t offset) {
    int32_t v = 0;
    std::memcpy(&v, bytes + offset, sizeof v);
    return v;
}

struct Limits {
    double x0, y0, x1, y1;
};
// Reads four consecutive entries in the order x0, y0, x1, y1: base 40 takes VideoLimits[40] to
// VideoLimits[43]. A missing entry is an empty text and gives 0.
Limits VideoLimits(const PreviousIni& ini, int32_t base) {
    Limits l{};
    double* v[4] = {&l.x0, &l.y0, &l.x1, &l.y1};
    for (int32_t i = 0; i < 4; ++i)
        *v[i] =
            std::atof(ini.Text(kSpectrometer, Indexed("VideoLimits[%i]", base + i), 60).c_str());
    return l;
}

}  // namespace

// Matches the cameras in the tree with the previous version's list by device ID. Index w counts
// cameras in the tree and k entries of the old list; the two may differ, so old keys use k and new
// ones use w. The objectives then take their scales from the old entry of the main camera.
void ImportVideoDevices(const PreviousIni& ini, CVQStatus* ctx) {
    const char* s = "Video.WDM(0)";
    const CVQVar c = SelectedRecord(ctx, "Camera");
    // Capped at 32 because each camera owns one bit of the Skip mask and one element of assigned.
    const int32_t cameras = std::min(c["Names"].GetSize(), 32);
    const int32_t count = ini.ListCount(s, "Count", ctx);
    // All bits set: a camera stays skipped until the second pass finds it in the old list and
    // clears its bit.
    c["Skip"] = -1;
    c["Values"].Remove(1);
    int32_t order = 0, mainDevice = 0;
    bool assigned[32] = {};
    // The first pass only hands out order numbers, to the ordinary cameras; the second numbers
    // those held back and does the renaming and the formats for all that matched. With "*Side" at
    // w = 0 and "Top" at w = 1, "Top" gets order 0 and becomes the main camera, and "*Side" gets
    // order 1.
    for (int32_t pass = 0; pass < 2; ++pass) {
        for (int32_t w = 0; w < cameras; ++w) {
            const std::string id = c["IDs"][w].GetString().c_str();
            // Of neighbouring entries with the same ID only the first is imported; the others keep
            // their Skip bit.
            if (w > 0 && SameText(id, c["IDs"][w - 1].GetString().c_str())) continue;
            int32_t k = 0;
            std::string device;
            for (; k < count; ++k) {
                device = ini.Text(s, Indexed("Device[%i]", k), 60);
                // Leaves k at the first match, with device still holding the matched text that the
                // Videology test needs.
                if (SameText(device, id)) break;
            }
            if (k == count) continue;
            const bool videology = StartsWith(device, "Videology");
            const std::string name = ini.Text(s, Indexed("Name[%i]", k), 60);
            // Stores the raw name in both passes. The second pass reads the name from the ini file
            // again, so it never works on an already shortened one.
            c["Names"][w] = name.c_str();
            const std::string lower = Lower(name);
            // Videology devices, names containing "standard" and names with a leading asterisk
            // wait for the second pass, so they become the main camera only if no other camera was
            // numbered.
            if (pass == 0 && (videology || lower.find("standard") != std::string::npos ||
                              (!name.empty() && name[0] == '*')))
                continue;
            // A "trino" camera that was held back gets no order number in the second pass, but it
            // is still renamed and enabled below.
            if (!(pass == 1 && lower.find("trino") != std::string::npos)) {
                if (!assigned[w]) {
                    // The first camera numbered is the main one. Its old index k is kept because
                    // the limits and laser positions are stored per old device; without a match
                    // mainDevice stays 0.
                    if (order == 0) {
                        mainDevice = k;
                        c["Main"] = w;
                    }
                    c["Values"][w] = order++;
                    assigned[w] = true;
                }
                // The first pass always ends here at the latest, so everything below runs once per
                // camera.
                if (pass == 0) continue;
            }
            // Only a leading word Camera is cut off, and what follows it is
            // in lower case; any other name keeps its own case.
            std::string renamed = name;
            // The prefix with a blank is tested before the bare word, so that the blank is cut
            // too: "Camera Top" gives "top", and "Camera2" gives "2".
            if (StartsWith(lower, "camera "))
                renamed = lower.substr(7);
            else if (StartsWith(lower, "*camera "))
                renamed = lower.substr(8);
            else if (StartsWith(lower, "camera"))
                renamed = lower.substr(6);
            // Raises the first letter only if it is a plain a to z, also for names that were not
            // shortened: "top" becomes "Top". Digits and bytes of other letters stay as they are.
            if (!renamed.empty() && renamed[0] >= 'a' && renamed[0] <= 'z')
                renamed[0] = static_cast<char>(renamed[0] - 32);
            c["Names"][w] = renamed.c_str();
            // Enabled before the format is read, so a camera without a usable format is still
            // imported.
            c["Skip"] &= ~(1 << w);
            uint8_t header[kVideoHeaderSize] = {};
            // A record whose size or checksum is wrong is skipped.
            if (!ini.Struct(s, Indexed("Format[%i][1]", k), header, kVideoHeaderSize)) continue;
            // A format without a width or a height is not passed on.
            if (ReadInt32(header, kWidthOffset) == 0 || ReadInt32(header, kHeightOffset) == 0)
                continue;
            const std::u16string key = kestrola::os::utf8ToUtf16(Indexed("Format[%i]", w));
            // The format is stored under the camera's new index w, although it was read under the
            // old index k. A result of 0 or less counts as a failure and is reported, and the
            // import goes on.
            if (Root()->RootCall(VQR_VIDEO_INI_STRUCT, ctx, 1,
                                 static_cast<int32_t>(kVideoHeaderSize),
                                 const_cast<char16_t*>(u"WDM"), const_cast<char16_t*>(key.c_str()),
                                 header, nullptr) <= 0)
                ReportError(ctx, "The capture format of the camera \"" + renamed +
                                     "\" could not be stored in \"VQVideo.ini\".");
        }
    }
    const CVQVar o = SelectedRecord(ctx, "Objective");
    const int32_t objectives = std::min(o["Names"].GetSize(), 32);
    // Width and height seen with the main camera's first objective, the reference for the other
    // cameras' scales. They stay 1 when there are no objectives.
    double rx = 1.0, ry = 1.0;
    for (int32_t k = 0; k < objectives; ++k) {
        // Each old device has a block of 8 objectives with 4 limits each, 32 numbers in all. For
        // objective 2 of device 1 the base is 4 * (2 + 8) = 40.
        const Limits l = VideoLimits(ini, 4 * (k + 8 * mainDevice));
        o["ScalesX"][k] = l.x1 - l.x0;
        o["ScalesY"][k] = l.y1 - l.y0;
        if (k == 0) {
            rx = l.x1 - l.x0;
            ry = l.y1 - l.y0;
        }
        // The laser position has the same layout with 2 numbers per objective: objective 2 of
        // device 1 uses entries 20 and 21.
        const int32_t base = 2 * (k + 8 * mainDevice);
        const float x = static_cast<float>(
            std::atof(ini.Text(kSpectrometer, Indexed("VideoLaser[%i]", base), 60).c_str()));
        const float y = static_cast<float>(
            std::atof(ini.Text(kSpectrometer, Indexed("VideoLaser[%i]", base + 1), 60).c_str()));
        o["LaserPos"][k].SetPoint({x, y});
    }
    for (int32_t k = 1; k < cameras; ++k) {
        // The first block of the other device: base 32 when the main device is 0, base 0 when it
        // is 1. It does not depend on k, so all cameras after the first get the same scales.
        const Limits l = VideoLimits(ini, 32 * (1 - mainDevice));
        // The scales are relative to the main camera: 150 against a reference of 100 gives 1.5.
        // With a zero reference no scale is written, which avoids the division.
        if (rx != 0.0 && ry != 0.0) {
            c["ScalesX"][k] = (l.x1 - l.x0) / rx;
            c["ScalesY"][k] = (l.y1 - l.y0) / ry;
        }
    }
    // The cameras' own ini files replace ours; a camera without one leaves
    // none of that number. A copy that fails keeps ours and says so.
    const fs::path folder = AcquisitionFolder(ctx);
    for (int32_t i = 0; i < cameras; ++i) {
        const std::string source = ini.Text(s, Indexed("uEyeIni[%i]", i), 260);
        // The old list counts from 0 and the files from 1, so uEyeIni[0] becomes Video1.ini.
        const fs::path target = folder / Indexed("Video%i.ini", i + 1);
        if (source.empty()) {
            // The error code keeps a failed removal from throwing and ending the import; its value
            // is not looked at.
            std::error_code ec;
            fs::remove(target, ec);
            continue;
        }
        if (!ReplaceFile(kestrola::os::mapPath(source), target))
            ReportError(ctx, "The camera's ini file " + source + " could not be copied to " +
                                 target.string() + "; the file there is kept.");
    }
}

void ImportTricenSpectrometer(const PreviousIni& ini, const CVQVar& d, CVQStatus* ctx) {
    const char* s = "Controller.Tricen(0)";
    // Pairs of an old key pattern and the tree node that takes its four values. The Position keys
    // count from 1 and the others from 0, which the loop below corrects by the node name "Bf".
    const struct {
        const char* pattern;
        const char* node;
    } rows[] = {{"Focal[%i]", "Focal"},     {"Angle[%i]", "Angle"},  {"Gamma[%i]", "Gamma"},
                {"SpectroKoeff[%i]", "Af"}, {"Position%i[4]", "Bf"}, {"LinOffset[%i]", "Df"}};
    for (const auto& r : rows)
        for (int32_t i = 0; i < 4; ++i)
            d[r.node][i] =
                ini.Double(s, Indexed(r.pattern, std::strcmp(r.node, "Bf") == 0 ? i + 1 : i));
    // The old file has one value for all, so it is copied to each of the four entries.
    for (int32_t i = 0; i < 4; ++i) d["Inv"][i] = ini.TextInt(s, "InvSpectrum");
    // Sets bit 3, which skips the laser with index 3, and leaves the other lasers as they are.
    SelectedRecord(ctx, "Laser")["Skip"] |= 8;
}

void ImportNewGenSpectrometer(const PreviousIni& ini, const CVQVar& d, CVQStatus* ctx) {
    const char* s = "Controller.NewGen(0)";
    const CVQVar g = SelectedRecord(ctx, "Grating");
    // The same key is read as a number here and as a text below: "600 IR" gives the value 600 and
    // the name "600 IR".
    for (int32_t i = 0; i < 4; ++i) g["Values"][i] = ini.Double(s, Indexed("Gratings[%i]", i));
    for (int32_t i = 0; i < 4; ++i) g["Names"][i] = ini.Text(s, Indexed("Gratings[%i]", i)).c_str();
    // The section is part of each row because the focal lengths and angles stand in the
    // spectrometer's section and the rest in the controller's.
    const struct {
        const char* section;
        const char* pattern;
        const char* node;
    } rows[] = {{kSpectrometer, "Focal[%i]", "Focal"},
                {kSpectrometer, "Angle[%i]", "Angle"},
                {s, "KoefSpectro[%i]", "Af"},
                {s, "OffsetSpectro[%i]", "Bf"},
                {s, "EAngles[%i]", "Ef"}};
    for (const auto& r : rows)
        for (int32_t i = 0; i < 4; ++i) d[r.node][i] = ini.Double(r.section, Indexed(r.pattern, i));
}

namespace {

// Ties a motor name of the old file to the record it enables. Groups 1 to 3 are counted to decide
// on the parent records later; group 0 is not counted.
struct CommMotor {
    const char* previous;
    const char* kind;  // null: recognised and ignored
    int32_t group;
};
// The order matters: ImportNewGenAccessories finds "Line/Point" and "PinHole" by their positions 5
// and 8. A row inserted before them must be matched by new indices there.
constexpr CommMotor kCommMotors[] = {
    {"Video", "Video", 0},
    {"Micro90/Macro180", "ComMic90Mac180", 1},
    {"Micro/Macro", "ComMicMac", 1},
    {"Raman Polarization", "RamanPol", 0},
    {"Scrambler", "ComScrambler", 1},
    {"Line/Point", "ComLinePointStep", 2},
    {"Fiber Exit", "ComFiber", 1},
    {"Microscope", "Trino", 0},
    {"PinHole", "ComPinHoleStep", 2},
    {"Laser Polarization", "ComLaserPol1", 3},
    {"Laser HeNe-Other", "ComHeNe", 0},
    {"Laser1/Other", "ComLaser1", 0},
    {"Laser Polarization2", "ComLaserPol2", 3},
    {"Laser3", nullptr, 0},
    {"Laser Polarization3", nullptr, 0},
    {"CCD/PMT", nullptr, 0},
    {"Chopper", "Chopper", 0},
};

// Bit 0 of Mode means switched off, and the other bits are kept: a Mode of 5 becomes 4 when
// enabled, and 4 becomes 5 when disabled.
void Enable(CVQStatus* ctx, const char* kind, bool on) {
    const CVQVar mode = SelectedRecord(ctx, kind)["Mode"];
    if (on)
        mode &= -2;
    else
        mode |= 1;
}
// Writes only when bit 0 is not already as wanted.
void EnableIfNeeded(CVQStatus* ctx, const char* kind, bool on) {
    const CVQVar mode = SelectedRecord(ctx, kind)["Mode"];
    if (((static_cast<int32_t>(mode) & 1) == 0) != on) Enable(ctx, kind, on);
}

std::string Trimmed(const std::string& text) {
    const size_t a = text.find_first_not_of(" \t\r\n");
    // A text of blanks only must leave here, since substr would throw with npos as its start.
    if (a == std::string::npos) return {};
    const size_t b = text.find_last_not_of(" \t\r\n");
    return text.substr(a, b - a + 1);
}

}  // namespace

// First goes through the listed motors, enabling their records and counting their groups, and then
// settles the records that depend on the whole list. That order is needed because a motor may
// stand in any of the 20 slots.
void ImportNewGenAccessories(const PreviousIni& ini, CVQStatus* ctx) {
    const char* s = "Controller.NewGen(0)";
    const int32_t uv = ini.Int(s, "UVBelcour");
    int32_t groups[4] = {};
    // The presence values of the two motors that exist in a DC and a stepper form. Both stay 0
    // when the motor is not listed, which selects the DC form below.
    int32_t pinhole = 0, linePoint = 0;
    for (int32_t i = 0; i < 20; ++i) {
        const std::string name = ini.Text(s, Indexed("CommName[%i]", i));
        if (name.empty()) continue;
        const CommMotor* row = nullptr;
        for (const CommMotor& m : kCommMotors)
            if (SameText(name, m.previous)) {
                row = &m;
                break;
            }
        // Unknown names and motors without a record are passed over and do not count for a group.
        if (!row || !row->kind) continue;
        const CVQVar r = SelectedRecord(ctx, row->kind);
        // Counted by being listed, before the presence flag is read: a motor marked absent still
        // counts for its group.
        if (row->group > 0) ++groups[row->group];
        const int32_t p = ini.Int(s, Indexed("CommPresent[%i]", i));
        // For this motor and the next one the presence value does not switch the record off here;
        // it is kept for the choice between DC and stepper after the loop.
        if (row == &kCommMotors[8]) {
            pinhole = p;
            EnableIfNeeded(ctx, row->kind, true);
        } else if (row == &kCommMotors[5]) {
            linePoint = p;
            EnableIfNeeded(ctx, row->kind, true);
        } else {
            EnableIfNeeded(ctx, row->kind, p != 0);
        }
        const int32_t q = ini.Int(s, Indexed("CommPosition1[%i]", i));
        // A zero or missing position keeps the record's own steps. With q = 5000 and an end of
        // 2000 the end becomes 6000; the sum is made in 64 bits so that it cannot overflow before
        // it is limited.
        if (q != 0 && r["Steps"].GetSize() != 0) {
            r["Steps"][1] = q;
            // The end position stays above it within the integer range.
            if (static_cast<int32_t>(r["Steps"][2]) <= q)
                r["Steps"][2] = static_cast<int32_t>(
                    std::min<int64_t>(int64_t{q} + 1000, std::numeric_limits<int32_t>::max()));
        }
    }
    // A parent record is switched off when none of its motors is listed; otherwise its state is
    // left alone.
    if (groups[1] == 0) Enable(ctx, "Location", false);
    if (groups[3] == 0) Enable(ctx, "LaserPol", false);
    // At most one of the two is true: the UV flag chooses between them, and without a motor of
    // group 2 both are off.
    const bool measure = groups[2] != 0 && uv == 0, uvVisible = groups[2] != 0 && uv != 0;
    Enable(ctx, "Measure", measure);
    Enable(ctx, "UvVisible", uvVisible);
    // Exactly one form of each pair ends up enabled. This overrides what the loop set for the
    // stepper records.
    Enable(ctx, "ComPinHoleDC", pinhole == 0);
    Enable(ctx, "ComPinHoleStep", pinhole != 0);
    Enable(ctx, "ComLinePointDC", linePoint == 0);
    Enable(ctx, "ComLinePointStep", linePoint != 0);
    const CVQVar lasers = SelectedRecord(ctx, "Laser");
    // All lasers start as skipped and each valid wavelength clears its own bit: with only lasers 0
    // and 2 valid the mask ends as -6.
    lasers["Skip"] = -1;
    for (int32_t l = 0; l < 7; ++l) {
        const double v = ini.Double(s, Indexed("Laser[%i]", l));
        if (!(v >= 10)) continue;  // a wavelength that is no number is no laser
        lasers["Skip"] &= ~(1 << l);
        lasers["Values"][l] = v;
        std::string name = ini.Text(s, Indexed("LaserName[%i]", l));
        // Found in any case and cut from the original text, so that the rest keeps its case: "HeNe
        // Laser" becomes "HeNe" once trimmed.
        const size_t at = Lower(name).find("laser");
        if (at != std::string::npos) name.erase(at, 5);
        lasers["Names"][l] = Trimmed(name).c_str();
    }
    for (int32_t i = 0; i < 28; ++i) {
        const std::string name = ini.Text(s, Indexed("Name[%i]", i));
        const char* kind = SameText(name, "WhiteLampPolarization") ? "LightPol"
                           : SameText(name, "CameraPolarization")  ? "CameraPol"
                                                                   : nullptr;
        // Of these 28 entries only the two polarisation names are taken over.
        if (!kind) continue;
        EnableIfNeeded(ctx, kind, ini.Int(s, Indexed("Present[%i]", i)) != 0);
    }
    SelectedRecord(ctx, "Slit")["Bf"] = ini.Int(s, "Offset[0]");
    SelectedRecord(ctx, "Hole")["Bf"] = ini.Int(s, "Offset[2]");
}

namespace {

// One detector of the previous version, with the names needed to find its old files, name the new
// ones and reach its device node.
struct DetectorFiles {
    const char* previous;  // file name of its responses in the previous version
    const char* response;  // name of the converted responses
    const char16_t* module;
};
// Indexed directly by the detector number, which must therefore lie between 0 and 7. That number
// also goes into the converted file names, so the order of the rows must not change. The first
// column has to match the old file names exactly, double blank included.
constexpr DetectorFiles kDetectorFiles[] = {
    {"Simulator", "Emulator", u"VQSimulator"},   {"Andor", "Andor CCD", u"VQAndor"},
    {"Noctane CCD", "Noctane CCD", u"VQQV0"},    {"Carillo  CCD", "Carillo CCD", u"VQQV1"},
    {"Tricen CCD", "Tricen CCD", u"VQQV2"},      {"CarilloInGaAS", "Carillo InGaAs", u"VQQV3"},
    {"TricenInGaAs", "Tricen InGaAs", u"VQQV4"}, {"FTIR", "FTIR", u"VQMyInstrument"},
};

// The previous version's file, loaded as a document through the exchange
// module; 0 when it did not load. Names tried for a file that is not there
// are not handed to the exchange module, which would report each one.
int32_t LoadPrevious(const fs::path& file, CVQStatus* ctx) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return 0;
    std::u16string name = kestrola::os::utf8ToUtf16(file.string());
    // Filled by the exchange module through the pointer in the list, so both it and the name
    // buffer must live until the call returns.
    int32_t id = 0;
    CVQParList list("Mode", CVQPar(2), "DataID", CVQPar::ByPointer(VQ_INT, &id), "FileName",
                    CVQPar::ByPointer(VQ_WTEXT, name.data()));
    Root()->CallModule("VQExchanger", "LoadSave", &list, ctx, 0);
    return id;
}

void SaveAs(int32_t id, const fs::path& file, CVQStatus* ctx) {
    const std::u16string name = kestrola::os::utf8ToUtf16(file.string());
    Root()->DataOperation(VQD_SAVE, id, ctx, nullptr, nullptr, 0, name.c_str(), nullptr, nullptr);
}

// Called once for each loaded document, after its last SaveAs; the id is not used after that.
void Forget(int32_t id, CVQStatus* ctx) {
    DataNode(ctx, id).Remove(1);
}

// At most 40 characters of a name: UTF-16 units, so that a letter of
// several bytes is never cut in two.
std::string Name40(const CVQVar& node) {
    const std::u16string wide = kestrola::os::utf8ToUtf16(node.GetString().c_str());
    size_t n = std::min<size_t>(wide.size(), 40);
    // The test for 40 also ensures that element 39 exists. A leading surrogate there would lose
    // its second half, so the cut moves to 39.
    if (n == 40 && wide[39] >= 0xD800 && wide[39] <= 0xDBFF) n = 39;  // nor a surrogate pair
    return kestrola::os::utf16ToUtf8(wide.substr(0, n));
}

// Previous-version file names below the old folder.
fs::path Old(const fs::path& folder, const std::string& relative) {
    std::string native = relative;
    // Old names are written with backslashes, which are no separators on every platform.
    std::replace(native.begin(), native.end(), '\\', '/');
    return kestrola::os::mapPath((folder / native).string());
}

// For each grating and laser, tries the possible old file names in turn and saves the first that
// loads under two names, one descriptive and one numbered. A pair without an old file writes
// nothing.
void ConvertResponses(const PreviousIni& ini, const fs::path& folder, const fs::path& responses,
                      const PreviousDevices& found, CVQStatus* ctx) {
    const CVQVar gratings = SelectedRecord(ctx, "Grating"), lasers = SelectedRecord(ctx, "Laser");
    const std::string detector = found.andor ? Name40(SelectedRecord(ctx, "Detector")["Names"][1])
                                             : kDetectorFiles[found.detector].response;
    const std::string camera = ini.Text("Detector.Andor(0)", "Name", 40);
    const std::string prefix = (ini.Int("Detector.Andor(0)", "Type") & 1) ? "Newtow " : "Idus ";
    // Unsigned, so that shifting the mask to the right brings in zeros instead of copies of the
    // sign bit.
    const uint32_t skip = static_cast<uint32_t>(static_cast<int32_t>(lasers["Skip"]));
    for (int32_t g = 0; g < 4; ++g) {
        const std::string grating = Name40(gratings["Names"][g]);
        const int32_t density = gratings["Values"][g];
        // Responses are looked for with the first four lasers only, although the laser record may
        // list more.
        for (int32_t l = 0; l < 4; ++l) {
            if ((skip >> l) & 1) continue;
            const std::string laser = Name40(lasers["Names"][l]);
            // 64 bits: the number above the largest wavelength is tried too.
            const int64_t wavelength = static_cast<int32_t>(lasers["Values"][l]);
            std::vector<std::string> candidates;
            char name[512];
            if (found.andor) {
                // The order is the preference: with the model prefix before without it, and for
                // each the wavelength before the next higher number. The laser's index comes last.
                // With camera "Cam", wavelength 532 and grating "600" the first name is
                // "response_Andor Idus Cam_532_600.zmb".
                const struct {
                    const std::string* prefix;
                    int64_t number;
                } tries[] = {{&prefix, wavelength}, {&prefix, wavelength + 1},
                             {nullptr, wavelength}, {nullptr, wavelength + 1},
                             {&prefix, l},          {nullptr, l}};
                for (const auto& t : tries) {
                    std::snprintf(
                        name, sizeof name, "response_Andor %s%s_%lld_%s.zmb",
                        t.prefix ? t.prefix->c_str() : "", camera.c_str(),
                        static_cast<long long>(t.number), grating.c_str());
                    candidates.push_back(name);
                }
            } else {
                // These detectors' files carry the grating's number instead of its name, as in
                // "response_FTIR_532_600.zmb".
                for (const int64_t number : {wavelength, wavelength + 1, int64_t{l}}) {
                    std::snprintf(name, sizeof name, "response_%s_%lld_%i.zmb",
                                  kDetectorFiles[found.detector].previous,
                                  static_cast<long long>(number), density);
                    candidates.push_back(name);
                }
            }
            // The camera's and the grating's names come from the old files:
            // a name they turn into a path elsewhere is no file of this folder.
            int32_t id = 0;
            for (const std::string& candidate : candidates)
                if (kestrola::os::isPlainName(candidate) &&
                    (id = LoadPrevious(
                         Old(folder, "PlugIns\\Acquisition\\Responses\\" + candidate), ctx)) != 0)
                    break;
            if (id == 0) continue;
            // Names from the tree become one file name each, inside the folder.
            const std::string descriptive = "Response_" + SafeFileName(detector) + "_" +
                                            SafeFileName(laser) + "_" + SafeFileName(grating) +
                                            ".k6s";
            SaveAs(id, responses / descriptive, ctx);
            // Detector, laser and grating, in this order: laser 2 with grating 0 on Andor is
            // "Response_1_2_0.k6s". The 1 is the row of Andor in kDetectorFiles.
            std::snprintf(name, sizeof name, "Response_%i_%i_%i.k6s",
                          found.andor ? 1 : found.detector, l, g);
            SaveAs(id, responses / name, ctx);
            Forget(id, ctx);
        }
    }
}

// Converts every dark file in the old folder whose name starts with this camera's, and puts the
// detector's name in place of the camera's.
void ConvertDarkFiles(const PreviousIni& ini, const fs::path& folder, const fs::path& acquisition,
                      CVQStatus* ctx) {
    const std::string camera = ini.Text("Detector.Andor(0)", "Name", 40);
    const std::string detector = Name40(SelectedRecord(ctx, "Detector")["Names"][1]);
    // The "x" only stands for a file name and is dropped by parent_path, which leaves the folder
    // itself.
    const fs::path darkFolder = Old(folder, "PlugIns\\Acquisition\\Dark\\x").parent_path();
    const std::string start = "Andor " + camera + "_";
    std::error_code ec;
    // A folder that cannot be opened sets the error code and gives an empty loop, so an
    // installation without dark files is no error.
    for (const auto& entry : fs::directory_iterator(darkFolder, ec)) {
        const std::string file = entry.path().filename().string();
        // The length is tested first, so that the start and the suffix cannot overlap and neither
        // substr begins beyond the end.
        if (file.size() < start.size() + 4 || !SameText(file.substr(0, start.size()), start) ||
            !SameText(file.substr(file.size() - 4), ".zmb"))
            continue;
        const int32_t id = LoadPrevious(entry.path(), ctx);
        if (id == 0) continue;
        // The name after the camera's, under the detector's: its suffix
        // (found in any case) and every other ".zmb" in it become ".k6s".
        std::string renamed = detector + "_" + file.substr(start.size());
        // Replaced by position, since the suffix may be in capitals, which the search below would
        // not find. With detector "Det" and camera "Cam", "Andor Cam_5s.ZMB" becomes "Det_5s.k6s".
        renamed.replace(renamed.size() - 4, 4, ".k6s");
        for (size_t at = renamed.find(".zmb"); at != std::string::npos; at = renamed.find(".zmb", at + 4))
            renamed.replace(at, 4, ".k6s");
        SaveAs(id, acquisition / "Dark" / SafeFileName(renamed), ctx);
        Forget(id, ctx);
    }
}

}  // namespace

// Stores the detector's settings in its device node first and then converts the files. Gratings,
// lasers and detector names must already be in the tree, because ConvertResponses and
// ConvertDarkFiles build file names from them.
void ImportDetectorFiles(const PreviousIni& ini, const fs::path& folder,
                         const PreviousDevices& found, CVQStatus* ctx) {
    const CVQVar device =
        found.andor
            ? Devices(ctx)["VQAndor"]
            : Devices(ctx)[static_cast<int32_t>(GetHashW(kDetectorFiles[found.detector].module))];
    if (found.andor) {
        device["LoadFolder"] =
            kestrola::os::utf8ToUtf16(ini.Text("Detector.Andor(0)", "Path")).c_str();
    }
    // The four old limits go to entries 2 to 5; entries 0 and 1 are not touched.
    for (int32_t i = 0; i < 4; ++i)
        device["Zonesd"][2 + i] = ini.TextInt(kSpectrometer, Indexed("DetLim[%i]", i));
    if (found.andor) {
        // The last entry of the list, counted in 64 bits: no count wraps round.
        const int64_t n = ini.Int("Detector.Andor(0)", "OffsetArraySize");
        // A size of 3 reads Offset[2]. A missing size counts as 0 and asks for Offset[-1], which
        // gives 0 when there is no such key.
        device["Dark"][0] =
            ini.TextInt("Detector.Andor(0)", "Offset[" + std::to_string(n - 1) + "]");
    }
    const fs::path acquisition = AcquisitionFolder(ctx);
    const fs::path responses = acquisition / "Responses";
    std::error_code ec;
    // Comes before the first SaveAs below, which writes into this folder. A folder that already
    // exists is no error.
    fs::create_directories(responses, ec);
    // The document is converted only if it loaded; an id of 0 leaves any existing source.k6s in
    // place.
    if (const int32_t id =
            LoadPrevious(Old(folder, "PlugIns\\Acquisition\\Responses\\source.zmb"), ctx)) {
        SaveAs(id, responses / "source.k6s", ctx);
        Forget(id, ctx);
    }
    ConvertResponses(ini, folder, responses, found, ctx);
    if (found.andor) ConvertDarkFiles(ini, folder, acquisition, ctx);
    // The old installation's linearisations replace ours; one it lacks
    // leaves none of that number. A copy that fails keeps ours and says so.
    for (int32_t i = 1; i <= 4; ++i) {
        const fs::path source = Old(folder, Indexed("%i.lin", i));
        const fs::path target = acquisition / Indexed("%i.lin", i);
        // Tested before copying to tell a file the old installation lacks, whose target is
        // removed, from a copy that fails, whose target is kept.
        if (!fs::is_regular_file(source, ec)) {
            fs::remove(target, ec);
            continue;
        }
        if (!ReplaceFile(source, target))
            ReportError(ctx, "The linearisation file " + source.string() +
                                 " could not be copied to " + target.string() +
                                 "; the file there is kept.");
    }
}

}  // namespace service
