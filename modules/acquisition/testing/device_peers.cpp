// Test modules that stand in for the modules the device modules call by
// name, built once under each name into a module tree of the build folder
// (never staged); a test copies the one it needs into its world's tree:
// "VQVideo" answers "Run": Mode 2 (the stop) sets PAR "Locals"/
// "VQAcquisition"/"StandIn"/"VideoStop", which ends the stand-in sequencer's
// live video of planes; every call's mode is noted under "Params"/"VQVideo"/
// "Runs".
// "VQQuintar" answers "GetDiode": "Value" (by address) = "Params"/
// "VQQuintar"/"Diode"; the number of calls goes to "DiodeReads", the value
// each call was given to "DiodeGiven".
// "VQVRM", the frame transform: "FrameSizes" sets "pSizes" (two ints) and
// "pScale" (four doubles) from "Params"/"VQVRM"/"Sizes"/0..1 and "Scale"/0..3
// where those are set, notes the sizes it was given under "Given" and
// answers "Result"; "TransformImage" notes the first four-byte pixel of
// "Source" under "Sources" and numbers the Sizes[0] x Sizes[1] pixels of
// "Result" 0, 1, 2, ...
// "VQVideoClient", a module watching live video: "Video" notes "DataID" and
// that data's "Frame" as "<id> <frame>" under "Params"/<own>/"Seen", and
// once that frame reaches "Params"/<own>/"StopAt" (where set) ends the
// request through "VQVideo" "Run" Mode 2.
// "VQVideoTreatment", built into a tree of its own, answers "Apply": notes
// "<DataID> <Size> <Shift> <width> <height> <bit count> <first byte>" (the
// header's fields, the first pixel byte as it came) under "Params"/
// "VQVideoTreatment"/"Given", then writes "Params"/"VQVideoTreatment"/
// "Mark" (where set) into the first pixel byte, as a treatment changes the
// frame in place; with "Throw" set it then throws std::bad_alloc, as a
// treatment whose allocation fails.
// "VQAutoCalibration", built into a tree of its own (the calibration
// module's tests link the device peers' tree whole), answers
// "OptimizeLaserPosition": notes "<VideoID> <Channel> <Threshold>" under
// "Params"/"VQAutoCalibration"/"Asked" and answers
// "Params"/"VQAutoCalibration"/"Answer" (0 when not set).

#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

#include "sdk/vq_command_table.h"
#include "sdk/vq_module.h"

