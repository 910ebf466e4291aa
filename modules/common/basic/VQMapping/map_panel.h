#pragma once
// Declaring the mapping module's panes, panels and menus: one call per widget,
// commands bound to the one CVQMapper object under the key of their command
// text plus the module key, and the section header every panel opens with.

#include <cstdint>

#include "modules/common/basic/VQMapping/mapper.h"
#include "sdk/vq_widger.h"
#include "sdk/vq_widget_kinds.h"

class CVQMapPanel {
public:
    using Method = int32_t (CVQMapper::*)(int32_t, int32_t, CVQStatus*);

    CVQMapPanel(CVQMapper& mapper, IVQWidger* widger, CVQStatus* ctx);

    CVQStatus* Ctx() const { return m_pCtx; }
    CVQVar Cur() const { return *m_pCtx->m_pCurrVars; }
    CVQVar Params() const { return m_Mapper.Params(m_pCtx); }
    CVQVar Locals() const { return m_Mapper.Locals(m_pCtx); }
    CVQVar Widgets() const { return Cur()["Widgets"][m_Mapper.m_nKey]; }
    // The current skin's mode word (0 without a skin).
    int32_t SkinMode() const { return m_nSkinMode; }
    bool SkinA() const { return (m_nSkinMode & 0x8000) != 0; }
    bool SkinB() const { return (m_nSkinMode & 0x10000) != 0; }
    int32_t GuiState() const;

    int32_t Add(int32_t kind, const void* text = nullptr, const CVQVar* node = nullptr,
                uint32_t flags = 0, int32_t a = 0, int32_t b = 0, const char* image = nullptr,
                const void* tip = nullptr);
    void Open() { Add(VQW_KIND_OPEN_GROUP); }
    void Close() { Add(VQW_KIND_CLOSE_GROUP); }
    void RowKey(int32_t constant);
    void NextFlags(int32_t flags);
    void Property(int32_t code, double a = 0, double b = 0);
    // Binds method(p1, p2) of the module object under commandText's key.
    void Bind(Method method, int32_t p1, int32_t p2, const char* commandText);
    // Input only stores into the bound node.
    void NullCommand();

    // Widgets that only store into their node.
    void Check(const char* caption, const CVQVar& node, int32_t mask, uint32_t flags = 0,
               const char* tip = nullptr);
    void Radio(const char* caption, const CVQVar& node, int32_t mask, int32_t value,
               uint32_t flags = 0);
    void Label(const char* caption, uint32_t flags = 0) {
        Add(VQW_KIND_LABEL, caption, nullptr, flags);
    }
    // An integer edit with its spinner in a row of their own.
    void IntSpinner(const CVQVar& node, int32_t rowKey, uint32_t editFlags, uint32_t spinFlags,
                    double width);
    void Separator(uint32_t flags = 1, const char* caption = nullptr) {
        Add(VQW_KIND_SEPARATOR, caption, nullptr, flags);
    }

    // The section header: a frame bound to Widgets/VQMapping/<node> keeping the
    // collapsed state, its expander and (full form) its header picture, then
    // the content group that the caller closes with Close().
    void Section(const char* caption, const char* node, int32_t defaults, int32_t columns,
                 bool full, int32_t headerRowKey = 0);
    // As Section, with widgets of the caller's declared in the header row
    // before the expander (the "CLS" switch).
    void SectionWithHeaderRow(const char* caption, int32_t defaults, int32_t columns,
                              int32_t headerRowKey, int32_t innerRowKey,
                              const std::function<void()>& headerWidgets);

private:
    void FoldBox(const CVQVar& state, int32_t defaults);
    void HeaderTail(const CVQVar& state, int32_t defaults, bool full, int32_t innerRowKey,
                    bool withFoldBox = true);

    CVQMapper& m_Mapper;
    IVQWidger* m_pWidger;
    CVQStatus* m_pCtx;
    int32_t m_nSkinMode = 0;
};

// Row keys of the module's panels, added to the module key.
enum VQMapRowKey : int32_t {
    kMapRowWindow = 3926,
    kMapRowOrderMark = 4780,
    kMapRowClsHeader = 4149,
    kMapRowClsInner = 4152,
    kMapRowModelButtons = 4183,
    kMapRowNoModels = 4203,
    kMapRowOptions = 4272,
    kMapRowBaseline = 4290,
    kMapRowBaseDegree = 4299,
    kMapRowModelCount = 4321,
    kMapRowIteration = 4325,
    kMapRowDisplay = 4353,
    kMapRowExtraPlots = 4390,
    kMapRowScatter = 4400,
    kMapRowCharacter = 4458,
    kMapRowChannels = 4460,
    kMapRowHide = 4498,
    kMapRowRestore = 4519,
    kMapRowDisplayOptions = 4550,
    kMapRowLock = 4578,
    kMapRowOverlay = 4591,
    kMapRowInfo = 4617,
    kMapRowSpeed = 4630,
    kMapRowProfile = 4638,
    kMapRowProfileTitle = 4641,
    kMapRowProfileButtons = 4649,
    kMapRowPeakFit = 4668,
    kMapRowPeakGrid = 4672,
};
