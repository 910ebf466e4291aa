// A stand-in of the exchange module for the service module's tests (never
// staged): "LoadSave" with bit 0 of "Mode" clear reads a text file of
// numbers (an old response file of the tests' fixtures) into a new spectrum
// document and writes its ID into "DataID"; a file that does not open, or a
// ".zip", leaves "DataID" as it was.

#include <fstream>
#include <string>
#include <vector>

#include "platform/os/text.h"
#include "sdk/vq_command_table.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_module.h"

namespace {

CVQModuleState g_Module;

int32_t LoadSave(CVQParList* params, CVQStatus* ctx) {
    auto* id = static_cast<int32_t*>(Pointer(params, "DataID"));
    const auto* name = static_cast<const char16_t*>(Pointer(params, "FileName"));
    if (!id || !name || (Int(params, "Mode") & 1)) return 0;
    const std::string path = kestrola::os::utf16ToUtf8(name);
    if (path.size() >= 4 && path.substr(path.size() - 4) == ".zip") return 0;
    std::ifstream in(path);
    if (!in) return 0;
    *id = 0;
    std::vector<float> values;
    for (float v = 0; in >> v;) values.push_back(v);
    int32_t created = -1;
    if (g_Module.Root()->DataOperation(VQD_NEW_ID, 0, ctx, nullptr, &created, 0, nullptr, nullptr, nullptr) < 0)
        return 0;
    const CVQVar data = DataNode(ctx, created);
    data["Type"] = "Spectrum";
    const int32_t n = static_cast<int32_t>(values.size());
    for (int32_t axis = 0; axis < 2; ++axis) {
        float* block = nullptr;
        const CVQVar node = data["Matrix"]["Axis"][axis]["Values"];
        if (node.Call(VQ_FLOAT, &block, n, VQT_NEW_BLOCK) != n || !block) return 0;
        for (int32_t i = 0; i < n; ++i) block[i] = axis == 0 ? values[i] : static_cast<float>(500 + i);
        node.Release(block, VQT_NEW_BLOCK);
    }
    *id = created;
    return 0;
}

}  // namespace

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx) {
    if (g_Module.IsFirstCall(key, params)) {
        g_Module.Start(root, key, ctx);
        return 0;
    }
    static const CVQCommandTable table{{"LoadSave", LoadSave}};
    return table.Run(key, params, ctx);
}
