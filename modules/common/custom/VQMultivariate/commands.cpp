// The command method of the analysis panels and the score scatter pop-up,
// the statistics tables (clipboard and text file) and the dialog of engine
// errors.

#include <cstdio>

#include "modules/common/custom/VQMultivariate/multivariate.h"
#include "platform/os/text.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/file_dialog.h"
#include "sdk/module_request.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_kept_file.h"
#include "sdk/vq_par.h"

namespace {

// The analysis index of a run, check, delete, save, pop-up, copy or save-statistics command; -1 for none.
struct CommandRow {
    int32_t check, del, save, popup, copy, saveStat;
};
constexpr CommandRow kRows[4] = {
    {VQI_SOLO_PCA_CHECK, VQI_SOLO_PCA_DELETE, VQI_SOLO_PCA_SAVE, VQI_SOLO_PCA_POPUP, VQI_SOLO_PCA_COPYSTAT,
     VQI_SOLO_PCA_SAVESTAT},
    {VQI_SOLO_MCR_CHECK, VQI_SOLO_MCR_DELETE, VQI_SOLO_MCR_SAVE, VQI_SOLO_MCR_POPUP, VQI_SOLO_MCR_COPYSTAT,
     VQI_SOLO_MCR_SAVESTAT},
    {VQI_SOLO_DCA_CHECK, VQI_SOLO_DCA_DELETE, VQI_SOLO_DCA_SAVE, VQI_SOLO_DCA_POPUP, VQI_SOLO_DCA_COPYSTAT,
     VQI_SOLO_DCA_SAVESTAT},
    {VQI_SOLO_HCA_CHECK, VQI_SOLO_HCA_DELETE, VQI_SOLO_HCA_SAVE, VQI_SOLO_HCA_POPUP, VQI_SOLO_HCA_COPYSTAT,
     VQI_SOLO_HCA_SAVESTAT},
};

int32_t Find(int32_t command, int32_t CommandRow::*column) {
    for (int32_t i = 0; i < 4; ++i)
        if (kRows[i].*column == command) return i;
    return -1;
}

std::u16string Statistics(int32_t index, CVQStatus* ctx) {
    std::u16string text;
    switch (index) {
        case VQ_SOLO_PCA: FormatPCAStatistics(text, ctx); break;
        case VQ_SOLO_MCR: FormatMCRStatistics(text, ctx); break;
        case VQ_SOLO_HCA: FormatHCAStatistics(text, ctx); break;
        default: FormatDCAStatistics(text, ctx); break;
    }
    return text;
}

// False when the user cancelled the dialog.
bool SaveStatistics(int32_t index, CVQStatus* ctx) {
    kestrola::ui::FileDialogRequest request;
    request.save = true;
    request.overwritePrompt = true;
    request.defaultExtension = u"txt";
    request.initialFile = u"new_export.txt";
    request.filter = u"Txt Files (*.txt)|*.txt|All Files (*.*)|*.*||";
    IVQRoot* root = SoloRoot();
    request.initialFolder = VQAnnounceFileDialog(root, ctx, VQEV_DIALOG_DATA_SAVE, request.initialFolder);
    const std::optional<std::u16string> chosen = kestrola::ui::RunFileDialog(request);
    int32_t answer = chosen ? 1 : 2;
    std::u16string path = chosen.value_or(u"");
    VQSendEvent(root, 28, 65, &answer, path.data(), nullptr, nullptr, ctx);
    if (!chosen) return false;
    std::string bytes;
    for (char c : kestrola::os::utf16ToCp1252(Statistics(index, ctx))) {
        if (c == '\n') bytes += '\r';
        bytes += c;
    }
    VQWriteKeptFile(root, ctx, kestrola::os::utf16ToUtf8(path), bytes);
    return true;
}

void SaveResultData(int32_t index, CVQStatus* ctx) {
    const CVQVar datas = Cur(ctx)["Areas"][Analysis(index).name]["Datas"];
    const int32_t n = datas.GetSize();
    std::vector<int32_t> ids(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) ids[static_cast<size_t>(i)] = datas[i]["ID"];
    CVQParList params("Mode", CVQPar(int32_t{5}), "DataArr", CVQPar(static_cast<void*>(ids.data())), "Size",
                      CVQPar(n));
    SoloRoot()->CallModule("VQFiler", "LoadSave", &params, ctx, 0);
}

}  // namespace

