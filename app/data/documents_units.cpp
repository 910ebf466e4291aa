// The chosen spectral and intensity units applied to the data shown in areas.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

#include "app/core/instrument/instrument_units.h"
#include "app/data/documents.h"
#include "app/data/matrix_lines.h"
#include "app/data/tree_values.h"

namespace {

double numberInText(const CVQVar& node) {
    const std::string text = ReadNarrowText(node);
    return text.empty() ? 0.0 : std::atof(text.c_str());
}

// A node that holds a number as such; a text read as a number would give
// its name key, which is no measure of anything.
double storedNumber(const CVQVar& node) {
    const int32_t kind = node.GetKind() & VQ_KIND_MASK;
    return kind == VQ_INT || kind == VQ_DOUBLE ? ReadDouble(node) : 0.0;
}

bool unchangedSinceSave(const CVQVar& data) {
    return static_cast<int32_t>(data["Stamp"]["FileDirty"]) == data.GetStamp();
}

void renewSavedMark(const CVQVar& data) {
    data["Stamp"]["FileDirty"] = data.GetStamp();
}

int32_t chosenUnit(const CVQVar& info, const char* table, const char* index) {
    return info[table][static_cast<int32_t>(info[index])];
}

bool isRamanShift(int32_t unitKey) {
    return VQSpectralUnitFromKey(static_cast<uint32_t>(unitKey)) == VQU_RAMAN_SHIFT;
}

bool usableExposure(double v) {
    return std::isfinite(v) && v > 0;
}

// Multiplies or divides each line of an intensity axis by its exposure, line
// by line and without paging in (a paged map holds only its first 65,536
// values in memory); used gets the last exposure applied. Every line to be
// scaled is read first: one that cannot come back from its page file fails
// the pass before any line has changed, so the map is never half-converted.
HRESULT scaleLines(const CVQVar& data, const CVQVar& axis, int32_t points, bool multiply,
                   const std::function<double(int32_t)>& exposureOf, double& used) {
    {
        MatrixLines check(axis, VQT_GET_BLOCK_PAGED, points, false);
        if (!check.isFloats()) return E_FAIL;
        const int32_t lines = FilledLines(data, check.count(), points);
        for (int32_t k = 0; k < lines; ++k) {
            if (usableExposure(exposureOf(k)) && !check.line(k)) return E_FAIL;
        }
    }
    MatrixLines values(axis, VQT_EDIT_BLOCK_PAGED, points, false);
    if (!values.isFloats()) return E_FAIL;
    const int32_t lines = FilledLines(data, values.count(), points);
    for (int32_t k = 0; k < lines; ++k) {
        const double exposure = exposureOf(k);
        if (!usableExposure(exposure)) continue;
        float* line = values.line(k);
        if (!line) return E_FAIL;
        used = exposure;
        for (int32_t i = 0; i < points; ++i) {
            line[i] = static_cast<float>(multiply ? line[i] * exposure : line[i] / exposure);
        }
    }
    return S_OK;
}

}  // namespace

