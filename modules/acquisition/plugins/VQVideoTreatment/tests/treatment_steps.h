#pragma once
// Steps of the video-treatment tests: a new video document and the rows the
// module's panel declares as it stands.

#include <cstdint>

#include "app/assembly/testing/test_widget_service.h"
#include "app/data/tree_values.h"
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

}  // namespace treatment_testing
