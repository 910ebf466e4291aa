// The spectrum navigator: a reference spectrum with a cursor on the
// detector's window, which follows the spectrometer and moves it when the
// user drags it; its panel at the top-right corner of the spectrum window.

#include <algorithm>
#include <string>

#include "mover.h"
#include "platform/ui/window.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace {

CVQVar SpectrumField(const CVQStatus* ctx) { return CurrentRoot(ctx)["Areas"]["SpectrumField"]; }
// The two ends of the cursor sit at [0] and [1] of this node, in the display unit and in either
// order. Index 3 matches the "ActIndex" default that BuildPanel gives this cursor.
CVQVar SpectrumCursor(const CVQStatus* ctx) {
    return CurrentRoot(ctx)["Cursors"]["SpectrumField"]["Values"][3][kSpectralCursorKey];
}
// Adapts the panel's button callbacks to Oper. The cast is unchecked, so the object has to be the
// CVQSpectrum that BuildPanel hands to its panel writer.
int32_t OperProc(void* object, int32_t p1, int32_t p2, CVQStatus* ctx) {
    return static_cast<CVQSpectrum*>(object)->Oper(p1, p2, ctx);
}
// An empty result means there is no usable display unit; OnBackground then treats the detector's
// window as unknown.
std::string UnitName(const CVQStatus* ctx) {
    const CVQVar info = CurrentRoot(ctx)["Info"];
    return info["NameUnits"][static_cast<int32_t>(info["IndexUnit"])].GetString().c_str();
}

}  // namespace

int32_t CVQSpectrum::Oper(int32_t p1, int32_t p2, CVQStatus* ctx) {
    if (p1 == VQI_MOVER_ADD) {
        // BuildPanel stores this key. It is the key of "Spectrum" even while the windows are
        // swapped, so the reference is taken from the main spectrum area and not from the
        // navigator itself.
        const CVQVar area = CurrentRoot(ctx)["Areas"][m_SpectrumAreaKey.load()];
        const CVQVar field = SpectrumField(ctx);
        if (area["Datas"].GetSize() > 0) {
            const int32_t source = area["Datas"][static_cast<int32_t>(area["ActData"])]["ID"].Get(-1);
            // A copy that cannot be made (the active entry names no data)
            // keeps the reference spectrum and the active one.
            int32_t copy = 0;
            // The stop test comes first, so a stopped command makes no copy. The copy is made
            // before anything is removed, which lets a failure leave the old reference in place.
            if (!(ctx && ctx->IsStopped()) && Manager().DuplicateData(source, ctx, copy)) {
                const int32_t old = field["Datas"][0]["ID"].Get(-1);
                if (old != 0 && old != -1) DataNode(ctx, old).Remove(1);
                // Entries are keyed by data id but read back with [0] as the first one, so the
                // list is emptied to make the copy that first entry.
                field["Datas"].Remove(1);
                field["Datas"][copy]["ID"] = copy;
                // Bit 1 of p2 turns the copy into a move. The source goes only once its copy is
                // registered; the panel's button passes 0 and keeps it.
                if (p2 & 1) DataNode(ctx, source).Remove(1);
            }
        }
        // -7 clears bits 2 and 4, for example 7 becomes 1, so the field scales itself again
        // instead of holding fixed limits.
        field["Axis"]["Mode"] &= -7;
    } else if (p1 == VQI_MOVER_CHANGE) {
        // fetch_xor returns the value before the flip: 0 means the windows are swapped from now on
        // and sets 0x2000, 1 means they are swapped back and clears it.
        const int32_t before = m_SpectrumFieldMode.fetch_xor(1);
        CurrentRoot(ctx)["Areas"]["Spectrum"]["Temp"]["OrStyle"] = (before & 1) ? 0 : 0x2000;
        // For 3 s BuildPanel declares the panel even if the newly shown window is not visible yet,
        // using the size measured before the swap.
        m_nHoldUntil = Manager().NowMs() + 3000;
    }
    return 0;
}