int32_t CVQManager::Oper(int32_t command, int32_t, CVQStatus* ctx) {
    IVQRoot* root = SoloRoot();
    if (!root || !ctx) return 0;
    const CVQVar params = SoloParams(ctx);
    const int32_t image = ActiveImage(ctx);
    const int32_t key = Cur(ctx)["Datas"][image].GetID();
    bool resetProgress = true;
    const int32_t check = Find(command, &CommandRow::check), del = Find(command, &CommandRow::del),
                  save = Find(command, &CommandRow::save), popup = Find(command, &CommandRow::popup),
                  copy = Find(command, &CommandRow::copy), saveStat = Find(command, &CommandRow::saveStat);
    if (command >= 0 && command <= 3) {
        const CVQAnalysisNames& a = Analysis(command);
        int32_t value = key;
        {
            CVQOperationLog log("Apply", a.name, &value, ctx);
            // A refused operation does not run.
            if (!log.IsRefused() && value != -1) {
                Cur(ctx)["Datas"][image][a.name]["MD"][a.count] = static_cast<int32_t>(params[a.count]);
                const int32_t count = params[a.count], mode = params[a.mode];
                if (command <= 1)
                    RunComponentAnalysis(*this, mode, value, count, command, ctx);
                else if (command == VQ_SOLO_DCA)
                    RunDCAClustering(*this, mode, value, count, ctx);
                else
                    RunHCAClustering(*this, mode, value, count, ctx);
            }
        }
    } else if (check >= 0) {
        const CVQVar node = params[Analysis(check).check];
        node = static_cast<int32_t>(node) == 1 ? 2 : 1;
        ShowAnalysisResults(*this, check, static_cast<int32_t>(node) == 1 ? 1 : 2, ctx);
    } else if (command == VQI_SOLO_SHOW_SCATTER_PCA || command == VQI_SOLO_SHOW_SCATTER_MCR ||
               command == VQI_SOLO_SHOW_DENDO) {
        const int32_t index = command == VQI_SOLO_SHOW_SCATTER_PCA ? 0 : command == VQI_SOLO_SHOW_SCATTER_MCR ? 1 : 3;
        const CVQAnalysisNames& a = Analysis(index);
        const int32_t count = params[a.count], mode = params[a.mode];
        if (index == 3)
            BuildDendrogram(mode, key, count, 3, ctx);
        else
            UpdateScoreScatter(mode, key, count, index, ctx);
        MakeAnalysisPlotExclusive(index, ctx);
    } else if (del >= 0) {
        DeleteAnalysisResults(*this, del, ctx);
    } else if (save >= 0) {
        SaveResultData(save, ctx);
    } else if (popup >= 0) {
        std::atomic<bool>* flags[4] = {&m_bPopupPCA, &m_bPopupMCR, &m_bPopupDCA, &m_bPopupHCA};
        *flags[popup] = true;
    } else if (command == VQI_SOLO_POPUPCLOSE) {
        m_bPopupPCA = m_bPopupMCR = m_bPopupHCA = m_bPopupDCA = false;
    } else if (copy >= 0) {
        CopyTextToClipboard(Statistics(copy, ctx));
    } else if (saveStat >= 0) {
        resetProgress = SaveStatistics(saveStat, ctx);
    }
    if (resetProgress) root->RootCall(VQR_PROGRESS, ctx, 0, 1, const_cast<char*>(""), nullptr, nullptr, nullptr);
    return 0;
}

// ---- Statistics text tables ----------------------------------------------------

namespace {

std::u16string StatisticsTable(int32_t index, int32_t count, const char* first, const char* second,
                               const char* third, CVQStatus* ctx) {
    const CVQAnalysisNames& a = Analysis(index);
    const int32_t image = ActiveImage(ctx);
    const CVQVar md = Cur(ctx)["Datas"][image][a.name]["MD"];
    std::string text = std::string("\t") + first + "\t" + second + "\t" + third + "\n";
    for (int32_t i = 0; i < ResultCount(count); ++i) {
        // A missing ID reads 0, which names no data (a small number is a position in the list).
        const int32_t id = Cur(ctx)["Areas"][a.name]["Datas"][i]["ID"];
        const CVQVar curve = Cur(ctx)["Datas"][id >= VQ_FIRST_KEY ? id : -1];
        const std::string title = kestrola::os::utf16ToCp1252(WideText(curve["Title"]));
        char row[16];
        std::snprintf(row, sizeof row, "%i\t", i + 1);
        // "%f" of the largest double takes 316 characters: room for two.
        char values[700];
        std::snprintf(values, sizeof values, "\t%f\t%f", static_cast<double>(md[a.stat1][i]),
                      static_cast<double>(md[a.stat2][i]));
        if (i > 0) text += "\n";
        text += row + title + values;
    }
    return kestrola::os::cp1252ToUtf16(text + "\n");
}

}  // namespace

int32_t CopyTextToClipboard(std::u16string text) {
    kestrola::ui::SetClipboardTextFromAnyThread(text);
    return 0;
}

int32_t PasteTextFromClipboard(std::u16string& text) {
    text = kestrola::ui::GetClipboardText();
    return 0;
}

bool FormatPCAStatistics(std::u16string& text, CVQStatus* ctx) {
    const int32_t count = Cur(ctx)["Datas"][ActiveImage(ctx)]["PCA"]["MD"]["PCACount"];
    text += StatisticsTable(0, count, "Components", "% variations", "accum. % variation", ctx);
    return true;
}
bool FormatMCRStatistics(std::u16string& text, CVQStatus* ctx) {
    text += StatisticsTable(1, SoloParams(ctx)["MCRCount"], "Loadings", "% variations", "accum. % variation", ctx);
    return true;
}
bool FormatHCAStatistics(std::u16string& text, CVQStatus* ctx) {
    text = StatisticsTable(3, SoloParams(ctx)["HCACount"], "Components", "class", "counts %", ctx);
    return true;
}
bool FormatDCAStatistics(std::u16string& text, CVQStatus* ctx) {
    text = StatisticsTable(2, SoloParams(ctx)["DCACount"], "Components", "class", "counts %", ctx);
    return true;
}
