#pragma once
// Steps of the video-treatment tests: a new video document and the rows the
// module's panel declares as it stands.

#include <cstdint>
#include <vector>

#include "app/assembly/testing/test_widget_service.h"
#include "app/data/tree_values.h"
#include "modules/acquisition/plugins/VQVideoTreatment/video_treatment.h"
#include "modules/acquisition/testing/point_detector_world.h"
#include "modules/acquisition/testing/widget_recorder.h"
#include "sdk/vq_data_codes.h"

namespace treatment_testing {

// A new document of width x height colour pixels, its axes `step` apart from 0.
inline int32_t NewVideo(kestrola::acquisition_testing::PointDetectorWorld& w, int width, int height,
                        float step) {
    int32_t data = 0;
    w.Root().DataOperation(VQD_NEW_ID, 0, w.Ctx(), nullptr, &data, 0, nullptr, nullptr, nullptr);
    const CVQVar axes = w.Data()["Datas"][data]["Matrix"]["Axis"];
    BlockAccess pixels(axes[0]["Values"], VQT_NEW_BLOCK, VQ_RGB, width * height);
    BlockAccess x(axes[1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, width);
    BlockAccess y(axes[2]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, height);
    for (int i = 0; i < width; ++i) x.floats()[i] = static_cast<float>(i) * step;
    for (int i = 0; i < height; ++i) y.floats()[i] = static_cast<float>(i) * step;
    return data;
}

inline kestrola::acquisition_testing::CommandRecorder Panel(
    kestrola::acquisition_testing::PointDetectorWorld& w) {
    kestrola::acquisition_testing::CommandRecorder recorder;
    kestrola::testing::TestWidgetService widgets;
    widgets.current = &recorder;
    CVQParList params("pWidger", CVQPar::ByPointer(VQ_BYTES, static_cast<IVQWidger*>(&recorder)));
    w.Root().CallModule("VQVideoTreatment", "Gui", &params, w.Ctx(), 0);
    return recorder;
}

// The module's command object, as its panel binds it to its commands.
inline const CVQManager* ModuleObject(kestrola::acquisition_testing::PointDetectorWorld& w) {
    const kestrola::acquisition_testing::CommandRecorder panel = Panel(w);
    for (auto widget = panel.widgets.rbegin(); widget != panel.widgets.rend(); ++widget)
        if (widget->method && widget->object) return static_cast<const CVQManager*>(widget->object);
    return nullptr;
}

// A Z motor the module can drive: the focus rows of its panel need one.
inline void GiveZMotor(kestrola::acquisition_testing::PointDetectorWorld& w) {
    const CVQVar config = w.Config();
    config["Common"]["MotorPos"]["Z"]["VQSim"] = 0;
    config["Hardware"]["Selectors"]["Z"] = config["Common"]["MotorPos"].GetSize() - 1;
    config["Hardware"]["Motors"]["Z"]["VQSim"]["Mode"] = 0;
}

// The controls of a panel bound to one of the module's commands, in order.
inline std::vector<const kestrola::acquisition_testing::CommandRecorder::Widget*> BoundTo(
    const kestrola::acquisition_testing::CommandRecorder& panel, int32_t command) {
    std::vector<const kestrola::acquisition_testing::CommandRecorder::Widget*> found;
    for (const auto& widget : panel.widgets)
        if (widget.method && widget.p1 == command) found.push_back(&widget);
    return found;
}

// Runs the first control of the panel bound to a command; -1 without one.
inline int32_t PressCommand(kestrola::acquisition_testing::PointDetectorWorld& w, int32_t command) {
    const kestrola::acquisition_testing::CommandRecorder panel = Panel(w);
    const auto found = BoundTo(panel, command);
    return kestrola::acquisition_testing::Press(found.empty() ? nullptr : found.front(), w.Ctx());
}

}  // namespace treatment_testing
