// Test modules that stand in for the modules the control asks by name and
// this program does not have: built once under each name ("VQOpenCL",
// "VQService") into a module tree of the build folder (never staged). Each
// call is written as one line under "Params"/<module>/"Calls": the command
// and every entry of the list in the list's order, as name=value (an
// integer, a real, a narrow text lent by address in quotes, or "&" for
// another address). The GPU module answers the information requests: "Mode"
// 0 with the platform or device count (3, 5), "Mode" 1 by writing
// "Params"/<module>/"Text" (or "Peer text") into the lent buffer, cut to its
// "Size" with the terminating zero.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "sdk/name_key.h"
#include "sdk/vq_command_table.h"
#include "sdk/vq_module.h"

namespace {

CVQModuleState g_Module;

const char* const kNames[] = {"Mode",          "PlatformNum",       "PlatformName",
                              "Size",          "DeviceNum",         "DeviceType",
                              "DataID",        "KernelSource",      "CL_globalWorkSize",
                              "CL_localWorkSize", "ResultSize",     "AcqMode",
                              "AcqExtMode",    "Expo",              "Accum",
                              "From",          "To"};

// The narrow texts the control lends by address.
bool LentText(const char* name) {
    return std::strcmp(name, "KernelSource") == 0;
}

void Record(const char* command, CVQParList* params, CVQStatus* ctx) {
    std::string line = command;
    for (int32_t i = 0; params && i < params->m_nCount && params->m_pData[i].m_nKey != 0; ++i) {
        const CVQPar& value = params->m_pData[i];
        const char* name = "?";
        for (const char* known : kNames)
            if (value.m_nKey == static_cast<int32_t>(GetHash(known))) name = known;
        line += std::string(" ") + name + "=";
        char number[64];
        if (value.m_nKind & VQ_BLOCK_FLAG) {
            line += LentText(name) && value.m_pValue
                        ? "\"" + std::string(static_cast<const char*>(value.m_pValue)) + "\""
                        : std::string("&");
        } else if ((value.m_nKind & VQ_KIND_MASK) == VQ_DOUBLE) {
            std::snprintf(number, sizeof number, "%g", value.m_dValue);
            line += number;
        } else {
            std::snprintf(number, sizeof number, "%d", value.m_nValue);
            line += number;
        }
    }
    const CVQVar calls = g_Module.Params(ctx)["Calls"];
    calls[calls.GetSize()] = line.c_str();
}

int32_t Information(CVQParList* params, CVQStatus* ctx, const char* command, const char* buffer,
                    int32_t count) {
    Record(command, params, ctx);
    if (Int(params, "Mode") == 0) return count;
    auto* out = static_cast<char*>(Pointer(params, buffer));
    const int32_t size = Int(params, "Size");
    if (!out || size <= 0) return E_INVALIDARG;
    const CVQVar text = g_Module.Params(ctx)["Text"];
    const std::string answer = text.Exists() ? text.GetString().c_str() : "Peer text";
    const size_t n = std::min(answer.size(), static_cast<size_t>(size - 1));
    std::memcpy(out, answer.data(), n);
    out[n] = 0;
    return 0;
}

int32_t Platforms(CVQParList* params, CVQStatus* ctx) {
    return Information(params, ctx, "GetPlatformInformation", "PlatformName", 3);
}
int32_t Devices(CVQParList* params, CVQStatus* ctx) {
    return Information(params, ctx, "GetDeviceInformation", "DeviceType", 5);
}
int32_t Program(CVQParList* params, CVQStatus* ctx) {
    Record("StartCLProgram", params, ctx);
    return 0;
}
int32_t Acq(CVQParList* params, CVQStatus* ctx) {
    Record("Acq", params, ctx);
    return 0;
}

const CVQCommandTable& Commands() {
    static const CVQCommandTable table{{"GetPlatformInformation", Platforms},
                                       {"GetDeviceInformation", Devices},
                                       {"StartCLProgram", Program},
                                       {"Acq", Acq}};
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
