// VQAuxDevice's panels through the real widget system under the offscreen
// platform, the module loaded alone; the pictures go to "pictures".

#include <fstream>

#include "modules/acquisition/testing/gui/acquisition_module_sheet.h"

namespace {

class AuxDeviceSheet : public kestrola::acquisition_testing::AcquisitionModuleSheet {
protected:
    // A script file that exists, and the separate frame on or off.
    void UseScript(int32_t frame) {
        const std::filesystem::path script = modulesOnly.path() / "aux.vbs";
        std::ofstream(script) << "' reads nothing\r\n";
        const CVQVar params = (*Context(0)->m_pParamVars)["Params"]["VQAuxDevice"];
        params["AuxDevicePath"] = script.string().c_str();
        params["AuxDeviceFrame"] = frame;
    }
    // Whether the widget lies in a pop-up that hangs on the panel's caption.
    bool InCaptionMenu(int32_t index) const {
        for (int32_t at = widger->Wid(index).m_nParent, walk = 0; at > 0 && walk < 64; ++walk) {
            if (widger->Wid(at).m_nKind == VQW_KIND_COMMAND_POPUP)
                return widger->Wid(widger->Wid(at).m_nParent).m_nKind == VQW_KIND_LINK;
            at = widger->Wid(at).m_nParent;
        }
        return false;
    }
    int32_t InMenu(int32_t kind) const {
        int32_t n = 0;
        for (int32_t i = 1; i < widger->Count(); ++i) n += widger->Wid(i).m_nKind == kind && InCaptionMenu(i);
        return n;
    }
};

// The extra panel's caption opens the path, "Browse", the value, "Read" and
// the frame choice.
TEST_F(AuxDeviceSheet, TheExtraPanelsCaptionHoldsThePathTheValueAndTheFrameChoice) {
    UseScript(0);
    Load("CONFIG", "VQAuxDevice", "ExtraGui", "Aux. device", static_cast<int32_t>(GetHash("VQAuxDevice")));
    Shoot("aux_device_extra.png", 320, 80, 300);
    EXPECT_EQ(Count(VQW_KIND_LINK), 1);
    EXPECT_EQ(InMenu(VQW_KIND_EDIT), 2) << "the path and the value";
    EXPECT_EQ(InMenu(VQW_KIND_BUTTON), 2) << "Browse and Read";
    EXPECT_EQ(InMenu(VQW_KIND_CHECK), 1);
    const int32_t caption = FindShown(VQW_KIND_LINK, u"Aux. device");
    ASSERT_GE(caption, 0);
    EXPECT_LT(FindShown(VQW_KIND_BUTTON, u"Browse"), 0) << "closed until the caption is pressed";
    Click(caption);
    EXPECT_GE(FindShown(VQW_KIND_BUTTON, u"Browse"), 0);
    EXPECT_GE(FindShown(VQW_KIND_BUTTON, u"Read"), 0);
    EXPECT_GE(FindShown(VQW_KIND_CHECK, u"Show Aux. device frame"), 0);
}

// With the separate frame on, the acquisition panel's frame shows the value,
// "Read" and the frame choice.
TEST_F(AuxDeviceSheet, TheSeparateFrameShowsTheValueReadAndTheFrameChoice) {
    UseScript(1);
    Unfold("VQAuxDevice", "Aux. device");
    Load("CONFIG", "VQAuxDevice", "RightAcq", "Acquisition", 0);
    Shoot("aux_device_frame.png", 320, 120, 300);
    EXPECT_EQ(Count(VQW_KIND_FRAME), 1);
    EXPECT_GE(FindShown(VQW_KIND_EDIT, nullptr), 0);
    EXPECT_GE(FindShown(VQW_KIND_BUTTON, u"Read"), 0);
    EXPECT_GE(FindShown(VQW_KIND_CHECK, u"Show Aux. device frame"), 0);
}

}  // namespace
