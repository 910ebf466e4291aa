// Bad detector pixels: the repair of a fresh spectrum, the list editor and
// the "Acq Treatment" panel of the service place.

#include <algorithm>
#include <string>

#include "acq_treatment.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace {

int32_t EditBadPixelProc(void* object, int32_t row, int32_t ignored, CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->EditBadPixel(row, ignored, ctx);
}

// The entries of the list that exist: "BadPixelCount" comes from the
// configuration and is held to the list it counts.
int32_t ListedBadPixels(const CVQVar& device) {
    return std::clamp(static_cast<int32_t>(device["BadPixelCount"]), 0, device["BadPixel"].GetSize());
}

}  // namespace

int32_t CVQManager::FixBadPixels(float* values, int32_t size, int32_t shift, CVQStatus* ctx) {
    std::lock_guard guard(m_Lock);
    return FixBadPixelsLocked(values, size, shift, ctx);
}

// Needs m_Lock held. The listed detector pixels are turned into points of v; neighbouring bad
// points are joined into a run and bridged from the good points beside it. This relies on the
// ascending order that EditBadPixel keeps.
int32_t CVQManager::FixBadPixelsLocked(float* v, int32_t size, int32_t shift, CVQStatus* ctx) {
    const int32_t d = DetectorNumber(ctx);
    const CVQVar device = ConfigRoot(ctx)["Hardware"]["Devices"][d];
    const CVQVar zone = ParamRoot(ctx)["Params"][d]["Zonesd"];
    device["RemoveBadPixels"].SetDefault(1);
    if (static_cast<int32_t>(device["RemoveBadPixels"]) == 0) return 0;
    const int32_t count = ListedBadPixels(device);
    if (count <= 0 || size <= 0) return 0;
    int32_t bin = zone[4];
    // bin divides below, so zero or less counts as 1.
    if (bin <= 0) bin = 1;
    if (shift < 0) shift = 0;
    const int32_t zoneFirst = zone[0];
    // In 64 bits: a shift and a first pixel near their ends add past 32.
    const int64_t base = int64_t{shift} + (zoneFirst > 1 ? zoneFirst : 1);
    const CVQVar list = device["BadPixel"];
    auto position = [&](int32_t u) {
        // Pixel numbers start at 1, points at 0: with shift 0, first pixel 101 and bin 4, pixel
        // 110 falls on (110 - 101) / 4 = 2. The clamp makes the result fit 32 bits, with size
        // standing for past the end.
        const int64_t at = (static_cast<int64_t>(static_cast<int32_t>(list[u])) - base) / bin;
        return static_cast<int32_t>(std::clamp<int64_t>(at, -1, size));
    };
    for (int32_t u = 0; u < count; ++u) {
        const int32_t x = position(u);
        // In an ascending list no later entry can lie inside either.
        if (x >= size) return 0;
        if (x < 0) continue;
        int32_t c = 1;
        // Entries on the same point (binning) or the next one join the run: positions 5, 5, 6, 8
        // give x = 5, c = 2, and 8 starts a new run. So the point x + c, when inside v, is a good
        // one.
        while (u + 1 < count) {
            const int32_t next = position(u + 1);
            if (next > x + c) break;
            ++u;
            c = std::max(c, next - x + 1);
        }
        // There is no good point to the left, so the first good one after the run is copied back.
        // A run over the whole buffer has none and leaves it unchanged.
        if (x == 0) {
            if (c >= size) return 0;
            std::fill(v, v + c, v[c]);
            continue;
        }
        const float left = v[x - 1];
        if (x + c >= size) {
            std::fill(v + x, v + size, left);
        } else if (c == 1) {
            v[x] = (left + v[x + 1]) * 0.5f;
        } else {
            // A straight line over c + 1 steps: left 10, right 18 and c = 3 give step 2 and the
            // points 12, 14, 16.
            const float step = (v[x + c] - left) / static_cast<float>(c + 1);
            for (int32_t k = c; k >= 1; --k) v[x - 1 + k] = left + static_cast<float>(k) * step;
        }
    }
    return 0;
}

