// Read-out of the Quessen series: one acquisition, or a whole series, as one
// block of big-endian points (2 or 4 bytes), handed out one acquisition per
// result command.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "hardware/QVHardware/ccd/quessen_controller.h"
#include "hardware/QVHardware/mono/mw_based_controller.h"
#include "hardware/QVHardware/usb_ccd/controller_lists.h"
#include "hardware/support/com_error.h"
#include "hardware/support/error_prompt.h"
#include "platform/com/safe_array.h"
#include "platform/os/clock.h"
#include "platform/os/win_constants.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;

namespace {

// Puts the bytes together most significant first, so 0x12 0x34 becomes 0x1234 (4660) on any host.
// The result has 32 bits, so width must not exceed 4.
uint32_t bigEndian(const uint8_t* at, int32_t width) {
    uint32_t value = 0;
    for (int32_t i = 0; i < width; ++i) value = (value << 8) | at[i];
    return value;
}

}  // namespace

// Takes one of three paths: replay a stored dark, hand out an acquisition unpacked by an earlier
// call, or read and unpack a new block from the stream. The size must already be in m_readSize and
// m_bytesPerDataPoint, which the data-size reply in PostCommandEx fills.
HRESULT CQVCCDQuessenCtrlr::ReadAndFillResultsObject(IQVParameterList* in, IQVParameterList*) {
    const ComPtr<IQVResultsProvider> results = QVResultsProviderOf(in);
    if (!results) return S_OK;
    results->Clear();
    CQVSmartScanState& scan = m_smartScan;
    const int32_t count = scan.m_acquisitionCount;

    const auto handOut = [&](int32_t acquisition) {
        return HandOutAcquisition(acquisition, results.get());
    };

    if (scan.m_active && scan.m_doingDark && scan.m_darkResults) {
        ReplayDarkResults(results.get());
        return S_OK;
    }
    // With a count of 3, the call that read the block left 3 read and 1 returned, so the next two
    // calls hand out 2 and 3 without touching the stream. The last one stores its reference sum as
    // pending before the series ends, because the reference query that follows no longer finds an
    // active series.
    if (scan.m_active && scan.m_lastAcqRead > scan.m_lastAcqReturned && !scan.m_doingDark) {
        const int32_t a = ++scan.m_lastAcqReturned;
        const HRESULT hr = handOut(a);
        if (a == count) {
            scan.SetPendingReference(scan.m_referenceSums[a]);
            scan.SetReferencePending(true);
            scan.ClearActive();
        }
        return hr;
    }

    const int32_t taken = scan.m_doingDark ? 1 : (scan.m_active ? count : 1);
    const int32_t width = m_bytesPerDataPoint;
    // The product is formed in 64 bits: 4,000,000 bytes times 1000 acquisitions is beyond the
    // 32-bit range. The size check has to pass before the value is narrowed to int32_t below.
    const int64_t series = scan.m_active ? int64_t{m_readSize} * count : m_readSize;
    if (!ReadSizeFits(m_readSize, series, width)) {
        scan.ClearActive();
        return CheckReadSize(m_readSize, series, width,
                             "CQVCCDQuessenCtrlr::ReadAndFillResultsObject");
    }
    const auto bytes = static_cast<int32_t>(series);
    SetReadoutStartTime();
    Variant saved;
    m_Stream.GetTimeout(saved.put());
    // A block may take up to five minutes (300,000 ms). The caller's timeout is put back straight
    // after the read, whether it succeeded or failed.
    m_Stream.SetTimeout(Variant(int32_t(300 * 1000)));
    kestrola::com::SAFEARRAY* array = nullptr;
    // The array read checks the count: a short block is an error.
    HRESULT hr = bytes > 0 ? m_Stream.ReadBinaryArray(&array, bytes) : E_FAIL;
    m_Stream.SetTimeout(saved);
    SetReadoutEndTime();
    SetProcessingStartTime();
    FlushInputIfEnabled();
    // The points are copied out so that the SAFEARRAY can be destroyed at once and none of the
    // later error returns has to free it.
    std::vector<uint8_t> raw;
    if (SUCCEEDED(hr) && array) {
        raw.assign(static_cast<const uint8_t*>(array->pvData),
                   static_cast<const uint8_t*>(array->pvData) + bytes);
    }
    if (array) kestrola::com::SafeArrayDestroy(array);
    // The width is tested after the block has been read, so an unsupported width leaves none of
    // the block's bytes to be taken for the next reply.
    const bool knownWidth = width == 2 || width == 4;
    if (SUCCEEDED(hr) && !knownWidth) {
        QVErrorPrompt().Ask({u"Unsupported Data Type", u"Error", MB_OK});
        hr = E_FAIL;
    }
    // Ending the series here keeps the next call from handing out acquisitions that did not
    // arrive.
    if (FAILED(hr)) {
        scan.ClearActive();
        m_ErrHandler.Reset();
        m_ErrHandler.SetError(hr, knownWidth ? "The detector's data did not arrive complete"
                                             : "Unsupported Data Type");
        m_ErrHandler.AddFunctionName("CQVCCDQuessenCtrlr::ReadAndFillResultsObject");
        m_ErrHandler.PostErrorInfo();
        return hr;
    }
    if (scan.m_active && GetFirmwareVersion() >= 2.0) {
        m_Stream << "Z605" << 0 << qvsendCR;
        // Without its reply the numbers of the reply before would stand as
        // the series' reference sums.
        hr = m_Stream.Confirm();
        if (SUCCEEDED(hr)) hr = m_Stream.Read();
        if (FAILED(hr)) {
            scan.ClearActive();
            return Fail(hr, "The controller did not answer the series' reference sums",
                        "CQVCCDQuessenCtrlr::ReadAndFillResultsObject");
        }
        // Reply values count from 0 and acquisitions from 1: with three acquisitions, values 0 to
        // 2 become sums 1 to 3.
        for (int32_t k = 1; k <= count; ++k)
            scan.m_referenceSums[k] = kestrola::hw::TruncInt32(m_Stream.GetValue(k - 1));
    }
    if (HRESULT unpacked = UnpackRawBlock(&raw, taken); FAILED(unpacked)) {
        scan.ClearActive();
        return unpacked;
    }
    // These two counters steer the hand-out branch at the top of the next call. A dark changes
    // neither, since it is not one of the series' acquisitions.
    if (scan.m_active && !scan.m_doingDark) scan.m_lastAcqRead = count;
    hr = handOut(1);
    if (scan.m_active && !scan.m_doingDark) scan.m_lastAcqReturned = 1;
    SetProcessingEndTime();
    CorrectBadPixels();
    EndDarkAcquisition(results.get(), count > 1);
    return hr;
}

