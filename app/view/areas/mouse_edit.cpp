// Editing spectra with the mouse: adding or multiplying a constant chosen by
// a vertical drag, redrawing a stretch with the pen, clipping spikes. Each
// edit is announced to the audit observer, backed up once at the press (one
// undo step) and, for the constants, noted in the data's history. The audit
// of the release carries the edit's result: an edit that failed on the way
// is reported stopped, never "OK".
#include <algorithm>
#include <cmath>
#include <optional>

#include "app/core/root.h"
#include "app/data/tree_values.h"
#include "app/view/areas/edit_tools.h"
#include "app/view/areas/mouser.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_par.h"

namespace {

constexpr int32_t kSpikeHalfWidth = 7;  // pixels around the pointer
constexpr int32_t kSpikeBefore = 3;     // neighbours averaged: i - 3 ... i + 2
constexpr int32_t kSpikeAfter = 2;

// One announced user operation: "Start" now, then "OK", or "Stop" when the
// context was stopped or the operation failed.
class Audit {
public:
    Audit(CVQRoot& root, CVQStatus* ctx, int32_t data, const char* title, const char* name)
        : m_Root(root), m_pCtx(ctx), m_nData(data), m_pTitle(title), m_pName(name) {
        Send("Start");
    }
    ~Audit() {
        if (Refused()) return;
        Send(m_pCtx->IsStopped() || FAILED(m_hResult) ? "Stop" : "OK");
    }
    Audit(const Audit&) = delete;
    Audit& operator=(const Audit&) = delete;
    bool Refused() const { return m_nAnswer == -1; }
    void SetResult(HRESULT result) { m_hResult = result; }

private:
    void Send(const char* phase) {
        m_Root.RootCall(VQR_OPERATION_EVENT, m_pCtx, VQEV_AUDIT_WITH_REASON, m_nData, &m_nAnswer,
                        const_cast<char*>(m_pTitle), const_cast<char*>(m_pName),
                        const_cast<char*>(phase));
    }
    CVQRoot& m_Root;
    CVQStatus* m_pCtx;
    int32_t m_nData;
    const char* m_pTitle;
    const char* m_pName;
    int32_t m_nAnswer = 0;
    HRESULT m_hResult = S_OK;
};

// The data backed up before the change; the progress display ends with it.
void BackUp(CVQRoot& root, int32_t id, const char* name, CVQStatus* ctx) {
    const VQNamedValueList empty;
    root.DataOperation(VQD_BACKUP, id, ctx, nullptr, nullptr, 0, name,
                       const_cast<VQNamedValueList*>(&empty), nullptr);
    root.RootCall(VQR_PANE_TIMER, ctx, -1, 0, nullptr, nullptr, nullptr, nullptr);
    root.RootCall(VQR_PROGRESS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

// The values of a data line by line, as the treatment module reads them: the
// block is paged, lines missing from the "Mask" or "Real" tables are left
// alone, and the "LookUp" table orders the lines.
class ValueLines {
public:
    ValueLines(const CVQVar& data, int32_t code, int32_t points)
        : m_Axis(data["Matrix"]["Axis"][0]),
          m_Values(m_Axis["Values"]),
          m_Mask(m_Axis["Mask"]),
          m_Real(m_Axis["Real"]),
          m_LookUp(m_Axis["LookUp"]),
          m_nPoints(points) {
        if (points <= 0) return;
        void* block = nullptr;
        int32_t kind = VQ_FLOAT;
        const int32_t count = m_Values.Call(VQ_FLOAT, &block, 0, code, &kind);
        if (!block) return;
        if ((kind & VQ_KIND_MASK) != VQ_FLOAT || count < points) {
            m_Values.Release(block, code);
            return;
        }
        m_nTotal = FilledLines(data, count, points);
        int32_t linePoints = points;
        // The access releases the block when it ends.
        m_Access.emplace(&m_Values, static_cast<float*>(block), code, VQ_FLOAT, &linePoints,
                         &m_Mask, &m_Real, &m_LookUp);
    }
    bool ok() const { return m_Access.has_value(); }
    // The number of lines; the "LookUp" table may change it once the first
    // line was asked for.
    int32_t lines() const { return m_nTotal; }
    // Logical line n, or null when it is absent or cannot be read.
    float* line(int32_t n) {
        if (!m_Access) return nullptr;
        int32_t flags = 0;
        float* values =
            m_Access->GetLine(n, nullptr, nullptr, m_nPoints, &m_nTotal, nullptr, &flags);
        return values && !(flags & 1) ? values : nullptr;
    }

private:
    CVQVar m_Axis, m_Values, m_Mask, m_Real, m_LookUp;
    int32_t m_nPoints = 0;
    int32_t m_nTotal = 0;
    std::optional<CVQMatrixAccess> m_Access;
};

}  // namespace

int32_t CVQEditTools::AddConstantTool(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx) {
    return EditByConstant(data, drawer, ctx, 0);
}
int32_t CVQEditTools::MultiplyConstantTool(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx) {
    return EditByConstant(data, drawer, ctx, 1);
}
int32_t CVQEditTools::PenTool(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx) {
    return EditByPen(data, drawer, ctx, 0);
}
int32_t CVQEditTools::SpikeTool(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx) {
    return EditByPen(data, drawer, ctx, 1);
}

int32_t CVQEditTools::EditByConstant(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx, int32_t mode) {
    drawer->DrawShape(VQDS_ANY, mode ? 12 : 11, 0, 0, 0, 0);
    const uint32_t msg = drawer->m_nMouseMsg;
    if (msg == WM_SETCURSOR || !data || !ctx) return 0;
    const char* name = mode ? "Edit:Mul" : "Edit:Add";
    CVQVar d = *data;
    int32_t id = d.GetID();
    VQEditState& e = m_Edit;
    if (msg == WM_LBUTTONDOWN) {
        e.failed = false;
        e.active = false;
        Audit audit(m_Root, ctx, id, "Treatment", name);
        if (audit.Refused()) return E_FAIL;
        BackUp(m_Root, id, name, ctx);
        e.start = drawer->m_fMouseY;
        BlockAccess axis(d["Matrix"]["Axis"][1]["Values"], VQT_GET_BLOCK);
        const int32_t n = axis.isFloats() ? axis.count() : 0;
        ValueLines lines(d, VQT_GET_BLOCK_PAGED, n);
        const float* first = lines.ok() ? lines.line(0) : nullptr;
        if (!first) {
            audit.SetResult(E_FAIL);
            e.failed = true;
            return E_FAIL;
        }
        e.points = n;
        e.line.assign(first, first + n);
        e.active = true;
        return 0;
    }
    if (!e.active) return E_FAIL;
    const double c =
        mode ? (e.start == 0 ? 1.0 : drawer->m_fMouseY / e.start) : drawer->m_fMouseY - e.start;
    HRESULT result = S_OK;
    {
        const int32_t n = BlockSize(d["Matrix"]["Axis"][1]["Values"]);
        ValueLines lines(d, VQT_EDIT_BLOCK_PAGED, e.points);
        float* first = n == e.points && lines.ok() ? lines.line(0) : nullptr;
        if (!first || e.line.size() != static_cast<size_t>(e.points))
            result = E_FAIL;
        else
            for (int32_t i = 0; i < e.points; ++i)
                first[i] = static_cast<float>(mode ? e.line[i] * c : e.line[i] + c);
    }
    if (FAILED(result)) e.failed = true;
    if (msg == WM_LBUTTONUP) {
        e.active = false;
        Audit audit(m_Root, ctx, id, "MouseTreatment", name);
        if (e.failed) {
            audit.SetResult(E_FAIL);
        } else {
            const VQNamedValue constant{"Const", VQ_DOUBLE, {.d = c}};
            const VQNamedValueList list{1, &constant};
            m_Root.DataOperation(VQD_HISTORY_PARAMS, id, ctx, nullptr, nullptr, 0, nullptr,
                                 const_cast<VQNamedValueList*>(&list), nullptr);
        }
    }
    return result;
}

int32_t CVQEditTools::EditByPen(CVQVar* data, CVQDrawer* drawer, CVQStatus* ctx, int32_t mode) {
    drawer->DrawShape(VQDS_ANY, mode ? 8 : 7, 0, 0, 0, 0);
    const uint32_t msg = drawer->m_nMouseMsg;
    if (msg == WM_SETCURSOR || !data || !ctx) return 0;
    const char* name = mode ? "Edit:Spike" : "Edit:Shape";
    CVQVar d = *data;
    int32_t lengths[16] = {};
    int32_t planes = 0;
    const int32_t u = m_Root.GetMatrixSize(&d, nullptr, lengths, nullptr, nullptr, &planes);
    const int32_t id = d.GetID();
    VQEditState& e = m_Edit;
    if (msg == WM_LBUTTONDOWN) {
        e.failed = false;
        e.active = false;
        if (u >= 2) {
            // Maps go to the treatment module, which removes the spike later.
            int32_t depth = drawer->m_Area["Depth"];
            if (depth < 0) depth = 0;
            if (depth > planes - 1) depth = std::max(planes - 1, 0);
            CVQParList params("DataID", CVQPar(id), "x", CVQPar(drawer->m_fMouseX), "y",
                              CVQPar(drawer->m_fMouseY), "Depth", CVQPar(depth));
            return m_Root.CallModule("VQAnalyser", "Spike", &params, ctx, 0);
        }
        {
            Audit audit(m_Root, ctx, id, "Treatment", name);
            if (audit.Refused()) return E_FAIL;
            BackUp(m_Root, id, name, ctx);
        }
        e.previousX = drawer->m_fMouseX;
        e.previousY = drawer->m_fMouseY;
        e.active = true;
        return 0;
    }
    if (u >= 2 || !e.active) return 0;
    HRESULT result = S_OK;
    {
        BlockAccess axis(d["Matrix"]["Axis"][1]["Values"], VQT_GET_BLOCK);
        const int32_t n = axis.isFloats() ? axis.count() : 0;
        ValueLines lines(d, VQT_EDIT_BLOCK_PAGED, n);
        if (n == 0 || !lines.ok()) {
            result = E_FAIL;
        } else {
            const float* xs = axis.floats();
            const int32_t x = drawer->m_ptMouse.x, y = drawer->m_ptMouse.y;
            for (int32_t l = 0; l < lines.lines(); ++l) {
                float* line = lines.line(l);
                if (!line) continue;
                if (mode == 1) {
                    const double ya = drawer->PixelToValue(y - kSpikeHalfWidth, 1);
                    const double yb = drawer->PixelToValue(y + kSpikeHalfWidth, 1);
                    const double t = std::max(ya, yb);
                    const int32_t ia =
                        m_Root.FindNearest(xs, n, drawer->PixelToValue(x - kSpikeHalfWidth, 0));
                    const int32_t ib =
                        m_Root.FindNearest(xs, n, drawer->PixelToValue(x + kSpikeHalfWidth, 0));
                    for (int32_t i = std::min(ia, ib); i <= std::max(ia, ib); ++i) {
                        if (!(line[i] >= t)) continue;  // a point without a value stays
                        double sum = 0;
                        int32_t count = 0;
                        for (int32_t j = i - kSpikeBefore; j <= i + kSpikeAfter; ++j)
                            if (j >= 0 && j < n && line[j] <= t) sum += line[j], ++count;
                        line[i] = static_cast<float>(count ? sum / count : (ya + yb) / 2);
                    }
                } else if (drawer->m_fMouseX != e.previousX) {
                    const double mx = drawer->m_fMouseX, my = drawer->m_fMouseY;
                    const int32_t ia = m_Root.FindNearest(xs, n, mx);
                    const int32_t ib = m_Root.FindNearest(xs, n, e.previousX);
                    for (int32_t i = std::min(ia, ib); i <= std::max(ia, ib); ++i)
                        line[i] = static_cast<float>(my + (xs[i] - mx) * (e.previousY - my) /
                                                              (e.previousX - mx));
                }
            }
        }
    }
    if (FAILED(result)) e.failed = true;
    e.previousX = drawer->m_fMouseX;
    e.previousY = drawer->m_fMouseY;
    if (msg == WM_LBUTTONUP) {
        e.active = false;
        Audit audit(m_Root, ctx, id, "MouseTreatment", name);
        if (e.failed) audit.SetResult(E_FAIL);
    }
    return result;
}