// Settles cursor and spectrometer first, then the field's x range. A cursor that differs from the
// remembered one was moved by the user and wins over a changed window, so the spectrometer goes to
// it; otherwise a changed window is written into the cursor.
int32_t CVQSpectrum::OnBackground(CVQStatus* ctx) {
    IVQRoot* root = Manager().Root();
    const int32_t mode = Manager().Params(ctx)["SpectroMode"];
    if (!(mode & 1)) return 0;
    const CVQVar field = SpectrumField(ctx);
    const int32_t id = field["Datas"][0]["ID"].Get(-1);
    const std::string unit = UnitName(ctx);
    float window[2] = {0, 0};
    // A two-point axis at the present spectrometer position: the detector's
    // window. Without a display unit, or when it cannot be computed, the
    // window is unknown: the cursor neither follows nor moves the spectrometer.
    const bool known =
        !unit.empty() &&
        SUCCEEDED(root->ComputeSpectralAxis(window, 2, nullptr, unit.c_str(), nullptr, 0, nullptr));
    const CVQVar cursor = SpectrumCursor(ctx);
    double c0 = cursor[0].Get(0.0), c1 = cursor[1].Get(0.0);
    int32_t delay[2] = {0, 0};
    root->RootCall(VQR_DELAY_REFRESH, ctx, 0, 0, &delay[0], &delay[1], nullptr, nullptr);
    // Both words must report a delay; one alone does not count as busy.
    const bool busy = (delay[0] & 1) && (delay[1] & 1);
    bool rewrite = known;
    // Until a first window has been remembered there is nothing to compare with, so ends left in
    // the tree are overwritten rather than taken for a drag.
    if (known && !m_bFirstPass) {
        if (c0 != m_SpectrumCursorLo || c1 != m_SpectrumCursorHi) {
            // The middle is taken in the display unit and then converted: ends at 490 and 510 ask
            // for the position of 500, in nm.
            const double centre = root->ConvertUnits((c0 + c1) / 2, unit.c_str(), "nm", nullptr, nullptr, 1,
                                                     nullptr, 6, 0);
            root->MoveStage("Spectro", centre, ctx, 0x1000000, nullptr, 0, 0, 0);
            // The window was read before this move, so writing it would throw the cursor back to
            // the old position. The next pass sees the changed window and sets the cursor to the
            // ends actually reached.
            rewrite = false;
        } else if (window[0] == m_aLastWindow[0] && window[1] == m_aLastWindow[1]) {
            rewrite = false;
        }
    }
    if (rewrite && !busy) {
        cursor[0] = static_cast<double>(window[0]);
        cursor[1] = static_cast<double>(window[1]);
        // Read back from the tree so that the remembered ends are exactly what the next pass will
        // read; the comparison above is exact, and any rounding in between would pass for a user's
        // move.
        c0 = cursor[0].Get(0.0);
        c1 = cursor[1].Get(0.0);
    }
    if (known) RememberCursor(window, c0, c1);
    if (busy) return 0;
    const CVQVar data = DataNode(ctx, id);
    if (!data.Exists()) return 0;
    const int32_t stamp = data.GetStamp();
    // Limits are worked out again only after a change of cursor, reference stamp or mode.
    if (c0 == m_aLastEnds[0] && c1 == m_aLastEnds[1] && stamp == m_nLastStamp && mode == m_nLastMode) return 0;
    double xa = 0, xb = 0, span = 0;
    CVQVar path = data;
    // A reference without a spectral axis has no x range: the field keeps
    // its limits, and the range is asked again at the next pass.
    if (FAILED(root->GetLimits(&path, 1, &xa, &xb, &span, 8))) return 0;
    // Stored only after the range was obtained. Stored earlier, they would make the test above
    // skip the retry for a reference that gains its axis later.
    m_aLastEnds[0] = c0;
    m_aLastEnds[1] = c1;
    m_nLastStamp = stamp;
    m_nLastMode = mode;
    // Cursor ends and axis limits may both run downwards, so each pair is ordered before the
    // comparison.
    const double u0 = std::min(c0, c1), u1 = std::max(c0, c1);
    if (xa > xb) std::swap(xa, xb);
    if (xa <= u0 && u1 <= xb) {
        field["Axis"]["Mode"] &= -7;
    } else {
        // The limits cover both ranges: a reference over 400 to 600 with a cursor over 590 to 610
        // gives 400 to 610. Bits 2 and 4 then make the field keep them.
        field["Limits"][1][0] = std::min(xa, u0);
        field["Limits"][1][1] = std::max(xb, u1);
        field["Axis"]["Mode"] |= 6;
    }
    return 0;
}

