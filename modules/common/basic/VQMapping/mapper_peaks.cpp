// Peak-fit maps: one map per fitted parameter of the peak table, and the peak
// and base tables of the map point under the probe.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "modules/common/basic/VQMapping/mapper_peaks.h"

#include "modules/common/basic/VQMapping/mapper.h"
#include "modules/common/basic/VQMapping/tree_rows.h"
#include "platform/os/case_compare.h"
#include "platform/os/text.h"
#include "sdk/name_key.h"
#include "sdk/vq_data_codes.h"

namespace {

// Options of the parameter services: one entry of the list; writing into the table.
constexpr uint32_t kOneItem = 0x1;
constexpr uint32_t kWriteTree = 0x2;

// The whole text has to match, ignoring case: "cnt/SEC" gives "counts/s", while any other unit, an
// empty one included, comes back as it is.
std::string UnitText(const std::string& unit) {
    if (kestrola::os::equalsNoCase(unit.c_str(), "Cnt")) return "counts";
    if (kestrola::os::equalsNoCase(unit.c_str(), "Cnt/sec")) return "counts/s";
    return unit;
}

// A node that does not exist yet counts as changed, so a first pass stores even a value of 0. The
// callers use the result as a gate: true means that the work behind the stamp has to be done
// again.
bool StoreIfChanged(const CVQVar& node, int32_t value) {
    if (node.Exists() && node.Get(0) == value) return false;
    node = value;
    return true;
}

}  // namespace

// The names are held by reference, so UpdatePeakMaps writes straight into the mapper's own array,
// and this part must not outlive the mapper.
CVQMapPeaks::CVQMapPeaks(CVQMapper& mapper)
    : CVQMapperPart(mapper), m_aPeakNames(mapper.m_aPeakNames) {}

// Only the fourth result of the size query is used, as the number of spectra. The root is used
// without a test, so a caller must have one.
int32_t CVQMapPeaks::CountSpectra(const CVQVar& image) const {
    CVQVar data = image;
    int32_t highest = 0, lengths[16] = {}, kind = 0, p2 = 0, p3 = 0;
    m_pRoot->GetMatrixSize(&data, &highest, lengths, &kind, &p2, &p3);
    return p2;
}

