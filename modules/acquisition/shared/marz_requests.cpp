#include "modules/acquisition/shared/marz_requests.h"

#include <algorithm>

namespace {

double* DoubleAt(CVQParList* params, const char* name) {
    return static_cast<double*>(Pointer(params, name));
}

}  // namespace

int32_t MarzKestoRequest(CVQStage& stage, CVQParList* params, CVQStatus* ctx) {
    double* step = DoubleAt(params, "Step");
    double local = Double(params, "Step");
    int32_t extraLocal = 0;
    int32_t* extra = IntPlace(params, "ExtraStep", &extraLocal);
    const bool extraGiven = Param(params, "ExtraStep").m_nKind != 0;
    return stage.FastMap(Int(params, "Mode"), step ? step : &local, Double(params, "Delay"),
                         Int(params, "Count"), extra, extraGiven, Double(params, "Angle"), ctx);
}

int32_t MarzAdjustRequest(CVQStage& stage, CVQParList* params, CVQStatus* ctx) {
    int32_t idLocal = 0;
    int32_t* id = IntPlace(params, "ID", &idLocal);
    return stage.Adjust(DoubleAt(params, "Real"), DoubleAt(params, "Virtual"), Int(params, "Count"),
                        Int(params, "Mode"), id, ctx);
}

void ApplyMarzStageSteps(CVQStage& stage, std::span<const char* const> xyMotors, CVQStatus* ctx) {
    const CVQVar params = stage.Params(ctx);
    const double xy = std::max(params["StepXY"].Get(0.05), 0.01);
    const double z = std::max(params["StepZ"].Get(0.05), 0.01);
    stage.SetSteps(xy, z);
    for (const char* motor : xyMotors) stage.Motor(ctx, motor)["Af"] = xy;
    stage.Motor(ctx, "Z")["Af"] = z;
}