// Works on the reply that PostCommandEx has just read, so no other command may run on the stream
// in between. The three outs are written before the results object is looked for and are valid
// without one; the pointers must not be null. An over-range is reported as -1, the value of
// VARIANT_TRUE.
HRESULT CQVCCDQuessenCtrlr::ReadandFillResultsObject(IQVParameterList* in, double* reference,
                                                     int32_t* gain, int16_t* overRange) {
    *reference = m_Stream.GetValue(0);
    // The indicator is the integer its value truncates to.
    *overRange = kestrola::hw::TruncInt32(m_Stream.GetValue(1)) != 0 ? -1 : 0;
    *gain = kestrola::hw::TruncInt32(m_Stream.GetValue(2));
    const ComPtr<IQVResultsObject> results = QVDetectorResultAs<IQVResultsObject>(in);
    // Each pointer stays null when the step before it gave nothing, so the single test of data
    // covers a missing results object, an empty one and an unsupported interface.
    ComPtr<IQVDataObject> object;
    if (results) results->GetFirstDataObject(object.put());
    ComPtr<IQVDataProvider> data;
    if (object) object->QueryInterface(IQVDataProvider::iid, reinterpret_cast<void**>(data.put()));
    if (!data) return S_OK;
    data->Clear();
    data->AppendDataPoint(Variant(*reference));
    data->SetPropertyValue(qvDIPDataOverrange, Variant(int32_t(*overRange)));
    return S_OK;
}