// One pass reads the fit results, fills one band map per marked parameter of each peak, and then
// deletes the bands left over from an earlier, longer list. Unchanged stamps end it early.
int32_t CVQMapPeaks::UpdatePeakMaps(const CVQVar& image, bool dataChanged, CVQStatus* ctx,
                                  int32_t) {
    if (!m_pRoot || !ctx || !ctx->m_pCurrVars) return E_FAIL;
    const CVQVar cur = *ctx->m_pCurrVars;
    const int32_t id = image.GetID();
    const CVQVar bands = cur["Children"][id]["Band"];
    // The newer of the two stamps stands for both, so a change to the table settings or to the
    // fitted values starts a new pass.
    const int32_t stamp = std::max(StampOf(image["Peaks"]), StampOf(image["PeaksArray"]));
    if (!StoreIfChanged(image["Temp"]["Stamp"]["Peaks"]["DirtyPeaks"], stamp)) {
        // The fit results are the same but the map's data changed, so the existing bands are only
        // shown again and not computed.
        if (dataChanged)
            for (int32_t k = 0; k < bands.GetSize(); ++k) Show(VQD_SHOW, bands[k].Get(0), ctx);
        return 0;
    }
    const int32_t spectra = CountSpectra(image);
    CVQBlock values(image["PeaksArray"], VQT_GET_BLOCK);
    CVQBlock doubles(image["PeaksDArray"], VQT_GET_BLOCK);
    // An array that is there but holds no float values for the spectra cannot
    // be mapped: the band maps made from it before stay as they are.
    if (spectra > 1 && image["PeaksArray"].Exists() &&
        (!values.IsFloats() || values.Count() < spectra))
        return E_FAIL;
    // A band map needs at least two spectra. Without usable values P stays 0, the loop over the
    // peaks does not run, and the clean-up at the end removes every band.
    const bool haveValues = spectra > 1 && values.IsFloats();
    const int64_t count = haveValues ? values.Count() : 0;
    const double* companions =
        spectra > 1 && doubles.Data() && doubles.Kind() == VQ_DOUBLE
            ? static_cast<const double*>(doubles.Data())
            : nullptr;
    const int64_t companionCount = companions ? doubles.Count() : 0;
    // P is the number of fitted values stored per spectrum: 1200 values for 100 spectra give
    // blocks of 12. The division drops an incomplete remainder.
    const int32_t P = haveValues && spectra > 0 ? static_cast<int32_t>(count / spectra) : 0;
    CVQVar table = image["Peaks"]["Table"];
    const int32_t peaks = table.GetSize();
    const bool threshold = (image["Peaks"]["FitMode"].Get(0) & 0x800) != 0;
    const double minimum = image["Peaks"][0xDFD9DE47u].Get(0.0);
    // With no value block passed, the exchange serves only to look up where a named parameter lies
    // within a spectrum's block. The index starts at -1, so a name that yields none is recognised
    // by the tests below.
    const auto offsetOf = [&](int32_t peak, const char* name) {
        int32_t index = -1;
        m_pRoot->ExchangeParameters(&table, nullptr, 0, nullptr, 0, peak, 0, name, &index);
        return index;
    };
    const std::string spectralType = image["Matrix"]["Axis"][1]["Type"].GetString().c_str();
    const std::string spectralUnit = image["Matrix"]["Axis"][1]["Unit"].GetString().c_str();
    const std::string intensityType = image["Matrix"]["Axis"][0]["Type"].GetString().c_str();
    const std::string intensityUnit = image["Matrix"]["Axis"][0]["Unit"].GetString().c_str();
    // k counts finished bands across all peaks, not per peak. If the first peak maps two
    // parameters and the second one, they take entries 0, 1 and 2 with no gaps.
    int32_t k = 0;
    for (int32_t c = 0; c < peaks && P != 0; ++c) {
        int32_t names = 0;
        // The array is shared and reused for each peak, so names of the previous peak are wiped
        // before the next query.
        std::memset(m_aPeakNames, 0, sizeof(m_aPeakNames));
        m_pRoot->GetParameterNames(&table, &m_aPeakNames[0][0], 4, 8, &names,
                                   kOneItem, c, nullptr);
        // The array has eight rows, so a larger reported count must not drive the loop past its
        // end.
        names = std::clamp(names, 0, 8);
        // The amplitude offset is looked up once per peak. At -1 the minimum test in the point
        // loop is switched off.
        const int32_t amplitude = threshold ? offsetOf(c, "a") : -1;
        for (int32_t v = 0; v < names; ++v) {
            const char* name = m_aPeakNames[v];
            // Bit 2 of a parameter's Mode marks it for mapping.
            if (!(table[c]["Mode"][name].Get(0) & 2)) continue;
            const int32_t g = offsetOf(c, name);
            // An offset of P or more would read into the block of the next spectrum.
            if (g < 0 || g >= P) continue;
            int32_t bandId = bands[k].Get(0);
            CVQVar path;
            m_pRoot->DataOperation(VQD_NEW_ID_IF_MISSING, bandId, ctx, &path, &bandId, 0, nullptr,
                                   nullptr, nullptr);
            // The id may be a new one, so it goes back into the list. The next pass then reuses
            // this band, and the clean-up can find its data.
            bands[k] = bandId;
            const CVQVar band = cur["Datas"][bandId];
            band["Type"] = "Band";
            // Peaks are numbered from 1 in titles: parameter "p" of table entry 0 becomes "p[1]".
            const std::u16string title =
                kestrola::os::utf8ToUtf16(std::string(name) + "[" + std::to_string(c + 1) + "]");
            band["Title"] = title.c_str();
            int32_t points = 0;
            SetupDerived(image, image["Matrix"], band, band["Stamp"]["Score"], 2, 16, &points,
                         false);
            WriteGeneratedHistory(band, "Peak Fitting", ctx);
            const CVQVar axis0 = band["Matrix"]["Axis"][0];
            if (kestrola::os::equalsNoCase(name, "a")) {
                axis0["Type"] = intensityType.c_str();
                axis0["Unit"] = intensityUnit.c_str();
                axis0["Label"] = "Peak amplitude";
            } else if (kestrola::os::equalsNoCase(name, "p")) {
                axis0["Type"] = spectralType.c_str();
                axis0["Unit"] = spectralUnit.c_str();
                axis0["Label"] = "Peak position";
            } else if (name[0] == 'w' || name[0] == 'W') {
                axis0["Type"] = spectralType.c_str();
                axis0["Unit"] = spectralUnit.c_str();
                axis0["Label"] = "Peak width";
            } else if (kestrola::os::equalsNoCase(name, "g")) {
                axis0["Type"] = "g";
                axis0["Unit"] = "au";
                axis0["Label"] = "Gaussian factor";
            } else if (kestrola::os::equalsNoCase(name, "ar")) {
                axis0["Type"] = "ar";
                // With a spectral unit of "1/cm" and an intensity unit of "Cnt" this gives "1/cm x
                // counts".
                axis0["Unit"] =
                    (UnitText(spectralUnit) + " x " + UnitText(intensityUnit)).c_str();
                axis0["Label"] = "Peak area";
            } else {
                axis0["Type"] = name;
                axis0["Unit"] = "au";
                // A band map taken over from another parameter keeps no label of it.
                if (axis0["Label"].Exists()) axis0["Label"].Remove(1);
            }
            // Positions relative to the same parameter of another peak at the same point.
            int32_t relative = -1;
            if (name[0] == 'p') {
                // Relative is a signed step in the table: -1 on entry 2 refers to entry 1. A step
                // of 0, or one that leaves the table, keeps the position absolute.
                const int32_t r = table[c]["Temp"]["Relative"];
                if (r != 0 && c + r >= 0 && c + r < peaks) relative = offsetOf(c + r, name);
            }
            CVQBlock out(axis0["Values"], VQT_NEW_BLOCK, VQ_FLOAT, points);
            if (!out.IsFloats()) return E_FAIL;
            std::vector<double> precise;
            // Starting from zeros means that points skipped below also read 0 in the double
            // values.
            if (companions) precise.assign(static_cast<size_t>(points), 0.0);
            for (int32_t q = 0; q < points; ++q) {
                // Values lie spectrum after spectrum: with P = 12 and g = 3, point 5 reads element
                // 63. The 64-bit product keeps large maps from overflowing.
                const int64_t at = static_cast<int64_t>(q) * P + g;
                // The map may have more points than there are fitted spectra. Those points get 0.
                if (at >= count) {
                    out.Floats()[q] = 0.0f;
                    continue;
                }
                const float* block = values.Floats() + static_cast<int64_t>(q) * P;
                // A peak weaker than the minimum blanks all its parameters at this point, so
                // position and width maps show no values for it.
                if (amplitude >= 0 && amplitude < P && block[amplitude] < minimum) {
                    out.Floats()[q] = 0.0f;
                    continue;
                }
                float value = values.Floats()[at];
                // Both values come from the same spectrum's block: a position of 520.5 against a
                // reference of 500.0 is stored as 20.5.
                if (relative >= 0 && relative < P && static_cast<int64_t>(q) * P + relative < count)
                    value -= block[relative];
                out.Floats()[q] = value;
                if (companions && at < companionCount) precise[q] = companions[at];
            }
            if (companions) {
                CVQBlock d(band["DoubleData"], VQT_NEW_BLOCK, VQ_DOUBLE, points);
                if (d.Data()) std::copy(precise.begin(), precise.end(),
                                        static_cast<double*>(d.Data()));
            } else if (band["DoubleData"].Exists()) {
                // A reused band may still hold double values from an earlier fit, which would no
                // longer belong to the new floats.
                band["DoubleData"].Remove(1);
            }
            Show(VQD_SHOW, bandId, ctx);
            ++k;
        }
    }
    // Entries go from the end, so the indexes of those still to be removed do not shift. The data
    // is removed before the list entry that holds its id.
    while (bands.GetSize() > k) {
        const int32_t at = bands.GetSize() - 1;
        const int32_t old = bands[at];
        if (old && cur["Datas"][old].Exists()) cur["Datas"][old].Remove(1);
        bands[at].Remove(1);
    }
    return 0;
}

