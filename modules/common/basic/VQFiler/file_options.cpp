/*
 * Finds the module's branches in the parameter and current trees and ties the file option boxes to
 * bits of nodes there. FileOptionItems collects the nodes, lets the root's observer have its say,
 * and returns boxes whose Checked and Store work directly on those nodes. Boxes of one group share
 * a node, so each may touch only its own bit.
 */
#include "file_options.h"

#include "filer_state.h"
#include "sdk/vq_codes.h"

CVQVar CurrentVars(CVQStatus* ctx) {
    return ctx && ctx->m_pCurrVars ? *ctx->m_pCurrVars : CVQVar();
}

CVQVar ModuleParams(CVQStatus* ctx) {
    return ctx && ctx->m_pParamVars ? (*ctx->m_pParamVars)["Params"][Filer().ModuleKey()]
                                    : CVQVar();
}

CVQVar ModuleLocals(CVQStatus* ctx) {
    return CurrentVars(ctx)["Locals"][Filer().ModuleKey()];
}

int32_t CurrentDataID(CVQStatus* ctx) {
    // Zero and negative IDs count as no data, here and for "ActData".
    if (ctx && ctx->m_nCurrData > 0) return ctx->m_nCurrData;
    const int32_t active = CurrentVars(ctx)["ActData"].Get(-1);
    return active > 0 ? active : 0;
}

bool CVQFileOption::Checked() const {
    const int32_t value = node;
    // For the mask ~8, ~mask is 8 again: a value of 8 shows the box cleared, a value of 0 shows it
    // checked.
    if (mask < 0) return (value & ~mask) == 0;
    return (value & mask) != 0;
}

void CVQFileOption::Store(bool checked) const {
    // The exclusive or flips the box's own bit, so it must run only when the state differs; the
    // other options in the node stay as they are.
    if (checked != Checked()) node ^= mask < 0 ? ~mask : mask;
}

std::vector<CVQFileOption> FileOptionItems(CVQStatus* ctx, bool singleSpectrum) {
    const CVQVar params = ModuleParams(ctx);
    CVQVar fileMode = params[singleSpectrum ? "FileMode" : "FileModeMulti"];
    if (!singleSpectrum) fileMode.SetDefault(int32_t{8});
    int32_t backupFlags = 0;
    // Must come before the list is built, since the backup box copies backupFlags; without a root
    // they stay 0.
    if (IVQRoot* root = Filer().Root())
        root->RootCall(VQR_OPERATION_EVENT, ctx, VQEV_BACKUP_OPTIONS, 0, &backupFlags, &fileMode,
                       nullptr, nullptr);
    const CVQVar textExport = params["ExportMode"][0];
    const CVQVar textImport = params["ImportMode"][0];
    const CVQVar grams = params["ExportMode"][1];
    return {
        {1, u"Compress data", 1, fileMode, false},
        {1, u"Save data backup", ~8, fileMode, false, static_cast<uint32_t>(backupFlags)},
        {1, u"Convert to spectrum", 4, fileMode, !singleSpectrum},
        {2, u"Save without axis", 1, textExport, false},
        {2, u"Order x axes", 2, textExport, false},
        {2, u"Parameter header", 4, textExport, false},
        {2, u"Comma separator", 8, textExport, false},
        {3, u"Open as spectral data", 1, textImport, false},
        {3, u"Comma decimal separator", 2, textImport, false},
        {4, u"\"Old\" format", 1, grams, false},
        {4, u"Even spaced data", 2, grams, false},
        {4, u"Order x axes", 4, grams, false},
        {4, u"Arbitrary y unit", 8, grams, false},
    };
}
