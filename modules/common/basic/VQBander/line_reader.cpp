// The intensity lines of a data, one at a time through the matrix access, so
// a paged map is never loaded whole.

#include <algorithm>

#include "modules/common/basic/VQBander/peaker.h"
#include "sdk/vq_codes.h"

CVQLineReader::CVQLineReader(const CVQVar& data, int32_t points, int32_t code)
    : m_Axis(data["Matrix"]["Axis"][0]), m_Values(m_Axis["Values"]), m_nPoints(points) {
    Open(data, code);
}

bool CVQLineReader::Open(const CVQVar& data, int32_t code) {
    m_pAccess.reset();
    m_nLines = m_nStored = 0;
    const int32_t points = m_nPoints;
    if (points <= 0 || code == 0) return false;
    void* block = nullptr;
    const int32_t count = m_Values.Call(VQ_FLOAT, &block, 0, code);
    if (!block || count <= 0) {
        if (block) m_Values.Release(block, code);
        return false;
    }
    m_nKind = m_Values.GetKind() & VQ_KIND_MASK;
    const CVQVar mask = m_Axis["Mask"], real = m_Axis["Real"], lookUp = m_Axis["LookUp"];
    int32_t linePoints = points;
    m_pAccess = std::make_unique<CVQMatrixAccess>(&m_Values, static_cast<float*>(block), code,
                                                  m_nKind, &linePoints, &mask, &real, &lookUp);
    // A line is one spectrum of the data's n points (a pixel line one colour
    // plane), whatever the access makes of a colour line's width.
    m_nStored = RowCount(data, count, points);
    m_nLines = m_nStored;
    // A look-up table names the logical lines; a real table keeps only the
    // lines it marks, so the data's spectra are the lines.
    m_pAccess->SetLineCount(&m_Values, 1, 0, &m_nLines);
    m_bWorkersSeeAll = true;
    if (!m_pAccess->m_LookUp.data && m_pAccess->m_Real.data) {
        m_nLines = RowCount(data, SpectrumCount(data) * points, points);
        // The workers count the stored lines only.
        m_bWorkersSeeAll = m_nLines == m_nStored;
    }
    return true;
}

CVQLineReader::~CVQLineReader() = default;

float* CVQLineReader::Line(int32_t r) {
    if (!m_pAccess || r < 0 || r >= m_nLines) return nullptr;
    int32_t total = m_nLines;
    return m_pAccess->GetLine(r, nullptr, nullptr, m_nPoints, &total, nullptr, nullptr);
}

CVQAxisLine::CVQAxisLine(const CVQVar& document)
    : m_Axis(document["Matrix"]["Axis"][1]), m_Values(m_Axis["Values"]) {
    void* block = nullptr;
    const int32_t values = m_Values.Call(VQ_FLOAT, &block, 0, VQT_GET_BLOCK);
    if (!block || values <= 0) {
        if (block) m_Values.Release(block, VQT_GET_BLOCK);
        return;
    }
    const int32_t kind = m_Values.GetKind() & VQ_KIND_MASK;
    const CVQVar mask = m_Axis["Mask"], real = m_Axis["Real"], lookUp = m_Axis["LookUp"];
    int32_t points = values;
    m_pAccess = std::make_unique<CVQMatrixAccess>(&m_Values, static_cast<float*>(block),
                                                  VQT_GET_BLOCK, kind, &points, &mask, &real,
                                                  &lookUp);
    int32_t total = 1;
    m_pAccess->SetLineCount(&m_Values, 1, 0, &total);
    data = m_pAccess->GetLine(0, nullptr, nullptr, values, &total, nullptr, nullptr);
    if (data) count = values;
}

CVQAxisLine::~CVQAxisLine() = default;
