/*
 * Opens the block of values once in the constructor and then hands out single lines through a
 * matrix access, which exists only if opening succeeded.
 */
#include "sdk/vq_value_lines.h"

#include "sdk/vq_max_row.h"

CVQValueLines::CVQValueLines(const CVQVar& data, int32_t points, int32_t code)
    : m_Data(data), m_Values(data["Matrix"]["Axis"][0]["Values"]), m_nPoints(points) {
    if (points <= 0) return;
    void* block = nullptr;
    int32_t kind = 0;
    const int32_t count = m_Values.Call(0, &block, 0, code, &kind);
    kind &= VQ_KIND_MASK;
    if (!block || count <= 0 || !VQLineAccessKind(kind)) {
        // No line access was built to hold the block, so it goes back here under the code that
        // took it.
        if (block) m_Values.Release(block, code);
        return;
    }
    const CVQVar axis = data["Matrix"]["Axis"][0];
    const CVQVar mask = axis["Mask"], real = axis["Real"], lookUp = axis["LookUp"];
    int32_t width = points;
    m_pAccess = std::make_unique<CVQMatrixAccess>(&m_Values, static_cast<float*>(block), code, kind, &width,
                                                  &mask, &real, &lookUp);
    m_nTotal = count;
    // The division counts whole lines only: 1000 elements at 300 points make 3.
    m_nLines = VQLinesUpToMaxRow(count / points, data["Temp"]["MaxRow"]);
    m_pAccess->SetLineCount(&m_Values, 1, 0, &m_nLines);
}

CVQValueLines::~CVQValueLines() = default;

float* CVQValueLines::Line(int32_t q) {
    if (!m_pAccess || q < 0 || q >= m_nLines || !m_Data.Exists()) return nullptr;
    // A copy is passed, so the call cannot alter m_nLines.
    int32_t bound = m_nLines;
    return m_pAccess->GetLine(q, nullptr, nullptr, m_nPoints, &bound, nullptr, nullptr);
}
