// The graph area of the program embedded in a host's window: one area,
// "CustAr0", which follows acquisitions and live video.

#include <atomic>

#include "automation/host_bridge.h"
#include "sdk/name_key.h"
#include "sdk/vq_tree.h"
#include "sdk/vq_widget_kinds.h"

namespace VQAUTOMATIONLib {

namespace {

// The requested type and its change flag in one word, so the GUI thread
// sees both together: bits 0..15 the type, bit 16 the change.
constexpr uint32_t kChanged = 0x10000;
std::atomic<uint32_t> g_AreaRequest{19};
std::atomic<int32_t> g_bEmbeddedShown{0};

}  // namespace

void ResetEmbeddedArea() {
    g_AreaRequest.store(19);
    g_bEmbeddedShown.store(0);
}

void RequestEmbeddedAreaType(int32_t type) {
    if (g_bEmbeddedShown.load() != 1) return;
    uint32_t current = g_AreaRequest.load();
    while ((current & 0xFFFF) != static_cast<uint32_t>(type) &&
           !g_AreaRequest.compare_exchange_weak(current,
                                               (static_cast<uint32_t>(type) & 0xFFFF) | kChanged)) {
    }
}

int32_t BuildEmbeddedArea(IVQWidger* widgets, CVQStatus* status) {
    g_bEmbeddedShown.store(1);
    if (!status || !status->m_pCurrVars) return 0;
    const CVQVar C = *status->m_pCurrVars;
    if (C["Areas"].GetSize() > 1) C["Areas"].Remove(1);
    const CVQVar a = C["Areas"]["CustAr0"];
    if (!a["Type"].Exists()) {
        a["Type"] = "CustAr0";
        a["Style"].SetDefault(0x10000);
        a["Cursor"].SetDefault(static_cast<int32_t>(GetHash("CustAr0")));
        C["Cursors"]["CustAr0"]["ActIndex"].SetDefault(4);
        a["CursorTool"].SetDefault(static_cast<int32_t>(GetHash("Line")));
        a["ActTool"].SetDefault(static_cast<int32_t>(GetHash("Line")));
    }
    if (widgets) {
        CVQVar node = a;
        widgets->AddWidget(VQW_KIND_AREA, "CustAr0", &node, 3, 0, 0, nullptr, nullptr);
    }
    const uint32_t request = g_AreaRequest.load();
    if (request & kChanged) {
        uint32_t expected = request;
        if (g_AreaRequest.compare_exchange_strong(expected, request & ~kChanged)) {
            a["Type"] = 0;
            a["Datas"].Remove(1);
            if ((request & 0xFFFF) == 20) a["Style"] |= 1;
        }
    }
    return 0;
}

}  // namespace VQAUTOMATIONLib
