// VQAccessory's autofocus panel with a focus curve, through the real widget
// system under the offscreen platform.

#include <cmath>

#include "modules/acquisition/testing/gui/acquisition_module_sheet.h"
#include "sdk/vq_panel.h"

namespace {

class AutofocusSheet : public kestrola::acquisition_testing::AcquisitionModuleSheet {
protected:
    CVQVar Params() { return (*Context(0)->m_pParamVars)["Params"]["VQAccessory"]; }
    // A focus curve as the scan records it: 21 points, a peak at 3.2.
    void Curve() {
        const int32_t id = 7000;
        const CVQVar data = Data()["Datas"][id];
        data = 0;  // the document's node
        const CVQVar axes = data["Matrix"]["Axis"];
        float* values = nullptr;
        float* zs = nullptr;
        ASSERT_EQ(axes[0]["Values"].Call(VQ_FLOAT, &values, 21, VQT_NEW_BLOCK), 21);
        ASSERT_EQ(axes[1]["Values"].Call(VQ_FLOAT, &zs, 21, VQT_NEW_BLOCK), 21);
        for (int i = 0; i < 21; ++i) {
            zs[i] = static_cast<float>(i - 10);
            values[i] = static_cast<float>(10 + 60 * std::exp(-(zs[i] - 3.2) * (zs[i] - 3.2) / 8));
        }
        axes[0]["Values"].Release(values, VQT_NEW_BLOCK);
        axes[1]["Values"].Release(zs, VQT_NEW_BLOCK);
        data["Mode"] = 1;
        data["Type"] = "AfProfile";
        axes[1]["Type"] = "Z";
        Params()["DataID"] = id;
        Data()["Cursors"]["AfProfile"]["Values"][4]["Z"][0] = 3.2;
        // Shown in the panel's graph area, as the program's data service shows it.
        const CVQVar entry = Data()["Areas"]["AFProfile"]["Datas"][id];
        entry = 0;
        entry["ID"] = id;
        entry["Color"] = 0x0000C0;
        Data()["Areas"]["AFProfile"]["ActData"] = 0;
        Data()["ActDataType"]["AfProfile"] = id;
    }
};

TEST_F(AutofocusSheet, ThePanelWithAFocusCurve) {
    Data()["Info"]["Modules"] = 2;  // the reflection monitor is shown
    Params()["ReadDiode"] = 1;
    Params()["Reflect"] = 41.5;
    Unfold("VQAccessory", "AutoFocus");
    Unfold("VQAccessory", "Profile");
    Curve();
    Load("BASIC", "VQAccessory", "AcqTabOpt", "Autofocus", 0);
    Shoot("autofocus_panel.png", 420, 560);
    EXPECT_EQ(Count(VQW_KIND_FRAME), 2);
    EXPECT_EQ(Count(VQW_KIND_AREA), 1);
    EXPECT_EQ(Count(VQW_KIND_BUTTON), 1) << "AGC";
}

// The header follows the skin: the fold box on the left puts it beside the
// start button, without the header picture there is no cut picture, and the
// compact layout has a picture for a header and the start button in the rows.
TEST_F(AutofocusSheet, TheHeaderFollowsTheSkin) {
    struct Case {
        const char* name;
        int32_t skinMode;
        int32_t foldBoxes, cutPictures, grids;  // grids beyond the plain form's, -1 unchecked
    };
    const Case cases[] = {
        {"plain", 0, 2, 1, 0},
        {"left fold box", VQ_SKIN_LEFT_EXPANDERS, 2, 1, 1},
        {"left fold box, no picture", VQ_SKIN_LEFT_EXPANDERS | VQ_SKIN_NO_HEADER_PICTURE, 2, 0, 0},
        {"compact", 0x40000, 1, 0, -1},
    };
    int32_t plainGrids = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CVQVar custom = (*Context(0)->m_pConfigVars)["Setup"]["Custom"];
        custom["Skin"] = 1;
        custom["SkinMode"][1] = c.skinMode;
        Unfold("VQAccessory", "AutoFocus");
        if (c.skinMode == 0) Load("BASIC", "VQAccessory", "AcqTabOpt", "Autofocus", 0);
        Passes(2);
        // The profile frame keeps its own fold box.
        EXPECT_EQ(Count(VQW_KIND_COLLAPSE), c.foldBoxes);
        EXPECT_EQ(Count(VQW_KIND_FOLD_IMAGE), c.cutPictures);
        EXPECT_EQ(Count(VQW_KIND_IMAGE), 1) << "the start button";
        if (c.skinMode == 0) plainGrids = Count(VQW_KIND_GRID);
        if (c.grids >= 0) {
            EXPECT_EQ(Count(VQW_KIND_GRID), plainGrids + c.grids);
        }
        if (c.skinMode == 0x40000) Shoot("autofocus_compact.png", 420, 400);
    }
}

// The compact layout's header is a picture without a fold box: nothing can
// unfold it, so on a new configuration (whose "AutoFocus" word starts
// folded) its rows are shown all the same, the start button among them.
TEST_F(AutofocusSheet, TheCompactPanelIsShownOnANewConfiguration) {
    const CVQVar custom = (*Context(0)->m_pConfigVars)["Setup"]["Custom"];
    custom["Skin"] = 1;
    custom["SkinMode"][1] = 0x40000;
    Load("BASIC", "VQAccessory", "AcqTabOpt", "Autofocus", 0);
    Passes(4);
    EXPECT_EQ(static_cast<int32_t>(Data()["Widgets"]["VQAccessory"]["AutoFocus"]), 1024);
    const int32_t frame = FindShown(VQW_KIND_FRAME, nullptr);
    ASSERT_GE(frame, 0);
    EXPECT_EQ(widger->Wid(frame).m_nFlags & VQWF_COLLAPSED, 0u);
    // The start button and the offset's label lie within the frame.
    RECT outer{}, inner{};
    kestrola::ui::GetWindowRect(widger->Wid(frame).m_hWnd, &outer);
    for (const int32_t row : {FindShown(VQW_KIND_IMAGE, nullptr), FindShown(VQW_KIND_LABEL, u"Offset")}) {
        ASSERT_GE(row, 0);
        kestrola::ui::GetWindowRect(widger->Wid(row).m_hWnd, &inner);
        EXPECT_LE(inner.bottom, outer.bottom) << row;
        EXPECT_GE(inner.top, outer.top) << row;
    }
}

}  // namespace
