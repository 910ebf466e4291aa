/*
 * Opens the value block of a data item and hands out its lines as float pointers, limited to the
 * item's "MaxRow".
 */
#include "ktv_lines.h"

#include "sdk/vq_max_row.h"

CVQKtvLines::CVQKtvLines(const CVQVar& data, int32_t linePoints, int32_t code)
    : m_Data(data), m_Values(data["Matrix"]["Axis"][0]["Values"]), m_nPoints(linePoints) {
    if (linePoints <= 0) return;
    void* block = nullptr;
    const int32_t count = m_Values.Call(VQ_FLOAT, &block, 0, code);
    if (!block || count <= 0) {
        if (block) m_Values.Release(block, code);
        return;
    }
    const CVQVar axis = data["Matrix"]["Axis"][0];
    const CVQVar mask = axis["Mask"], real = axis["Real"], lookUp = axis["LookUp"];
    int32_t points = linePoints;
    m_pAccess = std::make_unique<CVQMatrixAccess>(&m_Values, static_cast<float*>(block), code,
                                                  m_Values.GetKind() & VQ_KIND_MASK, &points, &mask,
                                                  &real, &lookUp);
    m_nTotal = count;
    // Whole lines count: 1050 values at 100 per line make 10 lines, and the last 50 values are not
    // reached.
    m_nLines = count / linePoints;
    const int32_t maxRow = data["Temp"]["MaxRow"];
    m_nLines = VQLinesUpToMaxRow(m_nLines, maxRow);
    m_pAccess->SetLineCount(&m_Values, 1, 0, &m_nLines);
}

float* CVQKtvLines::Line(int32_t q) {
    // If the constructor returned early there is no access object, and every request gets null, as
    // does an index outside the lines.
    if (!m_pAccess || q < 0 || q >= m_nLines || !m_Data.Exists()) return nullptr;
    int32_t total = m_nLines;
    return m_pAccess->GetLine(q, nullptr, nullptr, m_nPoints, &total, nullptr, nullptr);
}
