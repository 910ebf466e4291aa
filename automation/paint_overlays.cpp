// Paint: line overlays that the area painter draws over a data item, the
// picture export of an area and the activation of a named area.

#include <atomic>
#include <cmath>
#include <string>

#include "automation/automation_ctrl.h"
#include "automation/automation_values.h"
#include "automation/host_bridge.h"
#include "sdk/vq_draw_codes.h"
#include "sdk/vq_drawer.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_int_range.h"

namespace VQAUTOMATIONLib {

using namespace kestrola::com;

namespace {

// Shared by all control instances in the process, so the hook is registered once and not once per
// control.
std::atomic<bool> g_paintHookPending{true};

// The list both sides share: Paint writes the overlays of a data item here under its ID, and
// PaintBoxHook reads them back when that item is drawn.
CVQVar OverlaysOf(const CVQVar& parameters, int32_t id) {
    return parameters["Params"][AutomationModuleKey()]["Temp"]["PaintBox"][id];
}

// Draws the overlays of the item being painted with the item's pen.
int32_t PaintBoxHook(void*, intptr_t item, intptr_t drawer, CVQStatus* status) {
    auto* data = reinterpret_cast<CVQVar*>(item);
    auto* draw = reinterpret_cast<IVQDrawer*>(drawer);
    // Without an item, a drawer or the parameter tree nothing is drawn. The tree is reached
    // through the status, because no control instance comes with the hook.
    if (!data || !draw || !status || !status->m_pParamVars) return 0;
    const CVQVar overlays = OverlaysOf(*status->m_pParamVars, data->GetID());
    const int32_t count = overlays.GetSize();
    for (int32_t i = 0; i < count; ++i) {
        const CVQVar o = overlays[i];
        // Whole device units, held to their range (the script's numbers are
        // any doubles; NaN is 0).
        auto unit = [&o](const char* name) { return VQClampToInt32(std::trunc(o[name].Get(0.0))); };
        // SizeX and SizeY are used as the line's end point, not added to the start: PosX 10, PosY
        // 20, SizeX 30, SizeY 40 draws from (10, 20) to (30, 40). Fractions are cut toward zero,
        // so 12.9 becomes 12.
        POINT line[2] = {{unit("PosX"), unit("PosY")}, {unit("SizeX"), unit("SizeY")}};
        draw->DrawCurve(line, nullptr, 2, 1.0, VQDC_PIXELS);
    }
    return 0;
}

}  // namespace

// Makes the next Paint call in mode 0 register the hook again.
void ResetPaintHookForTests() {
    g_paintHookPending = true;
}

HRESULT CVQAutomationCtrl::Paint(int32_t Mode, int32_t SpectrumID, float Value, double PosX,
                                 double PosY, double SizeX, double SizeY, BSTR Text,
                                 int32_t* result) {
    *result = 0;
    if (!EnsureRoot()) return S_OK;
    IVQRoot* root = Root();
    CVQStatus* status = Status();
    const CVQVar C = CurrentData();
    const CVQVar overlays = OverlaysOf(Parameters(), SpectrumID);
    const std::string text = Narrow(Text);
    // An unknown mode leaves before the operation is announced, with the result still 0.
    if (Mode < 0 || Mode > 3) return S_OK;
    CVQOperation operation(*this, "VQAutomation", "Paint " + std::to_string(Mode), SpectrumID);
    if (operation.IsRefused()) {
        *result = -1;
        return S_OK;
    }
    if (Mode == 0) {
        // exchange returns the old value and clears the flag in one step, so of several threads
        // arriving together just one registers.
        if (g_paintHookPending.exchange(false)) {
            // Static because its address is handed to the root, so it must stay valid after this
            // call returns.
            static const int32_t owner = AutomationModuleKey();
            // No control instance goes with the hook: an instance may go
            // while the program keeps painting.
            root->RootCall(VQR_REGISTER_HOOK, status, 0, 0, const_cast<char*>("Paint"),
                           VQProcAsPointer(&PaintBoxHook), nullptr, const_cast<int32_t*>(&owner));
        }
        // The index one past the last entry appends: with two overlays stored, the new one becomes
        // index 2 and the earlier ones stay.
        const CVQVar o = overlays[overlays.GetSize()];
        o["Value"] = static_cast<double>(Value);
        o["PosX"] = PosX;
        o["PosY"] = PosY;
        o["SizeX"] = SizeX;
        o["SizeY"] = SizeY;
        o["Text"] = text.c_str();
        return S_OK;
    }
    if (Mode == 1) {
        overlays.Remove(1);
        return S_OK;
    }
    if (Mode == 2) {
        // The active area is the default. An existing data item replaces it with the area of its
        // "Type" and becomes the active data there, stored as its index in the area's list and not
        // as its ID.
        CVQVar area = C["Areas"][C["ActArea"].Get(-1)];
        int32_t key = area.GetID();
        const CVQVar data = C["Datas"][SpectrumID];
        if (data.Exists()) {
            area = C["Areas"][static_cast<int32_t>(data["Type"])];
            key = area.GetID();
            const CVQVar shown = area["Datas"];
            const int32_t count = shown.GetSize();
            for (int32_t i = 0; i < count; ++i)
                if (shown[i].GetID() == SpectrumID) area["ActData"] = i;
        }
        // Value carries two choices. Below 10 is copy mode; from 10 on, 10 is taken off first.
        // What remains sets style bit 0x10 when it is exactly 1 and clears it otherwise, so 1
        // copies with the bit set and 11 exports with it set but without the "Mode" parameter.
        double v = Value;
        const bool copyMode = v < 10.0;
        if (!copyMode) v -= 10.0;
        if (v == 1.0)
            area["Style"] |= 0x10;
        else
            area["Style"] &= ~0x10;
        // The parameters hold a pointer into this string, so it must outlive both CallModule
        // calls.
        std::u16string name = Wide(text);
        if (copyMode) {
            CVQParList params("Mode", CVQPar(16), "Name", CVQPar(static_cast<void*>(name.data())),
                              "AreaID", CVQPar(key));
            root->CallModule("VQApplicator", "GetMF", &params, status, 0);
        } else {
            CVQParList params("Name", CVQPar(static_cast<void*>(name.data())), "AreaID",
                              CVQPar(key));
            root->CallModule("VQApplicator", "GetMF", &params, status, 0);
        }
        return S_OK;
    }
    // Mode 3: the area named by Text becomes the active one.
    C["ActArea"] = C["Areas"][text.c_str()].GetID();
    // A nonzero current item in the status goes before the tree's "ActData". The ID of the item
    // found is the result.
    const int32_t d = status->m_nCurrData != 0 ? status->m_nCurrData : C["ActData"].Get(-1);
    *result = C["Datas"][d].GetID();
    return S_OK;
}

}  // namespace VQAUTOMATIONLib
