// The channel usage: per channel an expression, marked as a detector value,
// an extra channel or the normalisation value, compiled into the sixteen
// expression slots (0-7 detector channels, 8-15 extra channels and the
// normalisation expression after them); the extra channels are published
// under "Common"/"Temp"/"ExtraMaps" for other modules.

#include <algorithm>
#include <string>

#include "ktv.h"

namespace {

// Turns the usage configuration into compiled expressions and input ranges in the detector record.
// Detector channels are packed from slot 0 and extra channels from kExtraSlot, so slot numbers do
// not match channel numbers, while errorMask is kept by channel. The extra channels and the
// normalisation share one input range, which must be complete before the first of them is
// compiled. Each extra channel is also published as a record numbered from the module's key.
constexpr int32_t kExtraSlot = 8;

// Lowers the slot's lowest and raises its highest channel to every "aiN"
// named in the text.
void NoteInputs(CVQDetector& d, int32_t slot, const std::string& text) {
    // The search runs on a lower-case copy, so "AI1 + ai5" turns the empty range 7 to 0 into 1 to
    // 5.
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (uint8_t k = 0; k < 8; ++k) {
        if (lower.find("ai" + std::to_string(k)) == std::string::npos) continue;
        d.lowest[slot] = std::min(d.lowest[slot], k);
        d.highest[slot] = std::max(d.highest[slot], k);
    }
}

std::string Text(const CVQVar& node) {
    return node.GetString().c_str();
}

void Publish(const CVQVar& usage, int32_t channel, int32_t k, int32_t key, const CVQStatus* ctx) {
    // The sum is made unsigned because a key near the top of the 32-bit range would overflow a
    // signed addition.
    const CVQVar record = ConfigRoot(ctx)["Common"]["Temp"]["ExtraMaps"][static_cast<int32_t>(
        static_cast<uint32_t>(key) + static_cast<uint32_t>(k))];
    record["Name"] = Text(usage["Name"][channel]).c_str();
    record["Unit"] = Text(usage["Unit"][channel]).c_str();
    record["Type"] = Text(usage["Name"][channel]).c_str();
    record["Mode"] = int32_t{1};
    // Record 0 sits at the module's key itself; the later ones have other numbers and so name the
    // key.
    if (k >= 1) record["Module"] = key;
}

}  // namespace

void CompileUsage(CVQDetector& d, CVQStatus* ctx) {
    const CVQVar usage = KtvConfig(ctx)["Usage"];
    const int32_t key = KtvModule().Key();
    // The stored number is one less than the count: 3 means four channels, a negative value gives
    // one and 20 gives eight.
    const int32_t channels = std::clamp(static_cast<int32_t>(usage["channels"]), 0, 7) + 1;
    // Lowest 7 with highest 0 is the empty range, which any named input replaces.
    std::fill(std::begin(d.lowest), std::end(d.lowest), uint8_t{7});
    std::fill(std::begin(d.highest), std::end(d.highest), uint8_t{0});
    d.detectorCount = d.extraMapIndex = d.errorMask = 0;

    const int32_t det = usage["Det"];
    for (int32_t i = 0; i < channels; ++i) {
        if (!(det & (1 << i))) continue;
        const std::string text = Text(usage["Expr"][i]);
        // "Det" 5 marks channels 0 and 2, which take slots 0 and 1.
        const int32_t slot = d.detectorCount++;
        NoteInputs(d, slot, text);
        if (d.expressions[slot].Compile(text, d.highest[slot] + 1, &d.tables) < 0) d.errorMask |= 1 << i;
    }
    for (int32_t i = channels; i < 8; ++i)
        if (static_cast<int32_t>(usage["Det"]) & (1 << i)) usage["Det"] &= ~(1 << i);

    // "Norm" counts channels from 1, so 0 becomes -1 and means no normalisation.
    const int32_t norm = static_cast<int32_t>(usage["Norm"]) - 1;
    const int32_t extra = usage["Extra"];
    d.normIndex = -1;
    d.extraCount = 0;
    for (int32_t i = 0; i < channels; ++i) {
        const bool isExtra = (extra & (1 << i)) != 0;
        if (isExtra) {
            Publish(usage, i, d.extraCount, key, ctx);
            if (i == norm) d.normIndex = d.extraCount;
            ++d.extraCount;
        }
        if (isExtra || i == norm) {
            // The shared range is set aside so this expression can be tested alone: one that names
            // no input leaves 7 to 0 and is marked as an error. Merging afterwards turns ai2 and
            // then ai5 into 2 to 5, hence six inputs.
            const uint8_t before = d.highest[kExtraSlot], lowBefore = d.lowest[kExtraSlot];
            d.lowest[kExtraSlot] = 7;
            d.highest[kExtraSlot] = 0;
            NoteInputs(d, kExtraSlot, Text(usage["Expr"][i]));
            if (d.highest[kExtraSlot] < d.lowest[kExtraSlot]) d.errorMask |= 1 << i;
            d.lowest[kExtraSlot] = std::min(d.lowest[kExtraSlot], lowBefore);
            d.highest[kExtraSlot] = std::max(d.highest[kExtraSlot], before);
        }
    }
    const int32_t inputs = d.highest[kExtraSlot] + 1;
    int32_t slot = kExtraSlot;
    for (int32_t i = 0; i < channels; ++i)
        if ((extra & (1 << i)) &&
            d.expressions[slot++].Compile(Text(usage["Expr"][i]), inputs, &d.tables) < 0)
            d.errorMask |= 1 << i;
    // A normalisation channel that is not an extra one goes right behind them. At most seven
    // extras are then possible, so slot 15 is the highest used.
    if (d.normIndex < 0 && norm >= 0 && norm < channels) {
        d.normIndex = d.extraCount;
        if (d.expressions[kExtraSlot + d.normIndex].Compile(Text(usage["Expr"][norm]), inputs, &d.tables) < 0)
            d.errorMask |= 1 << norm;
    }
    const CVQVar maps = ConfigRoot(ctx)["Common"]["Temp"]["ExtraMaps"];
    // Drops records left by a longer earlier list: going from four extras to two removes key + 2
    // and key + 3, then stops at the first gap.
    for (int32_t k = d.extraCount; k < 8; ++k) {
        const CVQVar record = maps[static_cast<int32_t>(static_cast<uint32_t>(key) + static_cast<uint32_t>(k))];
        if (!record.Exists()) break;
        record.Remove(1);
    }
    // Taken last, since "Det" may have been rewritten above and the stamp has to belong to the
    // usage as it is left.
    d.usageStamp = usage.GetStamp();
}
