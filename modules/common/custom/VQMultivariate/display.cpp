// Keeping the results in step with the program: showing and hiding them,
// the idle pass that follows the active spectral image, the stale-result
// warnings and the pop-up of the score scatter.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "modules/common/custom/VQMultivariate/multivariate.h"
#include "modules/common/custom/VQMultivariate/pls.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace {

void DataOp(int32_t code, int32_t id, CVQStatus* ctx) {
    SoloRoot()->DataOperation(code, id, ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
}

int32_t ImageKey(const CVQVar& cur, int32_t id) {
    const int32_t key = cur["Datas"][id].GetID();
    if (key < 1 || static_cast<int32_t>(cur["Datas"][key]["Type"]) != static_cast<int32_t>(GetHash("SpIm")))
        return -1;
    return key;
}

void SwitchDependentDisplay(int32_t mode, const char* list, int32_t oldKey, int32_t newKey, CVQStatus* ctx) {
    const CVQVar depends = Cur(ctx)["Depends"];
    if (oldKey > 0)
        for (int32_t j = 0; j < depends[oldKey][list].GetSize(); ++j)
            DataOp(VQD_HIDE, depends[oldKey][list][j], ctx);
    if (newKey > 0)
        for (int32_t j = 0; j < depends[newKey][list].GetSize(); ++j) DataOp(mode, depends[newKey][list][j], ctx);
}

// 1 when nothing changed; 0 when a colour was taken over from the area.
bool SyncAnalysisColours(int32_t index, CVQStatus* ctx) {
    const CVQAnalysisNames& a = Analysis(index);
    const CVQVar cur = Cur(ctx);
    const CVQVar colours = SoloLocals(ctx)[a.colours];
    if (!colours.Exists() || static_cast<int32_t>(SoloParams(ctx)[a.check]) == 2) return true;
    const CVQVar area = cur["Areas"][a.name]["Datas"];
    const int32_t areaCount = area.GetSize();
    const int32_t n = std::min(areaCount, colours.GetSize());
    const int32_t key = cur["Datas"][ActiveImage(ctx)].GetID();
    bool same = true;
    for (int32_t j = 0; j < n; ++j) {
        const int32_t colour = area[j]["Color"];
        if (colour != static_cast<int32_t>(colours[j])) {
            same = false;
            colours[j] = colour;
            const int32_t model = cur["Depends"][key][a.models][j];
            if (model > 0) cur["Datas"][model]["Color"] = colour;
        }
    }
    if (!same) return false;
    for (int32_t j = 0; j < areaCount; ++j) {
        const int32_t m = cur["Depends"][key][a.models][j], s = cur["Depends"][key][a.scores][j];
        // A list entry that is not there reads 0, which as a list position
        // would name the first document.
        if (m <= 0 || s <= 0) continue;
        const std::u16string title = WideText(cur["Datas"][m]["Title"]);
        if (title.empty()) continue;
        std::u16string other = WideText(cur["Datas"][s]["Title"]);
        auto fold = [](std::u16string t) {
            for (char16_t& c : t)
                if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
            return t;
        };
        if (fold(title) != fold(other)) cur["Datas"][s]["Title"] = title.c_str();
    }
    return true;
}

void DropIncompleteResults(CVQManager& m, CVQStatus* ctx) {
    const CVQVar cur = Cur(ctx);
    const int32_t key = cur["Datas"][ActiveImage(ctx)].GetID();
    for (int32_t i = 0; i < 4; ++i) {
        const CVQAnalysisNames& a = Analysis(i);
        if (static_cast<int32_t>(SoloParams(ctx)[a.check]) != 1) continue;
        if (cur["Depends"][key][a.scores].GetSize() < cur["Depends"][key][a.models].GetSize())
            DeleteAnalysisResults(m, i, ctx);
    }
}

HRESULT SyncScoreAxes(CVQStatus* ctx) {
    const CVQVar cur = Cur(ctx);
    const int32_t key = cur["Datas"][ActiveImage(ctx)].GetID();
    CVQVar image = cur["Datas"][key];
    const int32_t b = SoloRoot()->GetMatrixSize(&image, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (b <= 1) return E_FAIL;
    for (int32_t i = 0; i < 5; ++i) {
        const CVQAnalysisNames& a = Analysis(i);
        const int32_t count = ResultCount(SoloParams(ctx)[a.count]);
        for (int32_t c = 0; c < count; ++c) {
            const int32_t p = cur["Depends"][key][a.scores][c];
            if (p == 0) continue;
            CVQVar score = cur["Datas"][p];
            for (int32_t n = 2; n <= b; ++n) {
                double lo1 = 0, hi1 = 1, lo2 = 0, hi2 = 1;
                SoloRoot()->GetLimits(&image, n, &lo1, &hi1, nullptr, 0);
                SoloRoot()->GetLimits(&score, n - 1, &lo2, &hi2, nullptr, 0);
                if (std::fabs(lo1 - lo2) > 0.001 || std::fabs(hi1 - hi2) > 0.001)
                    score["Matrix"]["Axis"][n - 1].CopyFrom(image["Matrix"]["Axis"][n]);
            }
        }
    }
    return S_OK;
}

// The last-history value of the active data.
int32_t LastHistory(CVQStatus* ctx) { return GetHistoryMark(ctx); }

}  // namespace

int32_t ShowExtraDisplay(int32_t index, int32_t mode, CVQStatus* ctx) {
    if (index == VQ_SOLO_DCA) return 0;
    const CVQAnalysisNames& a = Analysis(index);
    const int32_t bits = SoloParams(ctx)[a.mode];
    if (!(bits & 0x10)) return 0;
    const CVQVar cur = Cur(ctx);
    const int32_t key = cur["Datas"][ActiveImage(ctx)].GetID();
    if (mode == 2) {
        const int32_t d = cur["Depends"][key]["SoloC"][0];
        if (d != 0) cur["Datas"][d].Remove(1);
        return 0;
    }
    const int32_t count = SoloParams(ctx)[a.count];
    if (index <= 1)
        UpdateScoreScatter(bits, key, count, index, ctx);
    else if (index == VQ_SOLO_HCA)
        BuildDendrogram(bits, key, count, 3, ctx);
    return 0;
}

int32_t ShowAnalysisResults(CVQManager& m, int32_t index, int32_t mode, CVQStatus* ctx) {
    ++m.m_nNesting;
    const CVQAnalysisNames& a = Analysis(index);
    const CVQVar cur = Cur(ctx);
    const int32_t key = cur["Datas"][ActiveImage(ctx)].GetID();
    const CVQVar scores = cur["Depends"][key][a.scores];
    for (int32_t j = 0; j < scores.GetSize(); ++j) DataOp(mode, scores[j], ctx);
    const CVQVar models = cur["Depends"][key][a.models];
    const CVQVar colours = SoloLocals(ctx)[a.colours];
    for (int32_t j = 0; j < models.GetSize(); ++j) {
        const int32_t q = models[j];
        if (mode == 2) {
            cur["Datas"][q]["Color"] = static_cast<int32_t>(colours[j]);
            DataOp(VQD_HIDE, q, ctx);
        } else if (mode == 1) {
            DataOp(VQD_SHOW, q, ctx);
            // A component whose document is gone has no entry: writing its
            // colour would add an entry with no data to the area.
            const CVQVar entry = cur["Areas"][a.name]["Datas"][j];
            if (!entry.Exists()) continue;
            const CVQVar areaColour = entry["Color"];
            if (static_cast<int32_t>(areaColour) != static_cast<int32_t>(colours[j]))
                areaColour = static_cast<int32_t>(colours[j]);
        }
    }
    ShowExtraDisplay(index, mode, ctx);
    --m.m_nNesting;
    return 0;
}

int32_t CVQManager::OnIdle(CVQStatus* ctx) {
    if (!ctx || !SoloRoot()) return 0;
    int32_t expected = 0;
    if (!m_nNesting.compare_exchange_strong(expected, 1)) return 0;
    struct Leave {
        std::atomic<int32_t>& n;
        ~Leave() { --n; }
    } leave{m_nNesting};
    if (ctx->m_nFlags & 1) return 0;
    const CVQVar cur = Cur(ctx);
    const int32_t id = ActiveImage(ctx);
    const int32_t key = cur["Datas"][id].GetID();
    CVQVar data = cur["Datas"][key];
    if (SoloRoot()->GetMatrixSize(&data, nullptr, nullptr, nullptr, nullptr, nullptr) > 0) {
        if (m_bBusy == 0) DropIncompleteResults(*this, ctx);
        if (cur["Datas"][ActiveImage(ctx)].Exists())
            for (int32_t i = 0; i < 4; ++i) {
                if (SyncAnalysisColours(i, ctx)) continue;
                const int32_t count = ResultCount(SoloParams(ctx)[Analysis(i).count]);
                if (i <= 1)
                    ImportScoreImages(key, count, i, ctx);
                else if (i == VQ_SOLO_DCA)
                    ImportDCAClassImages(*this, key, count, 0, ctx);
                else
                    ImportHCAClassImages(key, count, ctx);
            }
    }
    const int32_t newKey = ImageKey(cur, ActiveImage(ctx));
    const CVQVar remembered = SoloLocals(ctx)["SpImID"];
    int32_t oldKey = remembered.Get(-1);
    if (oldKey < 1 || static_cast<int32_t>(cur["Datas"][oldKey]["Type"]) != static_cast<int32_t>(GetHash("SpIm")))
        oldKey = -1;
    UpdatePLSRMSEP(ctx);
    if (newKey == oldKey) {
        SyncScoreAxes(ctx);
        CheckStaleResults(ctx);
        return 0;
    }
    remembered = newKey;
    if (newKey == -1 && oldKey == -1) return 0;
    const CVQVar params = SoloParams(ctx);
    for (int32_t i = 0; i < 5; ++i)
        params[Analysis(i).count] = static_cast<int32_t>(cur["Datas"][id][Analysis(i).name]["MD"][Analysis(i).count]);
    for (int32_t i = 0; i < 5; ++i) {
        const CVQAnalysisNames& a = Analysis(i);
        const int32_t mode = static_cast<int32_t>(params[a.check]) == 1 ? 1 : 2;
        const CVQVar models = cur["Depends"][newKey][a.models];
        const CVQVar colours = SoloLocals(ctx)[a.colours];
        const int32_t n = std::min(models.GetSize(), colours.GetSize());
        for (int32_t j = 0; j < n; ++j) cur["Datas"][static_cast<int32_t>(models[j])]["Color"] = static_cast<int32_t>(colours[j]);
        SwitchDependentDisplay(mode, a.models, oldKey, newKey, ctx);
        SwitchDependentDisplay(mode, a.scores, oldKey, newKey, ctx);
    }
    SwitchDependentDisplay(2, "SoloC", oldKey, newKey, ctx);
    return 0;
}

int32_t CheckStaleResults(CVQStatus* ctx) {
    if (ctx->m_nFlags & 1) return 0;
    const CVQVar cur = Cur(ctx);
    const int32_t id = ActiveImage(ctx);
    const int32_t key = cur["Datas"][id].GetID();
    const int32_t stamp = cur["Datas"][id]["Matrix"].GetStamp();
    const int32_t history = LastHistory(ctx);
    bool changed = false;
    for (int32_t i : {VQ_SOLO_PCA, VQ_SOLO_MCR, VQ_SOLO_HCA, VQ_SOLO_DCA}) {
        const CVQAnalysisNames& a = Analysis(i);
        const CVQVar list = cur["Depends"][key][a.models];
        if (!list.Exists()) continue;
        // A model without its two marks (or no model) says nothing stale. A
        // link below the first key names no model: as a path component it
        // would pick a document by its position.
        const int32_t modelID = list[0];
        if (modelID < VQ_FIRST_KEY) continue;
        const CVQVar model = cur["Datas"][modelID];
        if (!model[a.dirty].Exists() || !model[a.dirtyTime].Exists()) continue;
        if (stamp != static_cast<int32_t>(model[a.dirty]) && static_cast<int32_t>(model[a.dirtyTime]) != history)
            changed = true;
    }
    const CVQVar temp = SoloLocals(ctx)["Temp"];
    IVQRoot* root = SoloRoot();
    const char* warning = "MVA: Data changed - please recalculate";
    if (changed && !temp["IsMVAErrorMatrix"].Exists()) {
        root->ReportError(warning, 1, "", 0, 0, ctx, VQE_WARNING);
        temp["IsMVAErrorMatrix"] = 1;
    } else if (!changed && temp["IsMVAErrorMatrix"].Exists()) {
        root->ReportError(warning, 1, "", 0, 0, ctx, VQE_WARNING | VQE_REMOVE);
        temp["IsMVAErrorMatrix"].Remove(1);
    }
    const CVQVar p = cur["Datas"][key]["PLS.Prediction"];
    const bool stale = p.Exists() && p["PLSDirty"].Exists() && p["PLSDirtyTime"].Exists() &&
                       stamp != static_cast<int32_t>(p["PLSDirty"]) &&
                       static_cast<int32_t>(p["PLSDirtyTime"]) != history;
    const char* target = "MVA: Target changed - re-apply model";
    if (stale) {
        if (temp["IsPLSErrorMatrix"].Exists()) return 0;
        root->ReportError(target, 2, "", 0, 0, ctx, VQE_WARNING);
        temp["IsPLSErrorMatrix"] = 1;
        return 0;
    }
    if (temp["IsPLSErrorMatrix"].Exists()) {
        root->ReportError(target, 2, "", 0, 0, ctx, VQE_WARNING | VQE_REMOVE);
        temp["IsPLSErrorMatrix"].Remove(1);
    }
    return 0;
}

int32_t CVQManager::OnScorePopup(IVQWidger* widger, CVQStatus* ctx) {
    if (!widger || !ctx) return 0;
    const uint32_t s = static_cast<uint32_t>(
        SoloRoot()->RootCall(VQR_WIDGET_HELPER_STATE, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr));
    if (s > 1) return 0;
    const CVQVar cur = Cur(ctx);
    int32_t d = ctx->m_nCurrData;
    if (d == 0) d = cur["ActData"].Get(-1);
    if (static_cast<int32_t>(cur["Datas"][d]["Type"]) != static_cast<int32_t>(GetHash("Distr"))) return 0;
    const int32_t a = FindShownAnalysisPlot(ctx);
    if (a != 0 && a != 1) return 0;
    const CVQAnalysisNames& names = Analysis(a);
    const int32_t n = ResultCount(SoloParams(ctx)[names.count]);
    CVQPanelWriter panel(widger, ctx, SoloKey(), this);
    const char* binding = a == 0 ? "&CVQManager::Oper,GetParam_(VQI_SOLO_SHOW_SCATTER_PCA),GetParam_()"
                                 : "&CVQManager::Oper,GetParam_(VQI_SOLO_SHOW_SCATTER_MCR),GetParam_()";
    const int32_t command = a == 0 ? VQI_SOLO_SHOW_SCATTER_PCA : VQI_SOLO_SHOW_SCATTER_MCR;
    const CVQVar choice = SoloParams(ctx)[names.show][static_cast<int32_t>(s)];
    panel.Add(19, nullptr, nullptr, 4096, 1);
    panel.Open();
    for (int32_t c = 0; c < n; ++c) {
        char text[48];
        std::snprintf(text, sizeof text, "Scores of %i", c + 1);
        panel.Property(VQWP_NEXT_OPTION_WORDS, 4194304);
        panel.Add(40, text, &choice, 0, -1, c);
        panel.Bind(OperProc, command, 0, binding);
        panel.Open();
        panel.Property(VQWP_NEXT_LAYOUT, static_cast<int32_t>(static_cast<uint32_t>(SoloKey()) + (a == 0 ? 5662u : 5667u)));
        panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0x40000000 | 2, 100);
        panel.Open();
        panel.Add(10, nullptr, &choice, 0x200000, -1, c);
        panel.Bind(OperProc, command, 0, binding);
        panel.Add(32, nullptr, nullptr, 2);
        panel.Close();
        panel.Add(VQW_KIND_LABEL, text, nullptr, 0x10000);
        panel.Close();
    }
    panel.Close();
    return 0;
}
