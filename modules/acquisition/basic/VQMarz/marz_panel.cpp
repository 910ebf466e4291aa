// VQMarz's page in the hardware configuration ("ConfigTree"), on the stage
// modules' shared page: the extra pixels of KESTO and the white-lamp control
// stand in service mode only, and the debug switch only turns debugging on.

#include "marz.h"
#include "modules/acquisition/shared/marz_page.h"
#include "modules/acquisition/shared/marz_requests.h"

namespace {

constexpr const char* kXYMotors[] = {"X", "Y", "XT", "YT", "Xabs", "Yabs"};

constexpr MarzPageLayout kLayout{
    .frame = {"M\xE4rzhauser", 0x180400, 0x10010400, 0x188000, 1},
    .typeGroup = 1500,
    .initGroup = 1530,
    .optionsGroup = 1541,
    .kestoGroup = 1550,
    .closedLoopGroup = 1562,
    .axesGroup = 1573,
    .invertGroup = 1622,
    .directionsGroup = 1632,
    .directionGroups = {1634, 1639, 1645},
    .serviceGroup = 1664,
    .extraPixelsAlways = false,
    .lampControl = true,
    .debugFollowsSwitch = false,
    .xyMotors = kXYMotors,
};

void InitialValues(CVQStage& stage, const CVQStatus* ctx, const CVQVar& device) {
    device["TargetW"].SetDefault(0.2);
    stage.Motor(ctx, "X")["Back"].SetDefault(50.0);
    stage.Motor(ctx, "Z")["Back"].SetDefault(50.0);
    device["PitchX"].SetDefault(2.0);
    device["PitchZ"].SetDefault(0.1);
    device["SpeedX"].SetDefault(100.0);
    device["SpeedZ"].SetDefault(0.1);
    device["JoyStick"].SetDefault(5.0);
    device["AccelX"].SetDefault(0.1);
    device["AccelZ"].SetDefault(0.01);
}

}  // namespace

int32_t BuildMarzConfigPanel(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    auto& stage = *static_cast<CVQStage*>(object);
    InitialValues(stage, ctx, stage.Device(ctx));
    return BuildMarzPage(stage, kLayout, widgerWord, ctx);
}

void ApplyMarzSteps(CVQStatus* ctx) {
    ApplyMarzStageSteps(MarzStage(), kXYMotors, ctx);
}