// Spectral pass over the entries of one area; E_FAIL when values could not be opened.
HRESULT CVQDocuments::SpectralUnitPass(const VQDataContext& context, const CVQVar& area,
                                       int32_t unit, double& passLaser) {
    const CVQVar info = context.data["Info"];
    const CVQVar datas = context.data["Datas"];
    const CVQVar entries = area["Datas"];
    const int32_t active = area["ActData"];
    for (int32_t e = 0; e < entries.GetSize();) {
        const int32_t id = entries[e]["ID"];
        if (id == 0 || id <= VQ_FIRST_KEY || !datas[id].Exists()) {
            entries[e].Remove(1);
            continue;
        }
        const CVQVar data = datas[id];
        const CVQVar axis = data["Matrix"]["Axis"][1];
        const int32_t from = axis["Unit"];
        const int32_t applied = axis["ApplyUnit"];
        if (from == 0 || from == unit || applied == unit ||
            static_cast<int32_t>(axis["Type"]) != NameKey("Spectr")) {
            ++e;
            continue;
        }
        const bool saved = unchangedSinceSave(data);
        axis["ApplyUnit"] = unit;
        const CVQVar laserNode = data["Tables"]["Acq"]["Laser"];
        double laser = ReadDouble(laserNode["Pos"]);
        if (laser == 0) laser = numberInText(laserNode["Value"]);
        if (laser == 0) laser = host_->CurrentLaser();
        const bool needsLaser = isRamanShift(from) || isRamanShift(unit);
        bool converted = false;
        if (!(laser == 0 && needsLaser)) {
            BlockAccess values(axis["Values"], VQT_EDIT_BLOCK);
            if (!values.isFloats()) return E_FAIL;
            // All or nothing: a conversion that fails half-way leaves the data alone.
            converted = SUCCEEDED(host_->ConvertFloats(
                values.floats(), static_cast<uint32_t>(values.count()), from, unit, laser));
        }
        if (converted) {
            if (passLaser == 0 || id == static_cast<int32_t>(context.data["ActData"]))
                passLaser = laser;
            axis["Unit"].CopyFrom(info["NameUnits"][static_cast<int32_t>(info["IndexUnit"])]);
            auto conv = [&](double v) {
                host_->ConvertValue(v, from, unit, laser);
                return v;
            };
            const CVQVar peaks = data["Peaks"]["Table"];
            for (int32_t r = 0; r < peaks.GetSize(); ++r) {
                const CVQVar row = peaks[r];
                if (row["Origin"]["P"].Exists())
                    row["Origin"]["P"] = conv(ReadDouble(row["Origin"]["P"]));
                if (!row["P"].Exists()) continue;
                const double p = ReadDouble(row["P"]);
                if (row["W"].Exists()) {
                    const double w = ReadDouble(row["W"]);
                    row["W"] = std::fabs(conv(p - w / 2) - conv(p + w / 2));
                }
                row["P"] = conv(p);
            }
            const CVQVar points = data["Base"]["Points"];
            for (int32_t k = 0; k < points.GetSize(); ++k) {
                VQPoint pt = points[k].GetPoint();
                pt.x = static_cast<float>(conv(pt.x));
                points[k].SetPoint(pt);
            }
            if (e == active) {
                const CVQVar limits = area["Limits"][1];
                limits[0] = conv(ReadDouble(limits[0]));
                limits[1] = conv(ReadDouble(limits[1]));
                if (area["Scale"]["From"].Exists()) {
                    area["Scale"]["From"] = conv(ReadDouble(area["Scale"]["From"]));
                    area["Scale"]["To"] = conv(ReadDouble(area["Scale"]["To"]));
                }
            }
        }
        if (saved && (converted || (laser == 0 && needsLaser))) renewSavedMark(data);
        ++e;
    }
    return S_OK;
}

HRESULT CVQDocuments::IntensityUnitPass(const VQDataContext& context, const CVQVar& area,
                                        int32_t unit) {
    const CVQVar info = context.data["Info"];
    const CVQVar datas = context.data["Datas"];
    const int32_t counts = NameKey("cnt");
    const int32_t perSecond = NameKey("cnt/sec");
    const CVQVar entries = area["Datas"];
    const int32_t active = area["ActData"];
    for (int32_t e = 0; e < entries.GetSize(); ++e) {
        const int32_t id = entries[e]["ID"];
        if (id <= VQ_FIRST_KEY || !datas[id].Exists()) continue;
        const CVQVar data = datas[id];
        const int32_t parent = data["Parent"];
        if (parent > VQ_FIRST_KEY && datas[parent].Exists()) continue;
        const CVQVar axes = data["Matrix"]["Axis"];
        const int32_t from = axes[0]["Unit"];
        const int32_t applied = axes[0]["ApplyIUnit"];
        if (static_cast<int32_t>(axes[1]["Type"]) != NameKey("Spectr") ||
            (from != counts && from != perSecond) ||
            static_cast<int32_t>(axes[0]["Type"]) != NameKey("Intens") || from == unit ||
            applied == unit) {
            continue;
        }
        const bool saved = unchangedSinceSave(data);
        axes[0]["ApplyIUnit"] = unit;
        const CVQVar acq = data["Tables"]["Acq"];
        double exposure = numberInText(acq["Expo"]["Value"]);
        if (exposure == 0) exposure = storedNumber(acq["Expo"]["Value"]);
        if (exposure == 0) exposure = numberInText(acq["Exposition"]["Value"]);
        BlockAccess perSpectrum(data["Expo"], VQT_GET_BLOCK);
        if (perSpectrum.isFloats() && perSpectrum.count() > 0) exposure = perSpectrum.floats()[0];
        // An exposure that is not a positive finite number cannot scale
        // counts: NaN or infinity would turn every value into NaN,
        // infinity or 0.
        if (!usableExposure(exposure)) {
            // Nothing to convert: only the applied unit was noted.
            if (saved) renewSavedMark(data);
            continue;
        }
        const bool multiply = unit == counts;
        const int32_t points = BlockSize(axes[1]["Values"]);
        // Line k takes the k-th exposure of the block, or the block's last
        // one past its end.
        const double first = exposure;
        auto exposureOf = [&](int32_t k) {
            if (!perSpectrum.isFloats() || perSpectrum.count() == 0) return first;
            return static_cast<double>(perSpectrum.floats()[std::min(k, perSpectrum.count() - 1)]);
        };
        // A spectrum whose own exposure is unusable keeps its values; the
        // peaks, baseline and limits take the last exposure used.
        const HRESULT scaled = scaleLines(data, axes[0], points, multiply, exposureOf, exposure);
        if (FAILED(scaled)) return scaled;
        auto scale = [&](double v) { return multiply ? v * exposure : v / exposure; };
        axes[0]["Unit"].CopyFrom(info["NameIUnits"][static_cast<int32_t>(info["IndexIUnit"])]);
        const CVQVar peaks = data["Peaks"]["Table"];
        for (int32_t r = 0; r < peaks.GetSize(); ++r) {
            if (peaks[r]["A"].Exists()) peaks[r]["A"] = scale(ReadDouble(peaks[r]["A"]));
        }
        const CVQVar basePoints = data["Base"]["Points"];
        for (int32_t k = 0; k < basePoints.GetSize(); ++k) {
            VQPoint pt = basePoints[k].GetPoint();
            pt.y = static_cast<float>(scale(pt.y));
            basePoints[k].SetPoint(pt);
        }
        if (e == active) {
            const CVQVar limits = area["Limits"][0];
            limits[0] = scale(ReadDouble(limits[0]));
            limits[1] = scale(ReadDouble(limits[1]));
        }
        if (saved) renewSavedMark(data);
    }
    return S_OK;
}

