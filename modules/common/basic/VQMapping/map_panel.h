#pragma once
// Declaring the mapping module's panes, panels and menus on the kit's panel
// writer, and the row keys of its panels.

#include <cstdint>

#include "modules/common/basic/VQMapping/mapper.h"
#include "sdk/vq_module.h"
#include "sdk/vq_panel.h"

// The mapping module's patterns on the kit's panel writer: commands bound
// to methods of the one CVQMapper object, store-only checks and radios, the
// edit-and-spinner row and the section header in the current skin's form.
class CVQMapPanel : public CVQPanelWriter {
public:
    using Method = int32_t (CVQMapper::*)(int32_t, int32_t, CVQStatus*);

    CVQMapPanel(CVQMapper& mapper, IVQWidger* widger, CVQStatus* ctx);

    CVQVar Cur() const { return CurrentRoot(Ctx()); }
    CVQVar Params() const { return m_Mapper.Params(Ctx()); }
    CVQVar Locals() const { return m_Mapper.Locals(Ctx()); }
    CVQVar Widgets() const { return Cur()["Widgets"][m_Mapper.m_nKey]; }
    // The current skin's mode word (0 without a skin).
    int32_t SkinMode() const { return m_nSkinMode; }
    bool SkinA() const { return (m_nSkinMode & VQ_SKIN_LEFT_EXPANDERS) != 0; }
    bool SkinB() const { return (m_nSkinMode & VQ_SKIN_NO_HEADER_PICTURE) != 0; }
    int32_t GuiState() const;

    // Binds method(p1, p2) of the module object under commandText's key.
    void Bind(Method method, int32_t p1, int32_t p2, const char* commandText);

    // Widgets that only store into their node.
    void Check(const char* caption, const CVQVar& node, int32_t mask, uint32_t flags = 0,
               const char* tip = nullptr);
    void Radio(const char* caption, const CVQVar& node, int32_t mask, int32_t value,
               uint32_t flags = 0);
    // An integer edit with its spinner in a row of their own.
    void IntSpinner(const CVQVar& node, int32_t rowKey, uint32_t editFlags, uint32_t spinFlags,
                    double width);

    // The kit's section header in the current skin's form.
    void Section(const char* caption, const char* node, int32_t defaults, int32_t columns,
                 bool full, int32_t headerRowKey = 0) {
        CVQPanelWriter::Section(caption, node, defaults, columns, full, m_nSkinMode, headerRowKey);
    }
    // As Section, with widgets of the caller's declared in the header row
    // before the expander (the "CLS" switch).
    template <typename HeaderWidgets>
    void SectionWithHeaderRow(const char* caption, int32_t defaults, int32_t columns,
                              int32_t headerRowKey, int32_t innerRowKey,
                              HeaderWidgets headerWidgets) {
        CVQPanelWriter::SectionWithHeaderRow(caption, defaults, columns, m_nSkinMode, headerRowKey,
                                             innerRowKey, headerWidgets);
    }

private:
    CVQMapper& m_Mapper;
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
