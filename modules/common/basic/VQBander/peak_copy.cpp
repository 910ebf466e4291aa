// The peak table on the clipboard as tab-separated text for a spreadsheet:
// a header of parameter names, then one numbered line per peak; for a map,
// on request, one block of lines per spectrum from the fit's rows.

#include <cstdarg>
#include <cstdio>
#include <string>

#include "modules/common/basic/VQBander/peaker.h"
#include "platform/os/text.h"
#include "platform/ui/clipboard.h"

namespace {

void Append(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& text, const char* format, ...) {
    // measured first: a value of 1e150 or a hundred decimals is longer than any fixed buffer
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length > 0) {
        const size_t at = text.size();
        text.resize(at + static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data() + at, static_cast<size_t>(length) + 1, format, again);
        text.resize(at + static_cast<size_t>(length));
    }
    va_end(again);
}

}  // namespace

int32_t CopyPeakTable(CVQPeaker& module, const CVQVar& data, CVQStatus* ctx, std::string* out) {
    IVQRoot* root = BanderRoot();
    CVQVar table = data["Peaks"]["Table"];
    const int32_t n = table.GetSize();
    int32_t rows = n;
    const int32_t per = n;
    const CVQVar params = ModuleParams(ctx);
    const int32_t fitMode = params["FitMode"];
    const bool fixed = (fitMode & 0x1000) != 0;
    const CVQVar tree = *ctx->m_pCurrVars;
    const int32_t decimals = tree["Areas"][tree["ActArea"].Get(-1)]["Peaks"]["Prec"].Get(2);
    int32_t selected = (fitMode & 0x8) ? static_cast<int32_t>(data["Peaks"]["Active"]) : -1;

    int32_t k = ListParameterNames(table, module.m_Names);
    module.m_nNames = k;

    const int32_t spectra = SpectrumCount(data);
    bool all = (fitMode & 0x10000) != 0;
    CVQFloatBlock block(data["PeaksArray"], spectra > 1 && all ? VQT_GET_BLOCK : 0);
    int32_t rowLength = 0;
    CVQVar source = table;
    if (all && spectra > 1 && block.data && block.count > 0) {
        selected = -1;
        rowLength = block.count / spectra;
        rows = rowLength > 0 ? n * (block.count / rowLength) : 0;
        const CVQVar copy = ModuleLocals(ctx)["Temp"]["Copy"];
        copy.Remove(1);
        copy.CopyFrom(table);
        source = copy;
    } else {
        all = false;
    }
    if (spectra > 1 && k > 0) --k;

    std::string text = "\t";
    for (int32_t i = 0; i < k; ++i) {
        text += module.m_Names[i];
        text += i + 1 < k ? "\t" : "\n";
    }
    for (int32_t j = 0; j < rows; ++j) {
        if (selected != -1 && j != selected) continue;
        const int32_t peak = j % per, spectrum = j / per;
        Append(text, "%i\t", static_cast<int>(peak + 1));
        if (all && peak == 0)
            root->ExchangeParameters(&source,
                                     block.data + static_cast<size_t>(spectrum) * rowLength,
                                     rowLength, nullptr, 2, 0, 0, nullptr, nullptr);
        for (int32_t i = 0; i < k; ++i) {
            const double value = source[peak][static_cast<const char*>(module.m_Names[i])].Get(0.0);
            const char* end = i + 1 < k ? "\t" : "\n";
            if (fixed)
                Append(text, "%.*f%s", static_cast<int>(decimals), value, end);
            else
                Append(text, "%g%s", value, end);
        }
    }
    text += "\n";
    block.Release();
    kestrola::ui::SetClipboardText(kestrola::os::cp1252ToUtf16(text));
    if (out) *out = text;
    return 0;
}
