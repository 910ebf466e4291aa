// The model panel's commands: add a spectrum as a model, and edit the model
// list (remove, cut, copy, paste, open, save, convert, sum and subtract).

#include <algorithm>
#include <vector>

#include "modules/common/basic/VQMapping/mapper.h"
#include "modules/common/basic/VQMapping/tree_rows.h"
#include "sdk/module_request.h"
#include "sdk/module_utils_backup.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_general_call.h"
#include "modules/common/basic/VQMapping/mapper_data.h"

namespace {

// The residual the display draws for a single spectrum: its values less each
// fitted model, resampled onto its axis and weighted by its "Conc", and less
// the fitted baseline once. The models are taken in list order until one has
// no colour to be drawn with, as the display takes them. False, with nothing
// computed, when the spectrum, its axis or its baseline cannot be read or no
// model is linked to it.
bool FittedResidual(IVQRoot* root, const CVQVar& cur, const CVQVar& data,
                    std::vector<float>* residual) {
    const CVQVar models = cur["Links"][data.GetID()]["Models"];
    const int32_t count = models.GetSize();
    if (count <= 0) return false;
    CVQBlock axis(data["Matrix"]["Axis"][1]["Values"], VQT_GET_BLOCK);
    CVQBlock values(data["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
    const int32_t n = axis.Count();
    if (!axis.IsFloats() || n <= 0 || !values.IsFloats() || values.Count() < n) return false;
    residual->assign(values.Floats(), values.Floats() + n);
    const int32_t baseTerms = std::clamp(data["ModelBase"].GetSize(), 0, 16);
    std::vector<float> base;
    if (baseTerms > 0) {
        CVQBlock baseline(data["ModelBaseArr"], VQT_GET_BLOCK);
        if (!baseline.IsFloats() || baseline.Count() < n) return false;
        base.assign(baseline.Floats(), baseline.Floats() + n);
    }
    std::vector<float> resampled(static_cast<size_t>(n));
    for (int32_t k = 0; k < count; ++k) {
        const CVQVar model = cur["Datas"][static_cast<int32_t>(models[k])];
        const CVQVar typeArea = cur["Areas"][model["Type"].GetString().c_str()];
        if (!typeArea["Datas"][k]["Color"].Exists() && !model["Color"].Exists()) break;
        CVQBlock modelAxis(model["Matrix"]["Axis"][1]["Values"], VQT_GET_BLOCK);
        CVQBlock component(model["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
        const int32_t m = modelAxis.Count();
        if (!modelAxis.IsFloats() || m <= 0 || !component.IsFloats() || component.Count() < m)
            continue;
        std::fill(resampled.begin(), resampled.end(), 0.0f);
        root->Interpolate(axis.Floats(), resampled.data(), n, modelAxis.Floats(),
                          component.Floats(), m, VQ_FLOAT, 0, 0, 0, 1);
        const double w = data["Conc"][k];
        for (size_t j = 0; j < resampled.size(); ++j) {
            const double part = w * resampled[j] + (k == 0 && !base.empty() ? base[j] : 0.0);
            (*residual)[j] = static_cast<float>((*residual)[j] - part);
        }
    }
    return true;
}

// A new data node's ID; -1 when none is left (a data at the end of the range).
int32_t NewDataId(IVQRoot* root, CVQStatus* ctx) {
    int32_t id = -1;
    CVQVar path;
    if (FAILED(root->DataOperation(VQD_NEW_ID, 0, ctx, &path, &id, 0, nullptr, nullptr, nullptr)))
        return -1;
    return id > 0 ? id : -1;
}

}  // namespace

int32_t CVQMapper::ConvertResidual(int32_t id, CVQStatus* ctx) {
    const CVQVar cur = *ctx->m_pCurrVars;
    const CVQVar data = cur["Datas"][id];
    if (id <= 0 || !data.Exists() || MatrixDimensions(m_pRoot, data) != 1) return E_FAIL;
    std::vector<float> residual;
    if (!FittedResidual(m_pRoot, cur, data, &residual)) return E_FAIL;
    int32_t io = id;
    CVQOperationLog log(&io, "CLS Fitting", "Convert residual", "Start", 1, ctx);
    if (log.IsRefused()) return E_FAIL;
    // One undo step gives the spectrum back; a failed write restores it.
    CVQDataBackup backup(id, 1, "CLS Fitting:Convert residual", nullptr, ctx);
    CVQBlock values(data["Matrix"]["Axis"][0]["Values"], VQT_EDIT_BLOCK);
    if (!values.IsFloats() || values.Count() < static_cast<int32_t>(residual.size())) {
        backup.m_hResult = E_FAIL;
        return E_FAIL;
    }
    std::copy(residual.begin(), residual.end(), values.Floats());
    return 0;
}

int32_t CVQMapper::AddModel(int32_t sourceId, int32_t, CVQStatus* ctx) {
    const CVQVar datas = (*ctx->m_pCurrVars)["Datas"];
    const CVQVar source = DataOfId(datas, sourceId);
    if (!source.Exists() || MatrixDimensions(m_pRoot, source) != 1) return E_FAIL;
    const int32_t id = NewDataId(m_pRoot, ctx);
    if (id < 0) return E_FAIL;
    const CVQVar model = datas[id];
    model.CopyFrom(source);
    AttachModel(source, model, id, ctx, 0);
    CVQOperationLog log(0, "CLS Fitting", "Add loading", "Start", ctx);
    return 0;
}

int32_t CVQMapper::RemoveModels(CVQStatus* ctx) {
    const CVQVar list = GetModelList(ctx, 0);
    const CVQVar datas = (*ctx->m_pCurrVars)["Datas"];
    for (int32_t i = 0; i < list.GetSize(); ++i) {
        const CVQVar model = DataOfId(datas, list[i]);
        if (model.Exists()) model.Remove(1);
    }
    list.Remove(1);
    return 0;
}

// The clipboard in place of the present models. The new IDs are taken
// first: with none left the present models stay.
void CVQMapper::PasteModels(const CVQVar& clipboard, CVQStatus* ctx) {
    const CVQVar datas = (*ctx->m_pCurrVars)["Datas"];
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < clipboard.GetSize(); ++i) {
        const int32_t id = NewDataId(m_pRoot, ctx);
        if (id < 0) {
            for (int32_t taken : ids) datas[taken].Remove(1);
            return;
        }
        ids.push_back(id);
    }
    RemoveModels(ctx);
    for (size_t i = 0; i < ids.size(); ++i) {
        GetModelList(ctx, 0)[ids[i]] = ids[i];
        datas[ids[i]].CopyFrom(clipboard[static_cast<int32_t>(i)]);
        Show(VQD_SHOW, ids[i], ctx);
    }
}

int32_t CVQMapper::OperModel(int32_t operation, int32_t argument, CVQStatus* ctx) {
    const CVQVar cur = *ctx->m_pCurrVars;
    const CVQVar list = GetModelList(ctx, 0);
    const CVQVar datas = cur["Datas"];
    const CVQVar clipboard = Params(ctx)["CopyModel"];
    switch (operation) {
        case VQI_MODEL_REMOVE: {
            if (argument < 0 || argument >= list.GetSize()) break;
            // The entry goes by its own key, so that one naming no data can
            // be removed too; its value names the data deleted with it.
            const CVQVar entry = list[argument];
            const CVQVar model = DataOfId(datas, entry.Get(-1));
            list[entry.GetID()].Remove(1);
            if (model.Exists()) model.Remove(1);
            break;
        }
        case VQI_MODEL_CUT:
        case VQI_MODEL_COPY:
            clipboard.Remove(1);
            if (list.GetSize() == 0) break;
            for (int32_t i = 0; i < list.GetSize(); ++i) {
                const int32_t id = list[i];
                const CVQVar model = DataOfId(datas, id);
                if (model.Exists()) clipboard[id].CopyFrom(model);
            }
            if (operation == VQI_MODEL_CUT) RemoveModels(ctx);
            break;
        case VQI_MODEL_PASTE:
            PasteModels(clipboard, ctx);
            break;
        case 4:
            Locals(ctx)["SpModelID"] = cur["ActData1"].Get(0);
            break;
        case VQI_MODEL_OPEN: {
            int32_t size = 10;
            int32_t ids[10] = {};
            CVQParList params("Size", CVQPar::ByPointer(VQ_INT, &size), "DataArr",
                              CVQPar::ByPointer(VQ_INT, ids), "Mode", CVQPar(int32_t{6}));
            m_pRoot->CallModule("VQFiler", "LoadSave", &params, ctx, 0);
            for (int32_t i = 0; i < std::min(size, 10); ++i) {
                if (!ids[i]) continue;
                const CVQVar data = datas[ids[i]];
                if (MatrixDimensions(m_pRoot, data) == 1) {
                    list[ids[i]] = ids[i];
                    data["Type"] = "Model";
                    data["File"].Remove(1);
                    Show(VQD_SHOW, ids[i], ctx);
                } else {
                    data.Remove(1);  // only single spectra become models
                }
            }
            break;
        }
        case VQI_MODEL_SAVE: {
            const int32_t n = list.GetSize();
            if (n == 0) break;
            std::vector<int32_t> ids(n);
            for (int32_t i = 0; i < n; ++i) ids[i] = list[i];
            CVQParList params("Size", CVQPar(n), "DataArr", CVQPar::ByPointer(VQ_INT, ids.data()),
                              "Mode", CVQPar(int32_t{5}));
            m_pRoot->CallModule("VQFiler", "LoadSave", &params, ctx, 0);
            break;
        }
        case VQI_MODEL_CONVERT: {
            // The residual becomes the probe's spectrum here, with its undo
            // step, not in the display's paint.
            const int32_t probe = cur["ActDataType"]["Probe"].Get(-1);
            ConvertResidual(probe, ctx);
            break;
        }
        case VQI_MODEL_NEW_SPIM:
            m_nPendingSum = argument + 1;
            break;
        default:
            break;
    }
    return 0;
}
