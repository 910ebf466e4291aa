#pragma once
// The page of a Märzhäuser stage in the hardware configuration ("ConfigTree"):
// controller type and port, initialisation, calibration, encoders, KESTO,
// per-axis steps, backlash, pitch, speeds, accelerations and directions; in
// service mode also the closed-loop option, the joystick directions and the
// debug switch. Fields only store into their nodes; the values reach the
// controller at the next initialisation. Each stage module describes its own
// variant (group numbers, frame, which rows it has) and sets its own
// defaults before building.

#include <cstdint>
#include <span>

#include "modules/acquisition/shared/marz_stage.h"
#include "modules/acquisition/shared/panel_frame.h"

struct MarzPageLayout {
    VQPanelFrame frame;
    // The widget groups, in the order the page opens them.
    int32_t typeGroup;
    int32_t initGroup;
    int32_t optionsGroup;
    int32_t kestoGroup;
    int32_t closedLoopGroup;
    int32_t axesGroup;
    int32_t invertGroup;      // outside service mode
    int32_t directionsGroup;  // service mode: the X and Y rows
    int32_t directionGroups[3];
    int32_t serviceGroup;
    bool extraPixelsAlways;                 // else only in service mode
    bool lampControl;                       // the "White lamp control" switch in service mode
    bool debugFollowsSwitch;                // else the switch only turns debugging on
    std::span<const char* const> xyMotors;  // the motors whose Af follows "StepXY"
};

// The builder hook's body for `stage`, whose page is declared on `widgerWord`.
int32_t BuildMarzPage(CVQStage& stage, const MarzPageLayout& layout, intptr_t widgerWord,
                      CVQStatus* ctx);