// The block is rearranged in place, so it can be unpacked once only. Rows and pixels are put in
// order while the points are still raw bytes; afterwards the points are swapped and divided into
// the areas' 32-bit buffers.
HRESULT CQVCCDQuessenCtrlr::UnpackRawBlock(std::vector<uint8_t>* block, int32_t taken) {
    std::vector<uint8_t>& raw = *block;
    const int32_t width = m_bytesPerDataPoint;
    if (width != 2 && width != 4) return E_FAIL;
    if (GetFirmwareVersion() >= 2.0)
        ReorderRawDataBasedOnChipType(raw.data(), static_cast<int32_t>(raw.size()),
                                      m_chipInfo.readOutDirection, taken);
    // Chips of the two-output kinds (below 150 in the chip file) send their
    // pixels in the outputs' order.
    if (m_ccdLoadValues[1] < 150) ReorderPixelsOfWidth(raw.data(), raw.size(), width);
    // Counts on through all areas of all acquisitions: the block holds acquisition 1 with its
    // areas in order, then acquisition 2, and so on.
    size_t source = 0;  // in points
    const size_t points = raw.size() / static_cast<size_t>(width);
    const uint32_t divisor = m_dataDivisor > 1 ? m_dataDivisor : 1;
    for (int32_t u = 1; u <= taken; ++u) {
        for (int32_t a = 1; a <= m_areaCount; ++a) {
            CQVAreaInfo* area = GetAreaInfo(static_cast<uint32_t>(a), u);
            const int32_t w = area->Columns(), rows = area->Rows();
            if (!area->data || w < 1 || rows < 1 || m_rowPrefixCount < 0) return E_FAIL;
            // In 64 bits: the row prefix is the electronics' number.
            const size_t stride = static_cast<size_t>(w) + static_cast<size_t>(m_rowPrefixCount);
            // Dividing first keeps the product in the second test from overflowing. With 1024
            // columns, a prefix of 4 and 10 rows, the stride is 1028 and the area needs 10,280
            // points; row 2 then starts at point 2 * 1028 + 4 = 2060, which is byte 4120 at two
            // bytes per point.
            if (stride > points / static_cast<size_t>(rows) ||
                source + stride * static_cast<size_t>(rows) > points)
                return E_FAIL;
            Variant pointer;
            if (FAILED(area->data->GetDataPtr(pointer.put())) || !pointer.byref) return E_FAIL;
            area->data->SetPropertyValue(qvDIPFlippedX, Variant(false));
            auto* target = static_cast<uint32_t*>(pointer.byref);
            for (int32_t r = 0; r < rows; ++r) {
                const uint8_t* row =
                    raw.data() +
                    (source + r * stride + static_cast<size_t>(m_rowPrefixCount)) * width;
                uint32_t* out = target + static_cast<size_t>(r) * w;
                if (width == 4) {
                    // memcpy is used because the row may start at an address not aligned for
                    // uint32_t; the swap then turns each big-endian point into host order.
                    std::memcpy(out, row, static_cast<size_t>(w) * 4);
                    for (int32_t c = 0; c < w; ++c) out[c] = __builtin_bswap32(out[c]);
                } else {
                    for (int32_t c = 0; c < w; ++c) out[c] = bigEndian(row + c * 2, 2);
                }
                // Integer division drops the remainder: 1003 divided by 4 is stored as 250.
                if (divisor > 1)
                    for (int32_t c = 0; c < w; ++c) out[c] /= divisor;
            }
            source += stride * static_cast<size_t>(rows);
        }
    }
    return S_OK;
}

// Reverses the order of the rows within each acquisition, leaving the bytes of each row as they
// are, and does so for location 3 alone. Every other case, including sizes that do not fit the
// block, leaves the data unchanged; the return value is 0 either way.
int32_t CQVCCDQuessenCtrlr::ReorderRawDataBasedOnChipType(uint8_t* data, int32_t byteCount,
                                                          int32_t location, int32_t acquisitions) {
    m_Logger.Log(2200, ">>>[%s]: readoutRegLocation = %d\n",
                 "CQVCCDQuessenCtrlr::ReorderRawDataBasedOnChipType", location);
    if (location != 3 || !data || !m_areas.count(1)) return 0;
    // Rows of whole points, whatever their width.
    const int32_t width = m_bytesPerDataPoint > 0 ? m_bytesPerDataPoint : 2;
    std::vector<size_t> widths;
    size_t span = 0;
    const auto& first = m_areas[1];
    // The areas are walked from last to first because the last one leads the incoming data.
    // Incoming rows area 2 row 1, area 1 row 2, area 1 row 1 come out as area 1 row 1, area 1 row
    // 2, area 2 row 1. The layout of acquisition 1 is used for all acquisitions.
    for (auto it = first.rbegin(); it != first.rend(); ++it) {
        const size_t w = (static_cast<size_t>(std::max(0, it->second->Columns())) +
                          static_cast<size_t>(std::max(0, m_rowPrefixCount))) *
                         static_cast<size_t>(width);
        const size_t rows = static_cast<size_t>(std::max(0, it->second->Rows()));
        // Rows beyond the block cannot be flipped: nothing is.
        if (w != 0 && rows > static_cast<size_t>(std::max(0, byteCount)) / w) return 0;
        widths.insert(widths.end(), rows, w);
        span += w * rows;
    }
    // The test for an empty span comes first because the span is the divisor in the last test. All
    // acquisitions must fit, or none is flipped.
    if (span == 0 || acquisitions < 1 ||
        static_cast<size_t>(acquisitions) > static_cast<size_t>(std::max(0, byteCount)) / span)
        return 0;
    const uint32_t start = kestrola::os::tickCount();
    // A scratch copy is needed because a row's new place can overlap rows not yet read, above all
    // when areas differ in width. One buffer serves every acquisition.
    std::vector<uint8_t> flipped(span);
    for (int32_t j = 0; j < acquisitions; ++j) {
        uint8_t* acquisition = data + span * static_cast<size_t>(j);
        size_t read = 0, write = span;
        for (size_t w : widths) {
            write -= w;
            std::memcpy(flipped.data() + write, acquisition + read, w);
            read += w;
        }
        std::memcpy(acquisition, flipped.data(), span);
    }
    m_Logger.Log(3400, "Time to Flip on chip type = [%ld] ms\n",
                 long(kestrola::os::tickDiff(kestrola::os::tickCount(), start)));
    return 0;
}
