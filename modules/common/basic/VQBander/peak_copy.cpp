// The peak table on the clipboard as tab-separated text for a spreadsheet:
// a header of parameter names, then one numbered line per peak; for a map,
// on request, one block of lines per spectrum from the fit's rows.

#include <cstdarg>
#include <cstdio>
#include <new>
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

// The peak's number, then its k values: with fixed decimals or the shortest form.
void AppendPeakLine(std::string& text, const CVQPeaker& module, const CVQVar& peak, int32_t number,
                    int32_t k, bool fixed, int32_t decimals) {
    Append(text, "%i\t", static_cast<int>(number + 1));
    for (int32_t i = 0; i < k; ++i) {
        const double value = peak[static_cast<const char*>(module.m_Names[i])].Get(0.0);
        const char* end = i + 1 < k ? "\t" : "\n";
        if (fixed)
            Append(text, "%.*f%s", static_cast<int>(decimals), value, end);
        else
            Append(text, "%g%s", value, end);
    }
}

// Short of memory the copy is cut, never dropped: the user is told.
void ReportShortOfMemory(const char* what, CVQStatus* ctx) {
    if (IVQRoot* root = BanderRoot()) root->ReportError("VQBander", 0, what, 0, 0, ctx, 0);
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
    size_t whole = text.size();  // the end of the last whole line
    try {
        for (int32_t j = 0; j < rows; ++j) {
            if (selected != -1 && j != selected) continue;
            const int32_t peak = j % per, spectrum = j / per;
            if (all && peak == 0)
                root->ExchangeParameters(&source,
                                         block.data + static_cast<size_t>(spectrum) * rowLength,
                                         rowLength, nullptr, 2, 0, 0, nullptr, nullptr);
            AppendPeakLine(text, module, source[peak], peak, k, fixed, decimals);
            whole = text.size();
        }
        text += "\n";
    } catch (const std::bad_alloc&) {
        // The lines built so far are copied; the one being built is left out.
        text.resize(whole);
        if (text.size() < text.capacity()) text += '\n';  // within its room: no allocation
        ReportShortOfMemory("Copy peaks: not enough memory, only the first lines were copied", ctx);
    }
    block.Release();
    try {
        kestrola::ui::SetClipboardText(kestrola::os::cp1252ToUtf16(text));
    } catch (const std::bad_alloc&) {
        ReportShortOfMemory("Copy peaks: not enough memory, nothing was copied", ctx);
    }
    if (out) *out = text;
    return 0;
}