HRESULT CVQDocuments::ApplyUnits(const VQDataContext& context) {
    const CVQVar info = context.data["Info"];
    const int32_t unit = chosenUnit(info, "NameUnits", "IndexUnit");
    const int32_t intensity = chosenUnit(info, "NameIUnits", "IndexIUnit");
    if (unit == 0 || intensity == 0) return S_OK;
    const int32_t shows = showCounter_.load();
    if (unit == lastSpectralUnit_ && intensity == lastIntensityUnit_ && shows == lastShowCounter_) {
        return S_OK;
    }
    lastSpectralUnit_ = unit;
    lastIntensityUnit_ = intensity;
    lastShowCounter_ = shows;

    // Area by area, each area's intensities right after its spectral axes: an
    // area whose values cannot be opened stops the pass after the areas before it.
    double passLaser = 0;
    const CVQVar areas = context.data["Areas"];
    for (int32_t a = 0; a < areas.GetSize(); ++a) {
        HRESULT hr = SpectralUnitPass(context, areas[a], unit, passLaser);
        if (FAILED(hr)) return hr;
        hr = IntensityUnitPass(context, areas[a], intensity);
        if (FAILED(hr)) return hr;
    }

    const CVQVar cursors = context.data["Cursors"];
    bool anyCursor = false;
    for (int32_t n = 0; n < cursors.GetSize(); ++n) {
        const CVQVar cursor = cursors[n];
        const int32_t from = cursor["Unit"];
        const CVQVar entries = cursor["Values"];
        for (int32_t k = 0; k < entries.GetSize(); ++k) {
            const CVQVar positions = entries[k]["Spectr"];
            if (positions.GetSize() == 0) continue;
            anyCursor = true;
            if (from == 0) continue;
            for (int32_t j = 0; j < positions.GetSize(); ++j) {
                double v = ReadDouble(positions[j]);
                if (SUCCEEDED(host_->ConvertValue(v, from, unit, passLaser))) positions[j] = v;
            }
        }
        if (anyCursor) cursor["Unit"] = unit;
    }

    const CVQVar params = context.data["Params"];
    for (int32_t n = 0; n < params.GetSize(); ++n) {
        const CVQVar p = params[n];
        const CVQVar relative = p["RelUnit"];
        const CVQVar absolute = p["Unit"];
        if (relative.GetSize() == 0 && absolute.GetSize() == 0) continue;
        const int32_t old = p["OldUnit"];
        if (old == unit) continue;
        p["OldUnit"] = unit;
        if (old == 0) continue;
        const double laserNow = host_->CurrentLaser();
        auto conv = [&](double v) {
            host_->ConvertValue(v, old, unit, laserNow);
            return v;
        };
        // The laser line in the old unit (0 as a Raman shift; 0 when no laser is known).
        double reference = laserNow;
        if (isRamanShift(old) || !SUCCEEDED(host_->ConvertValue(reference, 0, old, laserNow)))
            reference = 0;
        for (int32_t k = 0; k < relative.GetSize(); ++k) {
            const double d = ReadDouble(relative[k]);
            relative[k] = std::fabs(conv(reference) - conv(reference + d));
        }
        for (int32_t k = 0; k < absolute.GetSize(); ++k) {
            const CVQVar entry = absolute[k];
            if (entry.GetSize() == 0) {
                entry = conv(ReadDouble(entry));
                continue;
            }
            for (int32_t c = 0; c < entry.GetSize(); ++c) entry[c] = conv(ReadDouble(entry[c]));
        }
    }
    return S_OK;
}
