// The single-channel detector catalogue "scddb.xml" comes with an
// installation or from a user's copy: any bytes load or are refused without
// fault, a refused file leaves the catalogue empty, every enumeration ends
// after the entries the catalogue holds, and loading the same file again
// gives the same catalogue.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "hardware/QVDeviceConfig/scd_database.h"
#include "hardware/support/error_prompt.h"
#include "platform/os/files.h"
#include "platform/os/text.h"

namespace {

namespace fs = std::filesystem;

void Require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "fuzz property does not hold: %s\n", what);
    std::abort();
}

// Never destroyed: the exit handler that removes its folder runs after the
// static objects are gone.
const fs::path& File() {
    static const fs::path* file = [] {
        const fs::path folder =
            fs::temp_directory_path() / ("kestrola-fuzz-scddb-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        auto* made = new fs::path(folder / "scddb.xml");
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(File().parent_path(), ignored);
        });
        return made;
    }();
    return *file;
}

void Line(std::string& out, int32_t token, const std::u16string& name, int64_t extra = 0) {
    out += std::to_string(token) + ' ' + kestrola::os::utf16ToUtf8(name) + ' ' +
           std::to_string(extra) + '\n';
}

// Steps a First/Next walk: `step(first)` answers the token, -1 at the end,
// which must come within `most` entries.
template <class Step>
void WalkList(size_t most, Step&& step, const char* what) {
    size_t steps = 0;
    for (int32_t token = step(true); token != -1; token = step(false))
        Require(++steps <= most, what);
}

void Gains(CSCDDatabase& db, int32_t amplifier, std::string& out) {
    db.SelectAmplifierGains(amplifier);
    for (const auto& [index, gain] : db.Gains()) {
        int32_t offset = 0;
        std::u16string label;
        db.GetGainOffset(index, &offset);
        db.GetGainLabel(index, &label);
        Require(offset == gain.offset && label == gain.label, "a gain reads back");
        Line(out, index, label, offset);
    }
}

// Every entry the enumerations give, in order, with the gain tables.
std::string Walk(CSCDDatabase& db) {
    std::string out;
    std::u16string name;
    WalkList(
        db.Types().size(),
        [&](bool first) {
            int32_t type = -1;
            first ? db.GetFirstType(&type, &name) : db.GetNextType(&type, &name);
            if (type == -1) return type;
            Line(out, type, name);
            const int32_t t = db.FindTypeIndex(type);
            Require(t >= 1 && t <= db.TypeCount(), "a walked type is found");
            const auto& models = db.Types()[t].models;
            WalkList(
                models.size(),
                [&](bool firstModel) {
                    int32_t model = -1;
                    firstModel ? db.GetFirstModel(type, &model, &name)
                               : db.GetNextModel(type, &model, &name);
                    if (model == -1) return model;
                    Line(out, model, name);
                    const int32_t m = db.FindModelIndex(t, model);
                    Require(m >= 1, "a walked model is found");
                    WalkList(
                        models[m].amplifiers.size(),
                        [&](bool firstAmplifier) {
                            int32_t amplifier = -1;
                            firstAmplifier ? db.GetFirstAmplifier(type, model, &amplifier, &name)
                                           : db.GetNextAmplifier(type, model, &amplifier, &name);
                            if (amplifier == -1) return amplifier;
                            Line(out, amplifier, name);
                            const int32_t a = db.FindAmplifierIndex(t, m, amplifier);
                            Require(a >= 1, "a walked amplifier is found");
                            const SCDAmplifier& slot = models[m].amplifiers[a];
                            WalkList(
                                slot.subTypes.size(),
                                [&](bool firstSubType) {
                                    int32_t token = -1, maxSignal = 0;
                                    firstSubType ? db.GetFirstSubType(type, model, amplifier,
                                                                      &token, &name, &maxSignal)
                                                 : db.GetNextSubType(type, model, amplifier, &token,
                                                                     &name, &maxSignal);
                                    if (token != -1) Line(out, token, name, maxSignal);
                                    return token;
                                },
                                "the sub-type walk ends");
                            WalkList(
                                slot.units.size(),
                                [&](bool firstUnit) {
                                    int32_t token = -1, value = 0;
                                    firstUnit
                                        ? db.GetFirstUnit(type, model, amplifier, &value, &token)
                                        : db.GetNextUnit(type, model, amplifier, &value, &token);
                                    if (token != -1) Line(out, token, u"unit", value);
                                    return token;
                                },
                                "the unit walk ends");
                            Gains(db, amplifier, out);
                            return amplifier;
                        },
                        "the amplifier walk ends");
                    return model;
                },
                "the model walk ends");
            return type;
        },
        "the type walk ends");
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Require(
        kestrola::os::writeWholeFile(File(), std::string(reinterpret_cast<const char*>(data), size))
            .ok(),
        "the input was written");
    QVHeadlessErrorPrompt().ClearLog();
    CSCDDatabase db;
    if (FAILED(db.LoadFile(File()))) {
        Require(db.TypeCount() == 0, "a refused catalogue is empty");
        int32_t token = 0;
        db.GetFirstType(&token, nullptr);
        Require(token == -1, "a refused catalogue has no first type");
        return 0;
    }
    const std::string once = Walk(db);
    CSCDDatabase again;
    Require(again.LoadFile(File()) == S_OK, "the same file loads again");
    Require(Walk(again) == once, "the same file gives the same catalogue");
    return 0;
}