// Sets the baseline against which the next pass recognises a move of the cursor or of the window.
// It is called only with a known window, so the zero placeholders are never remembered.
void CVQSpectrum::RememberCursor(const float window[2], double c0, double c1) {
    m_aLastWindow[0] = window[0];
    m_aLastWindow[1] = window[1];
    m_bFirstPass = false;
    m_SpectrumCursorLo = c0;
    m_SpectrumCursorHi = c1;
}

// Declares the panel from scratch at each build. Order is layout: each Open, and each Grid, which
// opens a group by itself, needs its own Close, and a misplaced one moves the following widgets
// into another group.
void CVQSpectrum::BuildPanel(IVQWidger* widger, CVQStatus* ctx) {
    CVQManager& manager = Manager();
    const CVQVar current = CurrentRoot(ctx);
    const int32_t mode = manager.Params(ctx)["SpectroMode"];
    const bool swapped = (m_SpectrumFieldMode.load() & 1) != 0;
    ParamRoot(ctx)["Locals"]["VQPlayer"]["Temp"]["SpectrumID"] =
        swapped ? static_cast<int32_t>(GetHash("SpectrumField")) : 0;
    if (!(mode & 1)) {
        // Switching the navigator off also undoes a swap. The "SpectrumID" above was written from
        // the old state, so it returns to 0 at the following build.
        m_SpectrumFieldMode = 0;
        return;
    }
    const CVQVar shown = current["Areas"][swapped ? "SpectrumField" : "Spectrum"];
    const auto hwnd = static_cast<HWND>(static_cast<int32_t>(shown["Temp"]["HWND"]));
    const bool hold = manager.NowMs() < m_nHoldUntil.load();
    m_SpectrumAreaKey = static_cast<int32_t>(GetHash("Spectrum"));
    if (!kestrola::ui::IsWindowVisible(hwnd) && !hold) return;
    // An area without data declares no panel, even during the hold.
    if (shown["Datas"].GetSize() == 0) return;
    current["Cursors"]["SpectrumField"]["Temp"]["Drag"] = (mode & 0x10) ? 3 : 1;
    // Not measured during the hold, when the window may still be hidden; the stored corner and
    // size serve instead.
    if (!hold && hwnd) {
        RECT r{};
        kestrola::ui::GetWindowRect(hwnd, &r);
        m_aWindow[0] = r.right;
        m_aWindow[1] = r.top;
        m_aWindow[2] = r.right - r.left;
        m_aWindow[3] = r.bottom - r.top;
    }
    // A quarter of the window each way: 640 x 480 gives a panel of 160 x 120.
    const int32_t w = m_aWindow[2] / 4, h = m_aWindow[3] / 4;
    CVQPanelWriter p(widger, ctx, manager.Key(), this);
    const bool floating = (mode & 8) != 0;
    constexpr uint32_t b30 = 1u << 30;
    if (floating) {
        const CVQVar window = current["Widgets"][manager.Key()]["SmSpectrumField"];
        p.Add(VQW_KIND_FLOATING, "Navigation", &window, 0x800003, 1);
        p.Bind(OperProc, VQI_MOVER_CLOSE, 0, "&CVQSpectrum::Oper,GetParam_(VQI_MOVER_CLOSE),GetParam_()");
        // The default size is given only while no window is stored, so a stored one is not
        // overridden.
        if (!window.Exists()) p.Size(-w, -h);
    } else {
        p.Property(VQWP_NEXT_OPTION_WORDS, 0, 128);
        p.Add(VQW_KIND_POPUP, nullptr, nullptr, 0x800002, 1, 256);
        p.Property(VQWP_POSITION, m_aWindow[0], m_aWindow[1]);
    }
    p.Open();
    const CVQVar field = current["Areas"]["SpectrumField"];
    if (field["Style"].Exists()) field["Style"] |= 0x1000;
    // "Type" marks an area already set up; once it exists, these defaults are not applied again.
    if (!field["Type"].Exists()) {
        field["Type"] = "SpectrumField";
        field["Style"].SetDefault(0xF000);
        field["Cursor"].SetDefault(static_cast<int32_t>(GetHash("SpectrumField")));
        current["Cursors"]["SpectrumField"]["ActIndex"].SetDefault(3);
        field["CursorTool"].SetDefault(static_cast<int32_t>(GetHash("SpectrumField")));
        field["ActTool"].SetDefault(static_cast<int32_t>(GetHash("SpectrumField")));
    }
    p.Add(VQW_KIND_AREA, "SpectrumField", &field, 3);
    if (swapped) p.Property(VQWP_SELECT_ELEMENT, static_cast<int32_t>(GetHash("Spectrum")), 0);
    if (!floating) p.Size(-w, -h);
    p.Open();
    p.Grid(125, b30 | (swapped ? 0x10000 : 0x5), 100);
    p.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0x40, 0, 0, "Add", "Update navigator spectrum");
    p.Bind(OperProc, VQI_MOVER_ADD, 0, "&CVQSpectrum::Oper,GetParam_(VQI_MOVER_ADD),GetParam_()");
    // The options menu: its two switches, the cursor's style, then what
    // other modules add to it.
    p.NextFlags(0x10000);
    p.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0, 0, 0, "Config", "Options");
    p.NoCommand();
    p.Open();
    p.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 0x101000, 1);
    p.Open();
    const CVQVar spectroMode = manager.Params(ctx)["SpectroMode"];
    // The bits are those of "SpectroMode" tested above: 8 selects the floating window, 16 the
    // other "Drag" value. Both places must change together.
    const struct {
        const char* caption;
        int32_t bit, tag;
    } switches[] = {{"Floating window", 8, 133}, {"Touchpad mode", 16, 134}};
    for (const auto& entry : switches) {
        p.NextFlags(1u << 22);
        p.NextFlags(0x800000);
        p.Add(VQW_KIND_CHECK_ENTRY, entry.caption, &spectroMode, 0, entry.bit);
        p.NoCommand();
        p.Open();
        p.Grid(entry.tag, b30 | 0x2, 100);
        // Bound to the same value and bit as the entry around it, so the box and its caption show
        // one state.
        p.Add(VQW_KIND_CHECK, nullptr, &spectroMode, 0x200000, entry.bit);
        p.NoCommand();
        p.Separator(2);
        p.Close();
        p.Label(entry.caption, 0x10000);
        p.Close();
    }
    p.Separator(1);
    p.Add(VQW_KIND_MENU_ENTRY, "Style");
    p.Open();
    p.Grid(136, b30 | 0x2, 100);
    p.Label(nullptr, 0x200000);
    p.Separator(2);
    p.Close();
    p.Label("Style", 0x10000);
    // The same "Values" entry that holds the cursor's ends, so colour and width apply to the
    // cursor OnBackground moves.
    const CVQVar style = current["Cursors"]["SpectrumField"]["Values"][3];
    const CVQVar colour = style["Color"];
    p.Grid(136, b30 | 0x1, 100);
    p.Add(VQW_KIND_COLOUR_LIST, nullptr, &colour, 0, 0xA1EFF);
    p.NoCommand();
    p.NextFlags(1024);
    const CVQVar width = style["Pen"]["Width"];
    p.Grid(136, b30 | 0x1, 100);
    p.Add(VQW_KIND_EDIT, nullptr, &width, 0x8100001, 4);
    p.NoCommand();
    p.Size(3.5, 0);
    p.Add(VQW_KIND_SPINNER, nullptr, &width, 0x100000);
    p.NoCommand();
    p.Close();
    p.Close();
    p.Close();
    // Called before the popup closes, so that what other modules add lands inside the menu; the
    // "SpectrumFieldBar" hooks below run inside the button grid for the same reason.
    p.Hooks("SpectrumFieldMenu");
    p.Close();
    p.Close();
    p.Hooks("SpectrumFieldBar");
    p.Close();
    p.NextFlags(0x10000);
    p.Add(VQW_KIND_IMAGE, nullptr, nullptr, 6, 0, 0, "Switch", "Swap spectrum windows");
    p.Bind(OperProc, VQI_MOVER_CHANGE, 0, "&CVQSpectrum::Oper,GetParam_(VQI_MOVER_CHANGE),GetParam_()");
    p.Close();
    p.Close();
}
