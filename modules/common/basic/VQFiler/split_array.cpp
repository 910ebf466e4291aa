/*
 * Splits a multi-line data into one-line documents and hands them to a save callback. SplitSave
 * loops over SplitPartStep, which keeps its place in a CVQSplitState: the first step creates one
 * part document, and CopyLine refills it for each line. A step also builds the file name from the
 * line's position on the axes and notes the axis values there in the part's "Custom" table. A
 * failing step is also the normal end of the loop.
 */
#include "split_array.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "block_lines.h"
#include "file_names.h"
#include "file_options.h"
#include "filer_state.h"
#include "platform/os/win_constants.h"
#include "sdk/module_utils.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_max_row.h"

namespace {

constexpr int32_t kMaxAxes = 16;

// Stores one source line, converted to floats, as the part's only line. An index past the last
// line returns E_FAIL just as a real failure does, and that is how the split ends.
int32_t CopyLine(const CVQVar& source, const CVQVar& part, int32_t index) {
    const CVQVar axis0 = source["Matrix"]["Axis"][0];
    const CVQVar values = axis0["Values"];
    const int32_t points =
        static_cast<int32_t>(BlockValues(source["Matrix"]["Axis"][1]["Values"]).size());
    if (points <= 0) return E_FAIL;
    void* block = nullptr;
    int32_t kind = 0;
    const int32_t elements = values.Call(0, &block, 0, VQT_GET_BLOCK_PAGED, &kind);
    kind &= VQ_KIND_MASK;
    // the line access converts pixel kinds; other kinds hold no lines of values
    if (elements <= 0 || !block || !VQLineAccessKind(kind)) {
        if (block) values.Release(block, VQT_GET_BLOCK_PAGED);
        return E_FAIL;
    }
    std::vector<float> line;
    {
        const CVQVar mask = axis0["Mask"], real = axis0["Real"], lookUp = axis0["LookUp"];
        int32_t width = points;
        CVQMatrixAccess access(&values, static_cast<float*>(block), VQT_GET_BLOCK_PAGED, kind,
                               &width, &mask, &real, &lookUp);
        int32_t lines = elements / points;
        const int32_t maxRow = source["Temp"]["MaxRow"];
        lines = VQLinesUpToMaxRow(lines, maxRow);
        if (index >= lines) return E_FAIL;
        int32_t total = lines;
        const float* x = access.GetLine(index, nullptr, nullptr, points, &total, nullptr, nullptr);
        if (!x || !source.Exists()) return E_FAIL;
        // The line is copied out because x is tied to access, which ends with this scope, before
        // the part's block is opened.
        line.assign(x, x + points);
    }
    const CVQVar target = part["Matrix"]["Axis"][0]["Values"];
    void* out = nullptr;
    target.Call(VQ_FLOAT, &out, points, VQT_NEW_BLOCK);
    if (!out) return E_FAIL;
    std::copy(line.begin(), line.end(), static_cast<float*>(out));
    target.Release(out, VQT_NEW_BLOCK);
    return S_OK;
}

void WriteCoordinate(const CVQVar& custom, const char* axisType, const char16_t* name,
                     double value) {
    const CVQVar entry = custom[axisType];
    entry["name"] = name;
    entry["unit"] = u"\u00b5m";
    entry["Value"] = value;
    entry["Pos"] = value;
}

}  // namespace

