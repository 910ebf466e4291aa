// A stand-in of the data exchange module for VQMyInstrument's tests, until
// that module is on main: "LoadSave" with a mode of 0 to 3 reads the SPC file
// "FileName" (a wide text by address) into a new data document, its first
// subfile's values on axis 0 and the evenly spaced X axis on axis 1, and
// writes its id to "DataID" (by address). Test support: built into a module
// tree of its own under the name the file module calls, never staged.

#include <fstream>
#include <sstream>

#include "hardware/QVCommonObjects/spc_file.h"
#include "platform/os/text.h"
#include "sdk/vq_command_table.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_module.h"

namespace {

CVQModuleState g_Module;

bool NewFloats(const CVQVar& node, const std::vector<float>& values) {
    const auto n = static_cast<int32_t>(values.size());
    float* block = nullptr;
    if (node.Call(VQ_FLOAT, &block, n, VQT_NEW_BLOCK) != n || !block) return false;
    std::copy(values.begin(), values.end(), block);
    node.Release(block, VQT_NEW_BLOCK);
    return true;
}

int32_t LoadSave(CVQParList* params, CVQStatus* ctx) {
    if (Int(params, "Mode") & ~3) return E_NOTIMPL;
    const CVQPar name = Param(params, "FileName");
    auto* id = static_cast<int32_t*>(Pointer(params, "DataID"));
    if (!name.m_pValue || !id) return E_INVALIDARG;
    std::ifstream in(kestrola::os::utf16ToUtf8(static_cast<const char16_t*>(name.m_pValue)), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    QVCOMMONOBJECTSLib::SpcFile spc;
    std::string error;
    if (!in || !QVCOMMONOBJECTSLib::ReadSpcFile(bytes.str(), &spc, &error) || spc.subfiles.empty()) return E_FAIL;
    int32_t made = 0;
    if (FAILED(g_Module.Root()->DataOperation(VQD_NEW_ID, 0, ctx, nullptr, &made, 0, nullptr, nullptr, nullptr)))
        return E_FAIL;
    const CVQVar data = DataNode(ctx, made);
    std::vector<float> x(static_cast<size_t>(spc.points));
    for (int32_t i = 0; i < spc.points; ++i)
        x[static_cast<size_t>(i)] = static_cast<float>(spc.first + (spc.last - spc.first) * i / std::max(spc.points - 1, 1));
    if (!NewFloats(data["Matrix"]["Axis"][0]["Values"], spc.subfiles[0].y) ||
        !NewFloats(data["Matrix"]["Axis"][1]["Values"], x))
        return E_FAIL;
    data["Type"] = "Spectrum";
    *id = made;
    return 0;
}

const CVQCommandTable& Commands() {
    static const CVQCommandTable table{{"LoadSave", LoadSave}};
    return table;
}

}  // namespace

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx) {
    if (g_Module.IsFirstCall(key, params)) {
        g_Module.Start(root, key, ctx);
        return 0;
    }
    return Commands().Run(key, params, ctx);
}
