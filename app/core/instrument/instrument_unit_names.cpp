// The names of the spectral and intensity units that axis labels and unit
// menus read from "Info". Narrow texts in the 1252 code page: 0xB9 is the
// raised one of "cm-1".

#include "app/core/instrument/instrument_setup.h"
#include "app/core/root.h"

namespace {

struct UnitNames {
    const char* shortName;
    const char* label;
    const char* labelInParentheses;
};

// In the tree's order of spectral units, not the order of the conversion codes.
constexpr UnitNames kSpectralUnits[] = {
    {"1/cm", "cm-\xB9", "(cm-\xB9)"},
    {"nm", "nm", "(nm)"},
    {"eV", "eV", "(eV)"},
    {"1/cm abs", "abs cm-\xB9", "(abs cm-\xB9)"},
};
constexpr int32_t kAbsoluteWavenumber = 3;

constexpr UnitNames kIntensityUnits[] = {
    {"Cnt", "counts", "(counts)"},
    {"Cnt/sec", "counts/s", "(counts/s)"},
};

void WriteNames(const CVQVar& info, const char* shortKey, const char* labelKey,
                const char* parenthesesKey, int32_t index, const UnitNames& names) {
    info[shortKey][index] = names.shortName;
    info[labelKey][index] = names.label;
    info[parenthesesKey][index] = names.labelInParentheses;
}

}  // namespace

void CVQInstrumentSetup::InitUnits(CVQStatus* ctx) {
    if (ctx && ctx->m_pCurrVars) {
        const CVQVar info = (*ctx->m_pCurrVars)["Info"];
        int32_t i = 0;
        for (const UnitNames& names : kSpectralUnits)
            WriteNames(info, "NameUnits", "NameBUnits", "NameBUnits()", i++, names);
        i = 0;
        for (const UnitNames& names : kIntensityUnits)
            WriteNames(info, "NameIUnits", "NameBIUnits", "NameBIUnits()", i++, names);
        if (!(AppFlags() & VQAF_CONFIG)) info["Modules"] &= ~(VQIM_CONFIGURATION | VQIM_SERVICE);
    }
    if (!(AppFlags() & VQAF_NO_ACQUISITION)) LoadAtStartUp(ctx);
}

void CVQInstrumentSetup::InitAbsUnitNames(const CVQVar& dataRoot) {
    const CVQVar info = dataRoot["Info"];
    if (info["NameUnits"][kAbsoluteWavenumber].Exists()) return;
    WriteNames(info, "NameUnits", "NameBUnits", "NameBUnits()", kAbsoluteWavenumber,
               kSpectralUnits[kAbsoluteWavenumber]);
}
