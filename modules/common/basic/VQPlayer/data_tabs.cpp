// Up to eight custom data tabs in the main tab strip, the module's entries of
// a graph area's context menu, and the integral and length panels that follow
// those cursors over an area.

#include <algorithm>
#include <string>

#include "declare.h"
#include "platform/os/text.h"
#include "platform/os/wide_format.h"
#include "platform/ui/window.h"
#include "platform/ui/window_children.h"

namespace {

// One identity word per label variant of a tab.
constexpr int32_t kTabIds[4] = {760, 761, 762, 763};

// One surviving record is enough, so a list that also names deleted data still counts. An empty
// list gives false.
bool AnyDataLeft(const CVQVar& cur, const CVQVar& datas) {
    for (int32_t j = 0; j < datas.GetSize(); ++j)
        if (cur["Datas"][static_cast<int32_t>(datas[j]["ID"])].Exists()) return true;
    return false;
}

// A floating panel stays in front of its area: the area's window, or its
// ancestor beside the panel, goes just behind the panel (not moved, not
// resized, not activated), once: each pass finds it there.
void HoldInFront(int32_t panelWindow, const CVQVar& area) {
    namespace ui = kestrola::ui;
    const auto panel = static_cast<HWND>(panelWindow);
    if (!panel) return;
    const HWND parent = ui::GetParent(panel);
    // Stacking order holds between siblings, so the climb stops at the ancestor that shares the
    // panel's parent. If there is none, window ends as null and nothing is moved.
    auto window = static_cast<HWND>(static_cast<int32_t>(area["Temp"]["HWND"]));
    while (window && ui::GetParent(window) != parent) window = ui::GetParent(window);
    // GW_HWNDNEXT is the window directly below the panel. Testing it first avoids a restacking
    // call on each pass once the order is right.
    if (window && window != panel && ui::GetWindow(panel, GW_HWNDNEXT) != window)
        ui::SetWindowPos(window, panel, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// The command is bound in a lambda because the entry pattern runs it for the entry itself and
// hands it on to the mark row. WholeEntry also closes the group, so callers must not close it
// again.
void AreaMenuEntry(CVQDecl& d, const char* text, const char* command, int32_t code, int32_t rowId) {
    d.WholeEntry(VQW_KIND_MENU_ENTRY, text, nullptr, 0, 0, 0, rowId,
                 [&] { d.Oper(command, code, 0); });
}

}  // namespace

int32_t CVQManager::AddDataTabs(IVQWidger* widger, CVQStatus* ctx) {
    CVQDecl d(widger, ctx);
    const CVQVar cur = Cur(ctx);
    // Holds the name key of the floated tab, or 0 when there is none. It is compared with each
    // tab's own key below.
    const int32_t floated = Own(cur, "Widgets")[NameKey("MainTab") + 1][0];
    for (int32_t i = 0; i < 8; ++i) {
        const std::string name = kestrola::os::formatA("CustAr%i", i);
        const CVQVar A = cur["Areas"][name.c_str()];
        const CVQVar datas = A["Datas"];
        // An empty tab is not declared. Its type goes back to 0, which makes the tab take its own
        // type and defaults again once it has data.
        if (datas.GetSize() == 0) {
            A["Type"] = 0;
            continue;
        }
        // The list still has entries but none of their records exist, so the list is removed as
        // well and the tab is treated as empty.
        if (!AnyDataLeft(cur, datas)) {
            datas.Remove(1);
            A["Type"] = 0;
            continue;
        }
        // "ActData" is an index into the area's list, and the ID found there leads to the data's
        // record. A missing index selects the first item, a missing ID looks up -1.
        const CVQVar D = cur["Datas"][datas[A["ActData"].Get(0)]["ID"].Get(-1)];
        // Set or cleared on each call, because the active data of a tab can change between an
        // image and another type.
        if (static_cast<int32_t>(D["Type"]) == NameKey("Image"))
            A["Style"] |= 0x800000;
        else
            A["Style"] &= ~0x800000;

        const bool isFloated = floated != 0 && floated == NameKey(name.c_str());
        const std::u16string title = D["Title"].GetWString().c_str();
        // The first seven characters serve both as the short label and as the test for a title.
        // The dots are added whatever the length: "Background" becomes "Backgro..." and "Dark"
        // becomes "Dark...". A floated tab with a file shows its full title.
        const std::u16string T = title.substr(0, 7);
        const bool hasFile = D["File"].Exists();
        if (!T.empty() && isFloated) {
            d.Identity(kTabIds[0]);
            if (hasFile)
                d.AddWide(VQW_KIND_GRID, title.c_str(), nullptr, 0x80000003, 2, 0, name.c_str());
            else
                d.Add(VQW_KIND_GRID, "Data", nullptr, 3, 2, 0, name.c_str());
        } else if (!T.empty()) {
            d.Identity(kTabIds[1]);
            const std::u16string label = T + u"...";
            if (hasFile) {
                d.AddWide(VQW_KIND_GRID, label.c_str(), nullptr, 0x80000003, 2, 0, name.c_str());
            } else {
                // Data without a file goes through the narrow Add, so the label is converted
                // first.
                const std::string narrow = kestrola::os::utf16ToCp1252(label);
                d.Add(VQW_KIND_GRID, narrow.c_str(), nullptr, 3, 2, 0, name.c_str());
            }
        } else {
            const CVQString type = A["Type"].GetString();
            const std::string typeText = type.c_str();
            // Without a title the tab is labelled by its type, in full when floated and cut to
            // seven characters otherwise, so "Spectrum" reads "Spectru...".
            d.Identity(kTabIds[isFloated ? 2 : 3]);
            const std::string label = isFloated ? typeText : typeText.substr(0, 7) + "...";
            d.Add(VQW_KIND_GRID, label.c_str(), nullptr, 3, 2, 0, name.c_str());
        }
        d.Open();
        // Without a type (missing, or the 0 of an empty tab); a tab the main
        // program opened for a data type keeps that type.
        if (static_cast<int32_t>(A["Type"]) == 0) {
            // The type is assigned outright, while cursor, tools and style go in as defaults. As
            // the type is then no longer 0, later calls skip this block until the tab has been
            // emptied.
            A["Type"] = name.c_str();
            A["Style"].SetDefault(0);
            A["Cursor"].SetDefault(NameKey(name.c_str()));
            A["CursorTool"].SetDefault(NameKey("Line"));
            A["ActTool"].SetDefault(NameKey("Line"));
            cur["Cursors"][name.c_str()]["ActIndex"].SetDefault(4);
        }
        d.Add(VQW_KIND_AREA, nullptr, &A, 3, 0, 0, name.c_str());
        d.Open();
        d.Add(VQW_KIND_IMAGE, nullptr, nullptr, 5, 0, 0, "Cut", "Close data tab");
        // The argument is the tab number from 0 to 7, not an area ID.
        d.Oper("&CVQManager::Oper,GetParam_(VQI_PL_CLOSEA),GetParam_(i)", VQI_PL_CLOSEA, i);
        d.Close();
        d.Close();
    }
    return 0;
}

int32_t CVQManager::BuildAreaMenu(IVQWidger* widger, CVQStatus* ctx) {
    CVQDecl d(widger, ctx);
    const CVQVar cur = Cur(ctx);
    d.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 0x101000, 1);
    d.Open();
    AreaMenuEntry(d, "Show in new Tab", "&CVQManager::Oper,GetParam_(VQI_PL_OPENA),GetParam_()",
                  VQI_PL_OPENA, 780);
    // The menu works on the area under the mouse, which need not be the active one. A missing
    // "MouseArea" looks up -1.
    const CVQVar mouse = cur["Areas"][cur["MouseArea"].Get(-1)];
    if ((mouse["Style"].Get(0) & 0x100000) &&
        static_cast<int32_t>(mouse["Type"]) != NameKey("Spectrum")) {
        d.NextFlags(16384);
        AreaMenuEntry(d, "Show in spectra Tab",
                      "&CVQManager::Oper,GetParam_(VQI_PL_OPENS),GetParam_()", VQI_PL_OPENS, 781);
    }
    // The hooks run before the popup is closed, so that what they declare belongs to this menu.
    d.Hooks("AreaMenu");
    d.Close();
    return 0;
}

int32_t CVQManager::AddIntegralPanel(IVQWidger* widger, CVQStatus* ctx) {
    const CVQVar cur = Cur(ctx);
    const CVQVar integral = cur["Info"]["Integral"];
    // Only the low six bits carry the index, so 11 and 75 (64 + 11) both pass.
    if ((cur["Cursors"]["Integ"]["ActIndex"].Get(0) & 63) != 11) return 0;
    const CVQVar area = cur["Areas"][integral[9].Get(0)];
    // The panel needs a visible area that still uses this cursor and holds data. Otherwise nothing
    // is declared.
    if (!AreaWindowShown(area) || static_cast<int32_t>(area["Cursor"]) != NameKey("Integ") ||
        area["Datas"].GetSize() == 0)
        return 0;
    CVQDecl d(widger, ctx);
    const VQPoint at = area["IntPoint"].GetPoint();
    const int32_t panel = d.Add(VQW_KIND_POPUP, nullptr, nullptr, 0x800000, 2, 230);
    d.Property(VQWP_POSITION, at.x + 10, at.y);
    d.Open();
    const CVQVar maskNode = integral[0];
    // At least one kind must be chosen, because the first chosen row carries the link that opens
    // the list of kinds. With an empty mask there would be no row and no way to choose one.
    if (maskNode.Get(0) == 0) maskNode = 1;
    const int32_t mask = maskNode;
    bool first = true;
    for (int32_t k = 0; k < 12; ++k) {
        if (!(mask & (1 << k))) continue;
        if (first) {
            first = false;
            d.Add(VQW_KIND_LINK, kIntegralKinds[k]);
            d.NoCommand();
            d.Open();
            d.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 0x1000, 1);
            d.Open();
            for (int32_t j = 0; j < 12; ++j) {
                // Each box toggles its own bit of the shared mask node. The extra flag goes to
                // "Area" only while it is the sole kind chosen, the state an empty mask falls back
                // to.
                d.Add(VQW_KIND_CHECK, kIntegralKinds[j], &maskNode,
                      (j == 0 && mask == 1) ? 0x100 : 0, 1 << j);
                d.NoCommand();
            }
            d.Add(VQW_KIND_SEPARATOR, nullptr, nullptr, 1);
            d.Add(VQW_KIND_MENU_ENTRY, "Copy");
            d.Oper("&CVQManager::Oper,GetParam_(VQI_PL_INT),GetParam_(0)", VQI_PL_INT, 0);
            d.Add(VQW_KIND_MENU_ENTRY, "Copy with names");
            d.Oper("&CVQManager::Oper,GetParam_(VQI_PL_INT),GetParam_(1)", VQI_PL_INT, 1);
            d.Close();
            d.Close();
        } else {
            d.Add(VQW_KIND_LABEL, kIntegralKinds[k]);
        }
        if (k < 10) {
            d.NextOptions(2048);
            // Entries 9 and 10 hold the area and the cursor's value index, so the results skip
            // them: kinds 0 to 7 read entries 1 to 8, kinds 8 and 9 read entries 11 and 12.
            const CVQVar value = integral[k < 8 ? k + 1 : k + 3];
            d.Add(VQW_KIND_EDIT, nullptr, &value, 0x8000000);
            d.Size(12.75, 0);
        } else {
            // "From" and "To" are not results but the cursor's own limits, elements 0 and 1 of the
            // current value, so these fields edit the cursor itself.
            const CVQVar limit = cur["Cursors"]["Integ"]["Values"][11][integral[10].Get(0)][k - 10];
            d.Add(VQW_KIND_EDIT, nullptr, &limit, 0x8002000, 5);
        }
    }
    d.Close();
    HoldInFront(panel, area);
    return 0;
}

