// The model panel's commands: add a spectrum as a model, and edit the model
// list (remove, cut, copy, paste, open, save, convert, sum and subtract).

#include <algorithm>

#include "modules/common/basic/VQMapping/mapper.h"
#include "sdk/module_request.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_general_call.h"

namespace {

int32_t Dimensions(IVQRoot* root, CVQVar data) {
    int32_t highest = 0, lengths[16] = {}, kind = 0, p2 = 0, p3 = 0;
    return root->GetMatrixSize(&data, &highest, lengths, &kind, &p2, &p3);
}

}  // namespace

int32_t CVQMapper::AddModel(int32_t sourceId, int32_t, CVQStatus* ctx) {
    const CVQVar datas = (*ctx->m_pCurrVars)["Datas"];
    const CVQVar source = datas[sourceId];
    if (!source.Exists() || Dimensions(m_pRoot, source) != 1) return E_FAIL;
    int32_t id = 0;
    CVQVar path;
    m_pRoot->DataOperation(VQD_NEW_ID, 0, ctx, &path, &id, 0, nullptr, nullptr, nullptr);
    const CVQVar model = datas[id];
    model.CopyFrom(source);
    LinkModel(source, model, id, ctx, 0);
    CVQOperationLog log(0, "CLS Fitting", "Add loading", "Start", ctx);
    return 0;
}

int32_t CVQMapper::RemoveModels(CVQStatus* ctx) {
    const CVQVar list = GetModelList(ctx, 0);
    const CVQVar datas = (*ctx->m_pCurrVars)["Datas"];
    for (int32_t i = 0; i < list.GetSize(); ++i) {
        const int32_t id = list[i];
        if (id) datas[id].Remove(1);
    }
    list.Remove(1);
    return 0;
}

int32_t CVQMapper::OperModel(int32_t operation, int32_t argument, CVQStatus* ctx) {
    const CVQVar cur = *ctx->m_pCurrVars;
    const CVQVar list = GetModelList(ctx, 0);
    const CVQVar datas = cur["Datas"];
    const CVQVar clipboard = Params(ctx)["CopyModel"];
    switch (operation) {
        case VQI_MODEL_REMOVE: {
            const int32_t id =
                argument >= 0 && argument < list.GetSize() ? list[argument].Get(-1) : -1;
            if (id > 0) {
                list[id].Remove(1);
                datas[id].Remove(1);
            }
            break;
        }
        case VQI_MODEL_CUT:
        case VQI_MODEL_COPY:
            clipboard.Remove(1);
            if (list.GetSize() == 0) break;
            for (int32_t i = 0; i < list.GetSize(); ++i) {
                const int32_t id = list[i];
                clipboard[id].CopyFrom(datas[id]);
            }
            if (operation == VQI_MODEL_CUT) RemoveModels(ctx);
            break;
        case VQI_MODEL_PASTE:
            RemoveModels(ctx);
            for (int32_t i = 0; i < clipboard.GetSize(); ++i) {
                int32_t id = 0;
                CVQVar path;
                m_pRoot->DataOperation(VQD_NEW_ID, 0, ctx, &path, &id, 0, nullptr, nullptr,
                                       nullptr);
                GetModelList(ctx, 0)[id] = id;
                datas[id].CopyFrom(clipboard[i]);
                Show(VQD_SHOW, id, ctx);
            }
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
                if (Dimensions(m_pRoot, data) == 1) {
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
        case VQI_MODEL_CONVERT:
            datas[cur["ActDataType"]["Probe"].Get(-1)]["Temp"]["ConvRes"] = 1;
            break;
        case VQI_MODEL_NEW_SPIM:
            m_nPendingSum = argument + 1;
            break;
        default:
            break;
    }
    return 0;
}
