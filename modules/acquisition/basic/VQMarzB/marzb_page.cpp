// VQMarzB's page in the hardware configuration ("ConfigTree"), on the stage
// modules' shared page: the extra pixels of KESTO stand outside service mode
// too, there is no white-lamp control, and the debug switch sets debugging
// either way. Its defaults are whole numbers where VQMarz's are not.

#include "marzb.h"
#include "modules/acquisition/shared/marz_page.h"
#include "modules/acquisition/shared/marz_requests.h"

namespace {

// The page also gives the step to the controller-frame motors, whose records
// start-up removes.
constexpr const char* kPageXYMotors[] = {"X", "Y", "XT", "YT", "Xabs", "Yabs"};

constexpr MarzPageLayout kLayout{
    .frame = {"M\xE4rzhauser B", 0x180400, 0x10400, 0x188000, 1},
    .typeGroup = 1405,
    .initGroup = 1435,
    .optionsGroup = 1446,
    .kestoGroup = 1455,
    .closedLoopGroup = 1464,
    .axesGroup = 1472,
    .invertGroup = 1521,
    .directionsGroup = 1531,
    .directionGroups = {1533, 1538, 1544},
    .serviceGroup = 1563,
    .extraPixelsAlways = true,
    .lampControl = false,
    .debugFollowsSwitch = true,
    .xyMotors = kPageXYMotors,
};

void InitialValues(CVQStage& stage, const CVQStatus* ctx, const CVQVar& device) {
    device["TargetW"].SetDefault(0.2);
    stage.Motor(ctx, "X")["Back"].SetDefault(50);
    stage.Motor(ctx, "Z")["Back"].SetDefault(50);
    device["PitchX"].SetDefault(2.0);
    device["PitchZ"].SetDefault(0.1);
    device["SpeedX"].SetDefault(100.0);
    device["SpeedZ"].SetDefault(0.1);
    device["JoyStick"].SetDefault(5);
    device["AccelX"].SetDefault(0.1);
    device["AccelZ"].SetDefault(0.01);
}

}  // namespace

int32_t BuildMarzBConfigPage(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    auto& stage = *static_cast<CVQStage*>(object);
    InitialValues(stage, ctx, stage.Device(ctx));
    return BuildMarzPage(stage, kLayout, widgerWord, ctx);
}