int32_t CVQManager::AddLengthPanel(IVQWidger* widger, CVQStatus* ctx) {
    const CVQVar cur = Cur(ctx);
    const CVQVar length = cur["Cursors"]["Length"];
    // Bits above the low six are ignored here too, and 13 is also the slot of "Values" read next.
    if ((length["ActIndex"].Get(0) & 63) != 13) return 0;
    const CVQVar values = length["Values"][13];
    const CVQVar area = cur["Areas"][values["AreaID"].Get(0)];
    if (!AreaWindowShown(area) || static_cast<int32_t>(area["ActTool"]) != NameKey("Length") ||
        area["Datas"].GetSize() == 0)
        return 0;
    const VQPoint p0 = values["ScrPoint"][0].GetPoint(), p1 = values["ScrPoint"][1].GetPoint();
    float mx = (p0.x + p1.x) / 2, my = (p0.y + p1.y) / 2;
    // Half the line, kept as a vector from the middle to the first point. For (100, 200) and (300,
    // 100) the middle is (200, 150) and the half is (-100, 50).
    const float hx = p0.x - mx, hy = p0.y - my;
    // The middle stays within 30 pixels around the area's window, so the
    // panel of a line that left the view is still found beside its area.
    RECT window{};
    if (kestrola::ui::GetWindowRect(static_cast<HWND>(static_cast<int32_t>(area["Temp"]["HWND"])),
                                    &window)) {
        mx = std::clamp(mx, static_cast<float>(window.left - 30),
                        static_cast<float>(window.right + 30));
        my = std::clamp(my, static_cast<float>(window.top - 30),
                        static_cast<float>(window.bottom + 30));
    }
    // The ends are rebuilt around the limited middle, so the line keeps its direction and length,
    // and the choice of corner below does not depend on the limit.
    const VQPoint a{mx + hx, my + hy}, b{mx - hx, my - hy};
    int32_t corner = 1;
    float x = mx + 10, y = my - 10;
    // With bit 0 of "Prof" set, a slanted line gets the panel on its right-hand side, seen from
    // the first point to the second, with y growing downwards. From (100, 200) to (300, 100) the
    // third case applies: corner 0, at (210, 160) if the middle was not limited. Level and upright
    // lines, and those running up and to the left, keep the default above and to the right.
    if (!(length["Prof"].Get(0) & 1)) {
        corner = 1;
    } else if (a.y < b.y && a.x < b.x) {
        corner = 2, x = mx - 10, y = my + 10;
    } else if (a.y > b.y && a.x < b.x) {
        corner = 0, x = mx + 10, y = my + 10;
    } else if (a.y < b.y && a.x > b.x) {
        corner = 4, x = mx - 10, y = my - 10;
    }
    CVQDecl d(widger, ctx);
    const int32_t panel =
        d.Add(VQW_KIND_POPUP, nullptr, nullptr, 0x800000 | static_cast<uint32_t>(corner), 2, 210);
    d.Property(VQWP_POSITION, x, y);
    d.Open();
    d.NextOptions(2048);
    const CVQVar measured = values["Length"];
    d.Add(VQW_KIND_EDIT, nullptr, &measured, 0x28000000);
    // Called between Open and Close so that the profile options land inside this popup.
    m_Beter.AddProfileOptions(widger, ctx);
    d.Close();
    HoldInFront(panel, area);
    return 0;
}