namespace {

CVQModuleState g_Module;

int32_t Run(CVQParList* params, CVQStatus* ctx) {
    const int32_t mode = Int(params, "Mode");
    const CVQVar runs = g_Module.Params(ctx)["Runs"];
    runs[runs.GetSize()] = mode;
    if (mode & 2) ParamRoot(ctx)["Locals"]["VQAcquisition"]["StandIn"]["VideoStop"] = 1;
    return 0;
}

int32_t GetDiode(CVQParList* params, CVQStatus* ctx) {
    const CVQVar own = g_Module.Params(ctx);
    if (auto* value = static_cast<int32_t*>(Pointer(params, "Value"))) {
        const CVQVar given = own["DiodeGiven"];
        given[given.GetSize()] = *value;
        *value = own["Diode"];
    }
    own["DiodeReads"] += 1;
    return 0;
}

int32_t StartScriptFromFile(CVQParList* params, CVQStatus* ctx) {
    const CVQVar started = g_Module.Params(ctx)["Started"];
    const auto* path = static_cast<const char*>(Pointer(params, "ScriptPath"));
    started[started.GetSize()] = path ? path : "";
    return 0;
}

int32_t FrameSizes(CVQParList* params, CVQStatus* ctx) {
    const CVQVar own = g_Module.Params(ctx);
    auto* sizes = static_cast<int32_t*>(Pointer(params, "pSizes"));
    auto* scale = static_cast<double*>(Pointer(params, "pScale"));
    if (!sizes || !scale) return E_POINTER;
    const CVQVar given = own["Given"];
    given[given.GetSize()] = (std::to_string(sizes[0]) + " " + std::to_string(sizes[1])).c_str();
    for (int32_t i = 0; i < 2; ++i)
        if (own["Sizes"][i].Exists()) sizes[i] = own["Sizes"][i];
    for (int32_t i = 0; i < 4; ++i)
        if (own["Scale"][i].Exists()) scale[i] = own["Scale"][i].Get(0.0);
    return own["Result"];
}

int32_t TransformImage(CVQParList* params, CVQStatus* ctx) {
    const CVQVar own = g_Module.Params(ctx);
    const auto* source = static_cast<const uint8_t*>(Pointer(params, "Source"));
    auto* result = static_cast<uint32_t*>(Pointer(params, "Result"));
    if (!source || !result) return E_POINTER;
    const CVQVar sources = own["Sources"];
    std::string first;
    for (int32_t k = 0; k < 4; ++k) first += (k ? " " : "") + std::to_string(source[k]);
    sources[sources.GetSize()] = first.c_str();
    const int32_t count = static_cast<int32_t>(own["Sizes"][0]) * static_cast<int32_t>(own["Sizes"][1]);
    for (int32_t i = 0; i < count; ++i) result[i] = static_cast<uint32_t>(i);
    return 0;
}

int32_t Video(CVQParList* params, CVQStatus* ctx) {
    const CVQVar seen = g_Module.Params(ctx)["Seen"];
    const int32_t id = Int(params, "DataID");
    const int32_t frame = CurrentRoot(ctx)["Datas"][id]["Frame"];
    seen[seen.GetSize()] = (std::to_string(id) + " " + std::to_string(frame)).c_str();
    const int32_t stopAt = g_Module.Params(ctx)["StopAt"];
    if (stopAt > 0 && frame >= stopAt) {
        CVQParList stop("Mode", CVQPar(2));
        g_Module.Root()->CallModule("VQVideo", "Run", &stop, ctx, 0);
    }
    return 0;
}

struct PeerBitmapHeader {
    uint32_t size;
    int32_t width, height;
    uint16_t planes, bitCount;
};

int32_t Apply(CVQParList* params, CVQStatus* ctx) {
    const CVQVar own = g_Module.Params(ctx);
    auto* pixels = static_cast<uint8_t*>(Pointer(params, "RTD"));
    const auto* header = static_cast<const PeerBitmapHeader*>(Pointer(params, "Header"));
    const int32_t size = Int(params, "Size");
    if (!pixels || !header || size <= 0) return E_POINTER;
    char given[128];
    std::snprintf(given, sizeof given, "%d %d %d %d %d %d %d", Int(params, "DataID"), size,
                  Int(params, "Shift"), header->width, header->height, header->bitCount, pixels[0]);
    const CVQVar list = own["Given"];
    list[list.GetSize()] = given;
    if (own["Mark"].Exists()) pixels[0] = static_cast<uint8_t>(static_cast<int32_t>(own["Mark"]));
    if (static_cast<int32_t>(own["Throw"]) != 0) throw std::bad_alloc();
    return 0;
}

int32_t OptimizeLaserPosition(CVQParList* params, CVQStatus* ctx) {
    const CVQVar own = g_Module.Params(ctx);
    char asked[96];
    std::snprintf(asked, sizeof asked, "%d %d %g", Int(params, "VideoID"), Int(params, "Channel"),
                  Double(params, "Threshold"));
    const CVQVar list = own["Asked"];
    list[list.GetSize()] = asked;
    return own["Answer"];
}

const CVQCommandTable& Commands() {
    static const CVQCommandTable table{{"Run", Run},
                                       {"GetDiode", GetDiode},
                                       {"StartScriptFromFile", StartScriptFromFile},
                                       {"FrameSizes", FrameSizes},
                                       {"TransformImage", TransformImage},
                                       {"Video", Video},
                                       {"Apply", Apply},
                                       {"OptimizeLaserPosition", OptimizeLaserPosition}};
    return table;
}

}  // namespace

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    if (g_Module.IsFirstCall(key, params)) {
        g_Module.Start(root, key, ctx);
        return 0;
    }
    return Commands().Run(key, params, ctx);
}