// Without correct, the image's table is copied to the probe and filled with the values of one
// point. With correct, the probe's table is written back into that point's block of the image
// array.
int32_t CVQMapPeaks::CopyPointTable(const char* tableName, const char* arrayName,
                                  const CVQVar& image, const CVQVar& probe, int32_t index,
                                  bool correct) {
    const CVQVar source = image[tableName], array = image[arrayName];
    if (!correct) {
        const int32_t stamp = std::max(StampOf(array), StampOf(source));
        const CVQVar record = probe["Stamp"][tableName];
        // Both records are updated before the results are tested. Joined in one condition, a
        // changed stamp would skip the index, and the next call would find it out of date.
        const bool a = StoreIfChanged(record["Dirty"], stamp);
        const bool b = StoreIfChanged(record["IndexTable"], index);
        if (!a && !b) return 0;
        probe[tableName].CopyFrom(source);
    }
    // No point, or an index a damaged probe left below the first: nothing to exchange.
    if (index < 0) return 0;
    const int32_t spectra = CountSpectra(image);
    CVQVar target = probe[tableName]["Table"];
    if (correct) {
        // The double values describe the fit before this edit, and UpdatePeakMaps would go on
        // copying them into the bands.
        if (image["PeaksDArray"].Exists()) image["PeaksDArray"].Remove(1);
        CVQBlock values(array, VQT_EDIT_BLOCK);
        if (!values.IsFloats() || spectra <= 0) return E_FAIL;
        const int32_t width = values.Count() / spectra;
        if (index >= spectra || width <= 0) return 0;
        // Without kWriteTree the values go from the table into the block. For index 3 and a width
        // of 12 the block starts at element 36.
        m_pRoot->ExchangeParameters(&target, values.Floats() + static_cast<int64_t>(index) * width,
                                    width, nullptr, 0, 0, 0, nullptr, nullptr);
        return 0;
    }
    CVQBlock values(array, VQT_GET_BLOCK);
    if (!values.IsFloats() || spectra <= 0) return E_FAIL;
    const int32_t width = values.Count() / spectra;
    if (index >= spectra || width <= 0) return 0;
    float* block = values.Floats() + static_cast<int64_t>(index) * width;
    // A block of nothing but zeros is taken as a point that has not been fitted.
    const bool fitted = std::any_of(block, block + width, [](float v) { return v != 0.0f; });
    if (fitted) {
        // The exchange gets a copy, so the image's array, opened here only for reading, is not
        // exposed to it.
        std::vector<float> copy(block, block + width);
        m_pRoot->ExchangeParameters(&target, copy.data(), width, nullptr, kWriteTree, 0, 0, nullptr,
                                    nullptr);
    } else {
        // An unfitted point draws no curve.
        for (int32_t e = 0; e < target.GetSize(); ++e)
            for (const char* amplitude : {"A", "a"})
                if (target[e][amplitude].Get(0.0) != 0.0) target[e][amplitude] = 0.0;
    }
    return 0;
}

// Each table keeps its own stamps in the probe and the results are not combined, so a missing base
// array does not stop the peaks from being copied.
void CVQMapPeaks::CopyPointTables(const CVQVar& image, const CVQVar& probe, bool correct,
                                int32_t index) {
    CopyPointTable("Base", "BaseArray", image, probe, index, correct);
    CopyPointTable("Peaks", "PeaksArray", image, probe, index, correct);
}
