// The stand-in's commands for the multi-well plates:
//   "Acq"    (with PAR "Locals"/"VQAcquisition"/"StandIn"/"PlateAcq" set)
//            makes a spectrum data of kPlateSpectrumPoints points whose
//            values are a known function of the stage position ("Xabs",
//            "Yabs" in µm): value[i] = x / 1000 + 100 * y / 1000 + i. Its ID
//            is written into "DataID" (passed by address); noted
//            "Acq <AcqMode> from <From> to <To>".
//            With PAR "Locals"/"VQAcquisition"/"StandIn"/"PlateExpo" set to
//            an exposure e, the values are e times that and e is written to
//            the data's "Tables"/"Acq"/"Expo"/"Value" (an automatic exposure).
//            With PAR "Locals"/"VQAcquisition"/"StandIn"/"PlateFile" set, its
//            text is written to the data's "File" (the sequencer saved it).
//            With PAR "Locals"/"VQAcquisition"/"StandIn"/"PlatePoints" set,
//            the spectrum has that many points instead.
//            With PAR "Locals"/"VQAcquisition"/"StandIn"/"PlateKind" set to
//            VQ_DOUBLE or VQ_INT, the spectrum's values (axis 0) are stored
//            as that kind (integers rounded).
//            Each spectrum's stage position (x, y in µm) is appended to
//            PAR "Locals"/"VQAcquisition"/"StandIn"/"PlacesX" and "PlacesY",
//            the "Expo" it was asked for to "Expos".
//            With PAR "Locals"/"VQAcquisition"/"StandIn"/"StopAfterAcq" set
//            to n, the n-th spectrum sets the stop word of its call status
//            (the user stopped while it was taken).
//            With PAR "Locals"/"VQAcquisition"/"StandIn"/"AcqNoData" set it
//            answers 0 and makes no data (an acquisition that produced none).
//   "Setup"  refused (-1) for the mode set in
//            PAR "Locals"/"VQAcquisition"/"StandIn"/"RefuseSetup".

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "acquisition_stand_in_plates.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_module.h"
#include "sdk/vq_motor_codes.h"

namespace {

IVQRoot* g_pPlatesRoot = nullptr;

}  // namespace

void StandInPlatesStart(IVQRoot* root) { g_pPlatesRoot = root; }

bool StandInSetupRefused(CVQStatus* ctx, int32_t mode) {
    if (!ctx || !ctx->m_pParamVars) return false;
    const CVQVar refuse = (*ctx->m_pParamVars)["Locals"]["VQAcquisition"]["StandIn"]["RefuseSetup"];
    return refuse.Exists() && static_cast<int32_t>(refuse) == mode;
}

int32_t StandInPlateAcq(CVQParList* params, CVQStatus* ctx) {
    IVQRoot* root = g_pPlatesRoot;
    if (!root || !ctx || !ctx->m_pParamVars) return E_FAIL;
    const CVQVar calls = (*ctx->m_pParamVars)["Locals"]["VQAcquisition"]["StandIn"]["Calls"];
    char note[120];
    std::snprintf(note, sizeof note, "Acq %d from %g to %g", Int(params, "AcqMode"), Double(params, "From"),
                  Double(params, "To"));
    calls[calls.GetSize()] = note;
    int32_t local = 0;
    int32_t* dataId = IntPlace(params, "DataID", &local);
    if (static_cast<int32_t>((*ctx->m_pParamVars)["Locals"]["VQAcquisition"]["StandIn"]["AcqNoData"]))
        return 0;
    int32_t id = 0;
    if (FAILED(root->DataOperation(VQD_NEW_ID, 0, ctx, nullptr, &id, 0, nullptr, nullptr, nullptr)))
        return E_FAIL;
    const double x = root->MoveMotor("Xabs", ctx, VQMF_VALUE, nullptr, nullptr);
    const double y = root->MoveMotor("Yabs", ctx, VQMF_VALUE, nullptr, nullptr);
    const CVQVar standIn = (*ctx->m_pParamVars)["Locals"]["VQAcquisition"]["StandIn"];
    standIn["PlacesX"][standIn["PlacesX"].GetSize()] = x;
    standIn["PlacesY"][standIn["PlacesY"].GetSize()] = y;
    standIn["Expos"][standIn["Expos"].GetSize()] = Double(params, "Expo");
    const CVQVar stopAfter = standIn["StopAfterAcq"];
    if (stopAfter.Exists() && standIn["PlacesX"].GetSize() == static_cast<int32_t>(stopAfter) && ctx->m_pStopWord)
        ctx->m_pStopWord->fetch_or(ctx->m_nStopMask);
    const CVQVar data = DataNode(ctx, id);
    data["Type"] = "Spectrum";
    const CVQVar expo = (*ctx->m_pParamVars)["Locals"]["VQAcquisition"]["StandIn"]["PlateExpo"];
    const double scale = expo.Exists() ? static_cast<double>(expo) : 1.0;
    if (expo.Exists()) data["Tables"]["Acq"]["Expo"]["Value"] = scale;
    const CVQVar file = (*ctx->m_pParamVars)["Locals"]["VQAcquisition"]["StandIn"]["PlateFile"];
    if (file.Exists()) data["File"] = std::u16string(file.GetWString().c_str()).c_str();
    const CVQVar wanted = (*ctx->m_pParamVars)["Locals"]["VQAcquisition"]["StandIn"]["PlatePoints"];
    const int32_t points = wanted.Exists() ? static_cast<int32_t>(wanted) : kPlateSpectrumPoints;
    const CVQVar kindNode = standIn["PlateKind"];
    const int32_t valueKind = kindNode.Exists() ? static_cast<int32_t>(kindNode) : VQ_FLOAT;
    for (int32_t axis = 0; axis < 2; ++axis) {
        const int32_t kind = axis == 0 ? valueKind : VQ_FLOAT;
        void* block = nullptr;
        const CVQVar values = data["Matrix"]["Axis"][axis]["Values"];
        if (values.Call(kind, &block, points, VQT_NEW_BLOCK) != points || !block) return E_FAIL;
        for (int32_t i = 0; i < points; ++i) {
            const double v = axis == 0 ? scale * PlateSpectrumValue(x, y, i) : 500.0 + i;
            if (kind == VQ_DOUBLE)
                static_cast<double*>(block)[i] = v;
            else if (kind == VQ_INT)
                static_cast<int32_t*>(block)[i] = static_cast<int32_t>(std::lround(v));
            else
                static_cast<float*>(block)[i] = static_cast<float>(v);
        }
        values.Release(block, VQT_NEW_BLOCK);
    }
    data["Matrix"]["Axis"][1]["Type"] = "Spectr";
    data["Matrix"]["Axis"][1]["Unit"] = "nm";
    *dataId = id;
    return 0;
}
