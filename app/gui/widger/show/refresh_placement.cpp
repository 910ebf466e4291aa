// The main window's placement, kept as a 60-byte block under
// "Widgets"/"main4"/"MainW": the 44-byte placement record and the window
// rectangle, every field a little-endian 32-bit word.
#include <array>
#include <atomic>
#include <cstdint>
#include <limits>

#include "app/gui/widger/show/show_state.h"
#include "app/gui/widger/widger.h"
#include "platform/ui/window.h"
#include "platform/ui/window_placement.h"
#include "sdk/vq_app_flags.h"

namespace ui = kestrola::ui;

namespace {

constexpr int32_t kRecordBytes = 60;
constexpr uint32_t kPlacementLength = 44;

std::atomic<bool> g_bPlacementBusy{false};

class BusyScope {
public:
    BusyScope() { g_bPlacementBusy.store(true); }
    ~BusyScope() { g_bPlacementBusy.store(false); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
};

using Record = std::array<uint8_t, kRecordBytes>;

void PutWord(Record& r, size_t at, int32_t value) {
    const auto u = static_cast<uint32_t>(value);
    for (size_t i = 0; i < 4; ++i) r[at + i] = static_cast<uint8_t>(u >> (8 * i));
}

int32_t Word(const uint8_t* r, size_t at) {
    uint32_t u = 0;
    for (size_t i = 0; i < 4; ++i) u |= static_cast<uint32_t>(r[at + i]) << (8 * i);
    return static_cast<int32_t>(u);
}

Record Encode(const ui::WINDOWPLACEMENT& p, const RECT& window) {
    Record r{};
    const int32_t words[15] = {static_cast<int32_t>(p.length),
                               static_cast<int32_t>(p.flags),
                               static_cast<int32_t>(p.showCmd),
                               p.ptMinPosition.x,
                               p.ptMinPosition.y,
                               p.ptMaxPosition.x,
                               p.ptMaxPosition.y,
                               p.rcNormalPosition.left,
                               p.rcNormalPosition.top,
                               p.rcNormalPosition.right,
                               p.rcNormalPosition.bottom,
                               window.left,
                               window.top,
                               window.right,
                               window.bottom};
    for (size_t i = 0; i < 15; ++i) PutWord(r, 4 * i, words[i]);
    return r;
}

void Decode(const uint8_t* r, ui::WINDOWPLACEMENT& p, RECT& window) {
    p.length = static_cast<uint32_t>(Word(r, 0));
    p.flags = static_cast<uint32_t>(Word(r, 4));
    p.showCmd = static_cast<uint32_t>(Word(r, 8));
    p.ptMinPosition = {Word(r, 12), Word(r, 16)};
    p.ptMaxPosition = {Word(r, 20), Word(r, 24)};
    p.rcNormalPosition = {Word(r, 28), Word(r, 32), Word(r, 36), Word(r, 40)};
    window = {Word(r, 44), Word(r, 48), Word(r, 52), Word(r, 56)};
}

// A rectangle a window can take: not turned inside out, and its width and
// height within 32 bits (a stored record may hold any words).
bool IsWindowRect(const RECT& r) {
    constexpr int64_t kMost = std::numeric_limits<int32_t>::max();
    return r.right >= r.left && r.bottom >= r.top &&
           static_cast<int64_t>(r.right) - r.left <= kMost &&
           static_cast<int64_t>(r.bottom) - r.top <= kMost;
}

CVQVar PlacementNode(CVQStatus* ctx) {
    return (*ctx->m_pCurrVars)["Widgets"]["main4"]["MainW"];
}

int32_t Save(HWND window, CVQStatus* ctx) {
    ui::WINDOWPLACEMENT placement;
    placement.length = kPlacementLength;
    RECT rect;
    if (!ui::GetWindowPlacement(window, &placement) || !ui::GetWindowRect(window, &rect))
        return E_FAIL;
    const Record record = Encode(placement, rect);
    const CVQVar node = PlacementNode(ctx);
    uint8_t* block = nullptr;
    node.Call(VQ_BYTES, &block, kRecordBytes, VQT_NEW_BLOCK);
    if (!block) return E_FAIL;
    std::copy(record.begin(), record.end(), block);
    node.Release(block, VQT_NEW_BLOCK);
    return 0;
}

int32_t Restore(HWND window, CVQStatus* ctx) {
    const CVQVar node = PlacementNode(ctx);
    uint8_t* block = nullptr;
    const int32_t count = node.Call(0, &block, 0, VQT_GET_BLOCK);
    if (!block) return E_FAIL;
    Record record{};
    const bool whole = count == kRecordBytes && (node.GetKind() & VQ_KIND_MASK) == VQ_BYTES;
    if (whole) std::copy(block, block + kRecordBytes, record.begin());
    node.Release(block, VQT_GET_BLOCK);
    if (!whole) return E_FAIL;
    ui::WINDOWPLACEMENT placement;
    RECT rect;
    Decode(record.data(), placement, rect);
    const bool sane = IsWindowRect(rect) && IsWindowRect(placement.rcNormalPosition);
    if (placement.length == kPlacementLength && sane) {
        ui::MoveWindow(window, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                       0);
        ui::SetWindowPlacement(window, &placement);
    }
    return 0;
}

}  // namespace

bool CVQWidgetRefresh::PlacementBusy() {
    return g_bPlacementBusy.load();
}

int32_t CVQWidgetRefresh::SaveMainPlacement(HWND window, bool save, CVQStatus* ctx) {
    if (!window || !ui::IsWindow(window) || (m_Widger.AppFlags() & VQAF_EMBEDDED)) return E_FAIL;
    if (!ctx) ctx = m_Widger.Context(0);
    BusyScope busy;
    return save ? Save(window, ctx) : Restore(window, ctx);
}