int32_t SplitPartStep(std::u16string* result, const std::u16string& base, int32_t sourceID,
                      CVQSplitState* state, CVQStatus* ctx) {
    IVQRoot* root = Filer().Root();
    const CVQVar datas = CurrentVars(ctx)["Datas"];
    const CVQVar source = datas[sourceID];
    // Clearing partID tells SplitSave that the document is already gone.
    auto dropPart = [&] {
        if (state->partID) datas[state->partID].Remove(1);
        state->partID = 0;
        return E_FAIL;
    };
    // The part is built once; later steps replace only its line values and "Custom" entries, so
    // the rest of what is copied here goes into all the files.
    if (state->partID == 0) {
        int32_t id = 0;
        root->DataOperation(VQD_NEW_ID, 0, ctx, nullptr, &id, 0, nullptr, nullptr, nullptr);
        if (id <= 0) return E_FAIL;
        state->partID = id;
        state->part = datas[id];
        for (int32_t a = 0; a < 2; ++a)
            state->part["Matrix"]["Axis"][a].CopyFrom(source["Matrix"]["Axis"][a]);
        // The source's line tables name the source's lines: the part's one
        // stored line is line 0 without them.
        for (const char* table : {"Mask", "Real", "LookUp"})
            state->part["Matrix"]["Axis"][0][table].Remove(1);
        state->part["Tables"]["Acq"].CopyFrom(source["Tables"]["Acq"]);
        state->part["Tables"]["Custom"].CopyFrom(source["Tables"]["Custom"]);
        state->part["Type"] = "Spectrum";
    }
    if (CopyLine(source, state->part, state->line) != S_OK) return dropPart();

    std::u16string folder, stem = base, extension;
    const size_t slash = stem.find_last_of(u"/\\");
    if (slash != std::u16string::npos) {
        folder = stem.substr(0, slash + 1);
        stem.erase(0, slash + 1);
    }
    // The folder is already cut off, so a dot in its name is not taken for the extension. A
    // leading dot, as in ".k6s", stays in the stem.
    const size_t dot = stem.rfind(u'.');
    if (dot != std::u16string::npos && dot > 0) {
        extension = stem.substr(dot);
        stem.erase(dot);
    }

    CVQVar data = source;
    int32_t lengths[kMaxAxes] = {};
    int32_t type = 0;
    const int32_t n = root->GetMatrixSize(&data, nullptr, lengths, &type, nullptr, nullptr);
    type &= VQ_KIND_MASK;
    std::vector<CVQSplitAxis> axes;
    // Axis 1 holds the points within a line, so the line number spreads over axis 2 and up.
    // lengths begins with axis 1, hence k - 1.
    for (int32_t k = 2; k <= n && k <= kMaxAxes; ++k) {
        const CVQVar axis = source["Matrix"]["Axis"][k];
        axes.push_back({axis["Type"].GetWString().c_str(), lengths[k - 1]});
    }
    std::vector<int32_t> positions;
    stem += SplitPartSuffix(axes, state->line, type == VQ_RGB || type == VQ_PIXEL, &positions);

    const CVQVar custom = state->part["Tables"]["Custom"];
    for (size_t i = 0; i < axes.size(); ++i) {
        const CVQVar axis = source["Matrix"]["Axis"][static_cast<int32_t>(i) + 2];
        const std::vector<double> values = BlockValues(axis["Values"]);
        const int32_t position = positions[i];
        if (position >= static_cast<int32_t>(values.size())) continue;
        const double value = values[static_cast<size_t>(position)];
        const int32_t typeKey = axis["Type"];
        const CVQVar entry = custom[typeKey];
        const std::u16string typeText = axis["Type"].GetWString().c_str();
        if (axis["unit"].Exists()) {
            const std::u16string unit = axis["unit"].GetWString().c_str();
            entry["name"] = (typeText + u" (" + unit + u")").c_str();
            entry["unit"] = unit.c_str();
        } else if (typeText == u"X" || typeText == u"Y" || typeText == u"Z") {
            entry["name"] = (typeText + u" (\u00b5m)").c_str();
        } else {
            entry["name"] = typeText.c_str();
        }
        entry["Value"] = value;
        entry["Pos"] = value;
        if (typeKey == static_cast<int32_t>(GetHash("Points"))) {
            const CVQVar points = source["AcqCursor"]["Points"];
            if (position < points.GetSize()) {
                const VQPoint point = points[position].GetPoint();
                WriteCoordinate(custom, "Y", u"Y (\u00b5m)", point.y);
                WriteCoordinate(custom, "X", u"X (\u00b5m)", point.x);
            }
        }
    }

    *result = folder + stem + extension;
    // One Yes sets the bit and covers the remaining parts; until then the question comes at the
    // first name that already exists.
    if (!(state->flags & 1)) {
        std::error_code error;
        if (std::filesystem::exists(NativePath(*result), error)) {
            std::u16string text =
                u"<%s> already exists.\nDo you want to replace it and other files?";
            text.replace(text.find(u"%s"), 2, *result);
            if (root->ShowMessage(text.c_str(), ctx, u"Split", MB_YESNO | MB_ICONEXCLAMATION, 0, 0,
                                  VQB_WIDE, 0) != IDYES)
                return dropPart();
            state->flags |= 1;
        }
    }
    // The caller has to save the part before the next step overwrites its line.
    ++state->line;
    return S_OK;
}

int32_t SplitSave(int32_t sourceID, const std::u16string& base, int32_t,
                  const std::function<int32_t(int32_t, const std::u16string&)>& save,
                  CVQStatus* ctx) {
    CVQSplitState state;
    std::u16string name;
    int32_t status = E_FAIL;  // no part saved
    // status starts as E_FAIL, so the first result must replace it whatever it is; later only a
    // failure replaces a success. S_OK, E_ACCESSDENIED, S_OK ends as E_ACCESSDENIED.
    bool firstPart = true;
    while (SplitPartStep(&name, base, sourceID, &state, ctx) == S_OK) {
        const int32_t saved = save(state.partID, name);
        // Parts saved after a failure do not hide it.
        if (firstPart || (SUCCEEDED(status) && FAILED(saved))) status = saved;
        firstPart = false;
        if (ctx && ctx->IsStopped()) break;
    }
    // Only a stop request leaves a part here, since a failing step drops its own.
    if (state.partID) CurrentVars(ctx)["Datas"][state.partID].Remove(1);
    return status;
}