int32_t CVQManager::EditBadPixel(int32_t row, int32_t, CVQStatus* ctx) {
    std::lock_guard guard(m_Lock);
    const int32_t d = DetectorNumber(ctx);
    const CVQVar device = ConfigRoot(ctx)["Hardware"]["Devices"][d];
    const CVQVar list = device["BadPixel"];
    const int32_t count = ListedBadPixels(device);
    // A negative row adds the pixel typed in the panel; any other row removes that entry.
    if (row < 0) {
        const int32_t added = m_Module.Params(ctx)["NewBadPixel"];
        const int32_t highest = device["Zonesd"][0];
        if (added <= 0 || added > highest) return 0;
        std::vector<int32_t> numbers;
        for (int32_t i = 0; i < count; ++i) numbers.push_back(list[i]);
        numbers.push_back(added);
        std::sort(numbers.begin(), numbers.end());
        // Runs from the back so that an erase moves only entries already checked. Adding 7 to 3,
        // 7, 12 sorts to 3, 7, 7, 12 and drops one 7.
        for (size_t i = numbers.size() - 1; i >= 1; --i)
            if (numbers[i] == numbers[i - 1] || numbers[i] < 1 || numbers[i] > highest)
                numbers.erase(numbers.begin() + static_cast<std::ptrdiff_t>(i));
        device["BadPixelCount"] = static_cast<int32_t>(numbers.size());
        for (size_t i = 0; i < numbers.size(); ++i) list[static_cast<int32_t>(i)] = numbers[i];
        return 0;
    }
    if (row >= count) return 0;
    // Removing row 1 of 3, 7, 12 leaves 3, 12, 12 with a count of 2; the last entry stays but is
    // no longer counted.
    for (int32_t i = row; i < count - 1; ++i) list[i] = static_cast<int32_t>(list[i + 1]);
    device["BadPixelCount"] = count - 1;
    return 0;
}

int32_t CVQManager::BuildTreatmentPanel(IVQWidger* widger, CVQStatus* ctx) {
    if (!widger || !(static_cast<int32_t>(CurrentRoot(ctx)["Info"]["Modules"]) & 2)) return 0;
    const int32_t d = DetectorNumber(ctx);
    const CVQVar device = ConfigRoot(ctx)["Hardware"]["Devices"][d];
    CVQPanelWriter w(widger, ctx, Key(), this);
    w.SetCurrentFrame("Acq Treatment");
    // The frame takes over only the folded and hidden bits of its word.
    w.Section("Acq Treatment", "Acq Treatment", 1024, 1, false, CVQPanelWriter::SkinMode(ctx), 0, 0,
              0x10400);
    w.Grid(468, 0, 3);
    const CVQVar remove = device["RemoveBadPixels"];
    remove.SetDefault(1);
    w.Add(VQW_KIND_CHECK, "Remove bad pixels ", &remove, 0, 1);
    w.NoCommand();
    w.Add(VQW_KIND_BUTTON, "+");
    // Row -1 asks for an addition; the number itself comes from "NewBadPixel", which the field
    // below edits.
    w.Bind(EditBadPixelProc, -1, 0, "&CVQManager::EditBadPixel,GetParam_(-1),GetParam_()");
    const CVQVar added = m_Module.Params(ctx)["NewBadPixel"];
    added.SetDefault(1);
    w.Add(VQW_KIND_EDIT, nullptr, &added, 0x8000000, 4);
    w.NoCommand();
    w.Size(6, 0);
    w.Close();
    w.Grid(485, 0, 8);
    const int32_t count = ListedBadPixels(device);
    for (int32_t i = 0; i < count; ++i) {
        w.Add(VQW_KIND_BUTTON, "-");
        // i is the place in the list, not the pixel number shown beside the button.
        w.Bind(EditBadPixelProc, i, 0, "&CVQManager::EditBadPixel,GetParam_(i),GetParam_()");
        const std::string number = std::to_string(static_cast<int32_t>(device["BadPixel"][i]));
        w.Add(VQW_KIND_LABEL, number.c_str());
    }
    w.Close();
    w.Close();
    return 0;
}
