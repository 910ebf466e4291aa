// The emulator's panel ("GuiAcq"): noise, spikes and scene sizes, the data
// item and the video file it emulates, and the video emulation switches.

#include "emulator.h"
#include "modules/acquisition/shared/panel_frame.h"
#include "sdk/vq_motor_codes.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace emulator {

int32_t BuildEmulatorPanel(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    // The module's key: its frame word and command keys are its own (a key
    // of 0 would read as the first branch, another module's).
    CVQPanelWriter p(reinterpret_cast<IVQWidger*>(widger), ctx, Module().Key(), object);
    const CVQVar params = ParamRoot(ctx)["Params"];
    const CVQVar own = Module().Params(ctx);
    const CVQVar video = params["VQVideo"];
    own["Noise"].SetDefault(100.0);
    own["PeakLevel"].SetDefault(100.0);
    own["PeakProb"].SetDefault(1.0);
    own["Dx"].SetDefault(30.0);
    own["Dy"].SetDefault(30.0);
    video["RunNoise"].SetDefault(int32_t{10});
    OpenPanelFrame(p, {"Emulator", 0x180400, 0x10400, 0x188000, 1});
    p.Grid(980, 0, 2);
    auto number = [&](const char* label, const CVQVar& node) {
        p.Label(label);
        p.Add(VQW_KIND_EDIT, nullptr, &node, 0x8000001, 5);
        p.NoCommand();
        p.Size(6);
    };
    number("White noise", own["Noise"]);
    number("Peak noise", own["PeakLevel"]);
    number("Peak probability(%)", own["PeakProb"]);
    number("Features sizex", own["Dx"]);
    number("Features sizey", own["Dy"]);
    p.Close();

    p.Add(VQW_KIND_FRAME, "Data", nullptr, 0, 0);
    p.Open();
    const CVQVar title = Module().Locals(ctx)["Data"]["Title"];
    p.Add(VQW_KIND_LABEL, nullptr, &title, 0);
    p.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0, 0, 0, "Add", "Use current data");
    p.Bind(&CVQDetector::Oper, 0, 0, kOperData);
    p.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0, 0, 0, "Cut", "Clear");
    p.Bind(&CVQDetector::Oper, 1, 0, kOperClear);
    p.Close();

    p.Add(VQW_KIND_FRAME, "Video Data", nullptr, 0, 0);
    p.Open();
    int32_t objective = 0;
    if (ObjectiveIndex(ctx, &objective)) {
        const CVQVar file = video["RunFile"][objective];
        p.Add(VQW_KIND_LABEL, nullptr, &file, 0);
    } else {
        p.Add(VQW_KIND_LABEL, nullptr, nullptr, 0);
    }
    p.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0, 0, 0, "Add", "Use current video");
    p.Bind(&CVQDetector::Oper, 2, 0, kOperVideo);
    const CVQVar mode = video["RunMode"];
    // Bit 0, the one the video module switches its simulation by.
    p.Add(VQW_KIND_CHECK, "Emulate video", &mode, 0, 1);
    p.NoCommand();
    p.Close();

    p.Grid(990, 0, 2);
    number("Video Noise", video["RunNoise"]);
    p.Close();
    p.Close();
    return 0;
}

}  // namespace emulator
