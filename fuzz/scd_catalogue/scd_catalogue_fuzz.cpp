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

#include "fuzz/scratch_folder.h"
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
    static const fs::path file =
        kestrola::fuzzing::ScratchFolder("kestrola-fuzz-scddb") / "scddb.xml";
    return file;
}

// Adds one line to the dump that two loads are compared by: token 3, name "unit" and extra 20 give
// "3 unit 20".
void Line(std::string& out, int32_t token, const std::u16string& name, int64_t extra = 0) {
    out += std::to_string(token) + ' ' + kestrola::os::utf16ToUtf8(name) + ' ' +
           std::to_string(extra) + '\n';
}

// Steps a First/Next walk: `step(first)` answers the token, -1 at the end,
// which must come within `most` entries.
template <class Step>
void WalkList(size_t most, Step&& step, const char* what) {
    // The step does its nested work before it is counted. With `most` at 3, three entries pass and
    // a fourth aborts, so a walk that circles ends here instead of hanging; a first answer of -1
    // is an empty list.
    size_t steps = 0;
    for (int32_t token = step(true); token != -1; token = step(false))
        Require(++steps <= most, what);
}

// Every entry the enumerations give, in order, with the gain tables; each
// walk must end within the slots the catalogue holds.
class Walker {
public:
    // Keeps only a reference, so the catalogue must outlive the walker. The text piles up in
    // m_Out, so a second Types() on one walker would repeat the first one's lines.
    explicit Walker(CSCDDatabase& db) : m_Db(db) {}

    std::string Types() {
        WalkList(
            m_Db.Types().size(),
            [&](bool first) {
                // Set to -1 before each call, because the result code is not looked at: a call
                // that leaves the token alone counts as the end.
                int32_t type = -1;
                // The next call gets no previous token, so the catalogue keeps the position
                // itself. The walks nested in Models run between two of these calls and must leave
                // that position alone.
                first ? m_Db.GetFirstType(&type, &m_Name) : m_Db.GetNextType(&type, &m_Name);
                if (type != -1) Models(type);
                return type;
            },
            "the type walk ends");
        return m_Out;
    }

private:
    void Models(int32_t type) {
        // Has to come before the nested walks, which overwrite the shared m_Name.
        Line(m_Out, type, m_Name);
        // Looks the slot up by token, which also checks that walk and lookup agree. Valid indexes
        // start at 1, so the check must precede the indexing below.
        const int32_t t = m_Db.FindTypeIndex(type);
        Require(t >= 1 && t <= m_Db.TypeCount(), "a walked type is found");
        const auto& models = m_Db.Types()[t].models;
        WalkList(
            models.size(),
            [&](bool first) {
                int32_t model = -1;
                first ? m_Db.GetFirstModel(type, &model, &m_Name)
                      : m_Db.GetNextModel(type, &model, &m_Name);
                if (model == -1) return model;
                Line(m_Out, model, m_Name);
                const int32_t m = m_Db.FindModelIndex(t, model);
                Require(m >= 1, "a walked model is found");
                Amplifiers(type, model, models[m]);
                return model;
            },
            "the model walk ends");
    }

    // `slots` points into the catalogue and stays in use while the nested calls run, so none of
    // them may rebuild the slots.
    void Amplifiers(int32_t type, int32_t model, const SCDModel& slots) {
        WalkList(
            slots.amplifiers.size(),
            [&](bool first) {
                int32_t amplifier = -1;
                first ? m_Db.GetFirstAmplifier(type, model, &amplifier, &m_Name)
                      : m_Db.GetNextAmplifier(type, model, &amplifier, &m_Name);
                if (amplifier != -1) Amplifier(type, model, amplifier);
                return amplifier;
            },
            "the amplifier walk ends");
    }

    void Amplifier(int32_t type, int32_t model, int32_t amplifier) {
        Line(m_Out, amplifier, m_Name);
        const int32_t t = m_Db.FindTypeIndex(type);
        const int32_t m = m_Db.FindModelIndex(t, model);
        const int32_t a = m_Db.FindAmplifierIndex(t, m, amplifier);
        Require(a >= 1, "a walked amplifier is found");
        const SCDAmplifier& slot = m_Db.Types()[t].models[m].amplifiers[a];
        WalkList(
            slot.subTypes.size(),
            [&](bool first) {
                int32_t token = -1, maxSignal = 0;
                first ? m_Db.GetFirstSubType(type, model, amplifier, &token, &m_Name, &maxSignal)
                      : m_Db.GetNextSubType(type, model, amplifier, &token, &m_Name, &maxSignal);
                // The signal limit goes into the dump as the extra number, so a difference there
                // fails the comparison as well.
                if (token != -1) Line(m_Out, token, m_Name, maxSignal);
                return token;
            },
            "the sub-type walk ends");
        WalkList(
            slot.units.size(),
            [&](bool first) {
                int32_t token = -1, value = 0;
                // Here the value comes before the token, the reverse of the sub-type call. Only
                // the token ends the walk; a value of -1 is an ordinary entry.
                first ? m_Db.GetFirstUnit(type, model, amplifier, &value, &token)
                      : m_Db.GetNextUnit(type, model, amplifier, &value, &token);
                if (token != -1) Line(m_Out, token, u"unit", value);
                return token;
            },
            "the unit walk ends");
        Gains(amplifier);
    }

    void Gains(int32_t amplifier) {
        // Gains() gives the tables of the amplifier selected last, so the selection must come
        // before the loop. It takes the amplifier's token alone, without type or model.
        m_Db.SelectAmplifierGains(amplifier);
        for (const auto& [index, gain] : m_Db.Gains()) {
            int32_t offset = 0;
            std::u16string label;
            m_Db.GetGainOffset(index, &offset);
            m_Db.GetGainLabel(index, &label);
            // Reads each gain twice, from the table and through the getters by index, and both
            // must agree.
            Require(offset == gain.offset && label == gain.label, "a gain reads back");
            Line(m_Out, index, label, offset);
        }
    }

    CSCDDatabase& m_Db;
    std::string m_Out;
    std::u16string m_Name;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Require(
        kestrola::os::writeWholeFile(File(), std::string(reinterpret_cast<const char*>(data), size))
            .ok(),
        "the input was written");
    // The prompt is reached through a global call and not made per input, so its log is emptied
    // before each load.
    QVHeadlessErrorPrompt().ClearLog();
    CSCDDatabase db;
    if (FAILED(db.LoadFile(File()))) {
        Require(db.TypeCount() == 0, "a refused catalogue is empty");
        // Starts at 0, not -1, so the check below passes only if GetFirstType itself writes the
        // -1. It must also accept a null name.
        int32_t token = 0;
        db.GetFirstType(&token, nullptr);
        Require(token == -1, "a refused catalogue has no first type");
        return 0;
    }
    const std::string once = Walker(db).Types();
    CSCDDatabase again;
    // Loads into a second object while the first still exists, so nothing left over from the first
    // load can make the dumps match. Only S_OK passes here, while the first load lets any success
    // code through.
    Require(again.LoadFile(File()) == S_OK, "the same file loads again");
    Require(Walker(again).Types() == once, "the same file gives the same catalogue");
    return 0;
}
