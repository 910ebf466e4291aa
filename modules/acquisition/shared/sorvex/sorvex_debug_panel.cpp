/*
 * Lays out the "Debug" section, where a motor can be named, given a target and moved or
 * initialised by hand. Fields are tied to configuration nodes, and the controls that act share one
 * callback told apart by its first parameter. The nodes are looked up while the panel is built, so
 * the position shown belongs to the motor named at that moment.
 */
#include "sorvex_debug_panel.h"

#include <string>

#include "modules/acquisition/shared/panel_frame.h"
#include "sdk/vq_widget_kinds.h"

namespace {

constexpr uint32_t kEdit = 0x8000000;
constexpr uint32_t kNameOptions = 2048;  // the option word of the name and position fields
constexpr int32_t kMotorInit = 0x8000;

}  // namespace

void BuildDebugPanel(CVQPanelWriter& panel, const VQDebugPanel& section) {
    OpenPanelFrame(panel, {"Debug", 0x80400, 0x10010400, 0x88000, 1}, panel.Ctx());
    panel.Grid(section.group, 0, 6);
    panel.Label("Motor");
    const CVQVar name = section.params["MDebug"];
    // The default must be in place before the name is read below, as the name becomes part of the
    // position's path.
    name.SetDefault("Filter");
    panel.Add(VQW_KIND_EDIT, nullptr, &name, kEdit, 0);
    panel.NoCommand();
    panel.Property(VQWP_NEXT_OPTIONS, kNameOptions);
    const std::string motor = name.GetString().c_str();
    const CVQVar position = section.config["Common"]["MotorPos"][motor.c_str()][section.moduleKey];
    panel.Add(VQW_KIND_EDIT, nullptr, &position, kEdit, 0);
    panel.NoCommand();
    const CVQVar target = section.params["PDebug"];
    panel.Add(VQW_KIND_EDIT, nullptr, &target, kEdit, 4);
    // The target field is bound to the same call as "Run", with first parameter 0.
    panel.Bind(section.debug, 0, 0, "&CVQInstrument::Debug,GetParam_(),GetParam_()");
    panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0, 0, 0, "Run", "Move motor");
    panel.Bind(section.debug, 0, 0, "&CVQInstrument::Debug,GetParam_(),GetParam_()");
    panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0, 0, 0, "Init", "Init motor");
    panel.Bind(section.debug, kMotorInit, 0,
               "&CVQInstrument::Debug,GetParam_(VQB_MOTOR_INIT),GetParam_()");
    panel.Label("Current");
    panel.Property(VQWP_NEXT_OPTIONS, kNameOptions);
    const CVQVar currentName =
        section.config["Hardware"]["Motors"][section.lastMotor][section.moduleKey]["Name"];
    panel.Add(VQW_KIND_EDIT, nullptr, &currentName, kEdit, 0);
    panel.NoCommand();
    panel.Property(VQWP_NEXT_OPTIONS, kNameOptions);
    const CVQVar currentPos =
        section.config["Common"]["MotorPos"][section.lastMotor][section.moduleKey];
    panel.Add(VQW_KIND_EDIT, nullptr, &currentPos, kEdit, 0);
    panel.NoCommand();
    panel.Close();
    panel.Close();
}
