// The acquisition road of the CCD controller board: the data buffer, the
// bulk read on the camera base's read thread, the reordering by chip and
// read-out direction, the copy into the areas' data objects, the SmartScan
// hand-out one frame per result, the single-channel reading and the
// operating modes that change the acquisition.

#include <algorithm>
#include <bit>
#include <cstring>

#include "hardware/QVHardware/usb_ccd/controller_lists.h"
#include "hardware/QVHardware/usb_ccd/noctane_controller.h"
#include "hardware/support/com_error.h"
#include "hardware/support/error_prompt.h"
#include "platform/os/clock.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;

namespace {

// Shared by the results methods below as the function name in their failure reports.
constexpr const char* kReadOut = "CQVNoctane::ReadAndFillResultsObject";

// One row of little-endian 16-bit points into 32-bit values.
void WidenRow(const uint8_t* from, int32_t* __restrict to, size_t count) {
    // Values are zero-extended, so the point 0xFFFF becomes 65535 and never a negative number.
    if constexpr (std::endian::native == std::endian::little) {
        // The buffer's points are the host's: read them as such (and tell
        // the compiler the values do not overlap them).
        const auto* __restrict points = reinterpret_cast<const uint16_t*>(from);
        size_t c = 0;
        // Blocks of a fixed size, which the compiler widens in vector registers.
        for (; c + 16 <= count; c += 16)
            for (size_t k = 0; k < 16; ++k) to[c + k] = points[c + k];
        // The last count % 16 points are done singly: with 1030 points the blocks cover 1024 and
        // this loop the other 6.
        for (; c < count; ++c) to[c] = points[c];
    } else {
        // On a big-endian host each point is put together from its bytes, low byte first: 0x34,
        // 0x12 gives 0x1234.
        for (size_t c = 0; c < count; ++c) to[c] = static_cast<int32_t>(from[2 * c] | from[2 * c + 1] << 8);
    }
}

// Makes one mode record with a boolean value; the caller gets ownership and hands it on to
// AppendOperatingMode.
std::unique_ptr<CQVOperatingModeInfo> mode(int32_t id, const char16_t* name, bool value) {
    auto record = std::make_unique<CQVOperatingModeInfo>();
    record->id = id;
    record->name = name;
    record->value = Variant(value);
    return record;
}

}  // namespace

// --- buffer and bulk read ----------------------------------------------------------

HRESULT CQVNoctane::AllocateDataBuffer(const char* function) {
    ReplicateAreas();  // every frame's data objects, before any read
    // A count of zero or less is taken as one frame, here and in ReadData, so that both work out
    // the same size.
    const size_t frames = size_t(std::max(1, m_smartScan.m_acquisitionCount));
    const size_t frame = size_t(std::max(0, m_totalPointCount)) * 2;
    // Dividing the limit by the frame count, instead of multiplying the frame by it, keeps the
    // test itself from overflowing. One kBlock is set aside first because the buffer carries that
    // much beyond its frames.
    if (frame > (kMaxBufferBytes - kBlock) / frames)
        return Fail(E_FAIL, "The frame is larger than the data buffer can hold", function);
    // Only grows, so a series of the same geometry allocates once.
    const size_t bytes = frame * frames + kBlock;
    // resize() fills only the bytes it adds, so the old contents are cleared separately. A smaller
    // geometry lowers size() but keeps the memory, and the later bounds checks go by size().
    std::fill(m_dataBuffer.begin(), m_dataBuffer.end(), uint8_t(0));
    m_dataBuffer.resize(bytes, 0);
    return S_OK;
}

// Fills m_dataBuffer with one transfer and stamps the read-out times around it. It converts
// nothing: ReadAndFillResultsObject takes the points from the buffer afterwards.
// AllocateDataBuffer must have run for the present geometry and frame count, or the size test
// below fails the read.
HRESULT CQVNoctane::ReadData() {
    const char* const function = "CQVNoctane::ReadData";
    CQVSmartScanState& s = m_smartScan;
    const size_t frames = size_t(std::max(1, s.m_acquisitionCount));
    const size_t frame = size_t(std::max(0, m_totalPointCount)) * 2;
    // An active series arrives as one transfer holding all its frames back to back; otherwise a
    // single frame is read, even when the acquisition count is higher.
    const size_t size = s.m_active ? frame * frames : frame;
    if (frames > 1) m_multiReadStart = kestrola::os::tickCount();
    SetReadoutStartTime();
    SignalReadStarted();
    std::string why;
    HRESULT hr = S_OK;
    // Stays zero when the size test refuses the read, so the marking below then starts at the
    // first byte.
    size_t received = 0;
    // The transfer needs a spare kBlock after the frames, the same surplus that AllocateDataBuffer
    // adds.
    if (size + kBlock > m_dataBuffer.size()) {
        why = "The frame is larger than the data buffer";
        hr = E_FAIL;
    } else {
        // The transfer reports its byte count through how.received, which tells the marking below
        // where the unfilled part begins.
        FrameTransfer how;
        how.chunk = kLargeTransfer;
        how.tailPacket = kBlock;
        how.received = &received;
        hr = TransferFrame(m_readPort.get(), std::span<uint8_t>(m_dataBuffer), size, how, &why);
    }
    // The frames' bytes that no read filled hold 0x02, as if the whole
    // buffer had been marked before the reads (a read overwrites the mark).
    if (const size_t marked = std::min(frame * frames, m_dataBuffer.size()); received < marked)
        std::memset(m_dataBuffer.data() + received, 0x02, marked - received);
    // The end times are stamped after a failed read as well; the failure is logged and returned
    // only after that.
    if (frames > 1) m_multiReadEnd = kestrola::os::tickCount();
    SetReadoutEndTime();
    if (FAILED(hr)) m_Logger.Log(1, "[%s] %s\n", function, why.c_str());
    return hr;
}

// --- reordering ----------------------------------------------------------------------

int32_t CQVNoctane::RowStride(int32_t columns) const {
    // Distance in points from the start of one row to the next. From chip type 150 on, it is the
    // columns plus the row prefix: 1024 columns and a prefix of 16 give 1040. Below 150, the
    // points by which the whole frame exceeds m_bufferPointCount are added instead.
    return columns + (m_chipInfo.chipType < 150 ? m_totalPointCount - m_bufferPointCount
                                                : m_rowPrefixCount);
}

// Reverses the order of the rows within each frame, while the points inside a row keep their
// order. Rows of one length are swapped in place; mixed lengths go through a scratch copy. It
// returns 0 in every case, also when there was nothing to do.
int32_t CQVNoctane::ReorderRawDataBasedOnChipType(uint8_t* data, int32_t byteCount,
                                                  int32_t location, int32_t frames) {
    // Testing count(1) first also keeps m_areas[1] below from adding an empty entry.
    if (location != qvBottomRightToLeft || !data || !m_areas.count(1)) return 0;
    const uint32_t start = kestrola::os::tickCount();
    // Row lengths in reading order: the last area's rows first.
    std::vector<size_t> rows;
    size_t points = 0;
    const auto& areas = m_areas[1];
    for (auto it = areas.rbegin(); it != areas.rend(); ++it) {
        const size_t length = size_t(std::max(0, RowStride(it->second->Columns())));
        // One entry per row, so that areas with different column counts can be told apart below.
        for (int32_t y = 0; y < it->second->Rows(); ++y) rows.push_back(length);
        points += length * size_t(std::max(0, it->second->Rows()));
    }
    // Leaving on zero points also protects rows[0] below, and the size test keeps every frame
    // inside the caller's byteCount.
    if (points == 0 || size_t(std::max(0, frames)) * points * 2 > size_t(std::max(0, byteCount)))
        return 0;
    if (std::all_of(rows.begin(), rows.end(), [&](size_t length) { return length == rows[0]; })) {
        // Rows of one length: the reversal is a swap of row pairs, in place.
        const size_t length = rows[0] * 2, n = rows.size();
        // The swap needs room for one row only, unlike the mixed case, which needs the whole byte
        // count.
        if (m_reorderScratch.size() < length) m_reorderScratch.resize(length);
        uint8_t* spare = m_reorderScratch.data();
        for (int32_t f = 0; f < frames; ++f) {
            uint8_t* frame = data + size_t(f) * points * 2;
            // Halving n leaves the middle row of an odd count where it is: with 5 rows, 0 and 4
            // change places, then 1 and 3, and row 2 stays.
            for (size_t i = 0; i < n / 2; ++i) {
                uint8_t* a = frame + i * length;
                uint8_t* b = frame + (n - 1 - i) * length;
                std::memcpy(spare, a, length);
                std::memcpy(a, b, length);
                std::memcpy(b, spare, length);
            }
        }
        m_Logger.Log(3400, "Time to Flip on chip type = [%ld] ms\n",
                     long(kestrola::os::tickDiff(kestrola::os::tickCount(), start)));
        return 0;
    }
    // Kept between read-outs: a series of one geometry allocates it once.
    if (m_reorderScratch.size() < size_t(byteCount)) m_reorderScratch.resize(size_t(byteCount));
    for (int32_t f = 0; f < frames; ++f) {
        const uint8_t* source = data + size_t(f) * points * 2;
        // Rows are read forwards and placed backwards from the frame's end. With lengths 3 and 5
        // the first row lands at points 5 to 7 and the second at 0 to 4.
        uint8_t* frameEnd = m_reorderScratch.data() + (size_t(f) + 1) * points * 2;
        size_t read = 0, written = 0;
        for (size_t length : rows) {
            written += length;
            std::memcpy(frameEnd - written * 2, source + read * 2, length * 2);
            read += length;
        }
    }
    // Only the frames' own bytes are copied back; whatever follows them in the buffer is
    // untouched.
    std::memcpy(data, m_reorderScratch.data(), size_t(frames) * points * 2);
    m_Logger.Log(3400, "Time to Flip on chip type = [%ld] ms\n",
                 long(kestrola::os::tickDiff(kestrola::os::tickCount(), start)));
    return 0;
}

// Puts the points of a row into pixel order for chip types 2 and 101. Each frame is taken as one
// row made of prefix, active points and suffix, and only the active points move.
int32_t CQVNoctane::ReorderReadoutRows(uint8_t* data) {
    const int32_t type = m_chipInfo.chipType;
    if ((type != 2 && type != 101) || !data) return 0;
    const size_t count = size_t(std::max(0, m_chipInfo.activeX));
    const size_t skip = size_t(std::max(0, m_rowPrefixCount));
    const size_t step = count + skip + size_t(std::max(0, m_rowSuffixCount));
    const size_t frames = size_t(std::max(1, m_smartScan.m_acquisitionCount));
    // Only the controller's own buffer is reordered, within its bounds.
    if (data != m_dataBuffer.data() || frames * step * 2 > m_dataBuffer.size()) return 0;
    // Points are placed from a copy of the row, since writing straight into the buffer would
    // overwrite points still to be read.
    std::vector<uint16_t> row(count), placed(count);
    for (size_t f = 0; f < frames; ++f) {
        uint8_t* pixels = data + (f * step + skip) * 2;
        std::memcpy(row.data(), pixels, count * 2);
        if (type == 2) {
            size_t at = 0;
            // The odd-indexed points go first and the even ones after them: a row 0 1 2 3 4 5
            // becomes 1 3 5 0 2 4.
            for (size_t i = 1; i < count; i += 2) placed[at++] = row[i];
            for (size_t i = 0; i < count; i += 2) placed[at++] = row[i];
        } else {
            // Odd points go to the odd places counted from the end.
            placed = row;
            // Even places keep their points and the odd ones are mirrored: 0 1 2 3 4 5 becomes 0 5
            // 2 3 4 1, and five points become 0 3 2 1 4. For counts of 0 and 1 this value wraps
            // around, but the loop then does not run.
            const size_t lastOdd = count % 2 == 0 ? count - 1 : count - 2;
            for (size_t l = 0; 2 * l + 1 < count; ++l) placed[lastOdd - 2 * l] = row[2 * l + 1];
        }
        std::memcpy(pixels, placed.data(), count * 2);
    }
    return 0;
}

// --- results -----------------------------------------------------------------------

size_t CQVNoctane::UniformReversedRowLength(int32_t location) const {
    // Returns the common row length in points when the copy can do the reversal by itself, and 0
    // when it cannot. On 0 the caller falls back to ReorderRawDataBasedOnChipType, which decides
    // again whether anything must be reversed.
    if (location != qvBottomRightToLeft || m_chipInfo.chipType < 150 || !m_areas.count(1)) return 0;
    size_t length = 0;
    for (const auto& [number, area] : m_areas.at(1)) {
        const size_t l = size_t(std::max(0, RowStride(area->Columns())));
        // An area without rows, a zero stride or a second row length rules out the in-place
        // calculation, which divides by one length for the whole frame.
        if (area->Rows() <= 0 || l == 0 || (length != 0 && l != length)) return 0;
        length = l;
    }
    return length;
}

// Widens the buffer's 16-bit points into the 32-bit data objects of frames 1 to frames. The areas
// are expected in buffer order, since frameOffset simply runs on from one area to the next and
// from frame to frame. A reversedRowLength other than 0 makes it fetch the rows in opposite order.
HRESULT CQVNoctane::CopyFramesIntoAreas(int32_t frames, size_t reversedRowLength) {
    if (m_bytesPerDataPoint != 2 && m_bytesPerDataPoint != 4) {
        // Told once, not once per point: the frame has nothing to show.
        QVErrorPrompt().Ask({u"Unsupported Data Type", u"Error", MB_OK});
        return Fail(E_FAIL, "Unsupported Data Type", kReadOut);
    }
    // Counted in points, as are all offsets below; they become bytes only at the call of WidenRow.
    const size_t available = m_dataBuffer.size() / 2;
    const uint8_t* bytes = m_dataBuffer.data();
    const size_t skip = size_t(std::max(0, m_rowPrefixCount));
    size_t frameOffset = 0;
    // The points of one frame (the rows of every area).
    size_t framePoints = 0;
    if (reversedRowLength != 0 && m_areas.count(1))
        for (const auto& [number, area] : m_areas.at(1))
            framePoints += size_t(std::max(0, area->Rows())) * reversedRowLength;
    // Without points there is nothing to reverse, and the divisions by framePoints below must not
    // see a zero.
    if (framePoints == 0) reversedRowLength = 0;
    for (int32_t f = 1; f <= frames; ++f) {
        for (auto& [number, area] : m_areas[f]) {
            if (!area->data) return Fail(E_FAIL, "An area has no data object", kReadOut);
            Variant pointer;
            if (FAILED(area->data->GetDataPtr(pointer.put())) || !pointer.byref)
                return Fail(E_POINTER, "An area's data cannot be reached", kReadOut);
            // The new values are stored unmirrored, so a flag left from an earlier hand-out must
            // not remain.
            area->data->SetPropertyValue(qvDIPFlippedX, Variant(false));
            auto* values = static_cast<int32_t*>(pointer.byref);
            const size_t columns = size_t(std::max(0, area->Columns()));
            const size_t rows = size_t(std::max(0, area->Rows()));
            const size_t stride = size_t(std::max(0, RowStride(area->Columns())));
            // The last row needs only its columns, not a full stride. A prefix of 16, a stride of
            // 1040, 256 rows and 1024 columns need 16 + 255 * 1040 + 1024 = 266240 points.
            if (rows > 0 && skip + (rows - 1) * stride + columns + frameOffset > available)
                return Fail(E_FAIL, "An area lies outside the frame read", kReadOut);
            for (size_t r = 0; r < rows; ++r) {
                size_t at = skip + r * stride + frameOffset;
                if (reversedRowLength != 0) {
                    // The row the reversal would have put here: the frame's
                    // rows in the opposite order, read in place.
                    const size_t base = at / framePoints * framePoints, q = at - base;
                    // With three rows of 1040 points (framePoints 3120), at = 16 has base 0 and q
                    // = 16 and becomes 2 * 1040 + 16 = 2096, the same place in the last row. The
                    // remainder keeps the prefix skipped, and base keeps later frames within their
                    // own points.
                    at = base + (framePoints / reversedRowLength - 1 - q / reversedRowLength) *
                                    reversedRowLength +
                         q % reversedRowLength;
                    // The check before the loop covered the rows in buffer order; a reversed row
                    // can lie further back in the frame, so it is tested again.
                    if (at + columns > available)
                        return Fail(E_FAIL, "An area lies outside the frame read", kReadOut);
                }
                // The object's rows follow each other without gaps: the prefix and the rest of the
                // stride are left behind.
                WidenRow(bytes + at * 2, values + r * columns, columns);
            }
            ScaleData32(reinterpret_cast<uint8_t*>(values), static_cast<int32_t>(rows * columns * 4));
            // Advances by whole strides, so the next area starts at its own row prefix.
            frameOffset += rows * stride;
        }
    }
    return S_OK;
}

void CQVNoctane::AppendFrame(int32_t frame, IQVResultsProvider* results) {
    HandOutAcquisition(frame, results);
}

// Delivers one frame per call in one of three ways: a stored dark result, the next frame of a
// series already copied, or fresh data from the buffer. For a series of 3, the first call copies
// all three and hands out frame 1; the next two calls hand out 2 and 3 without touching the
// buffer.
HRESULT CQVNoctane::ReadAndFillResultsObject(IQVParameterList* in, IQVParameterList*) {
    ComPtr<IQVResultsProvider> results = QVResultsProviderOf(in);
    if (!results) return Fail(E_POINTER, "No results object", kReadOut);
    results->Clear();
    CQVSmartScanState& s = m_smartScan;
    const int32_t count = std::max(1, s.m_acquisitionCount);

    if (s.m_active && s.m_doingDark && s.m_darkResults) {
        ReplayDarkResults(results.get());
        return S_OK;
    }
    // Frames are still waiting from an earlier call. A dark acquisition never takes this way,
    // because its data are fresh each time.
    if (s.m_active && s.m_lastAcqReturned < s.m_lastAcqRead && !s.m_doingDark) {
        // Frame numbers start at 1 and m_lastAcqReturned holds the last one given out, hence the
        // increment before use.
        const int32_t frame = ++s.m_lastAcqReturned;
        AppendFrame(frame, results.get());
        // The last frame closes the series: its reference sum, if one is stored, is made pending
        // before the active state is cleared.
        if (frame == count) {
            if (auto ref = s.m_referenceSums.find(frame); ref != s.m_referenceSums.end())
                s.SetPendingReference(ref->second);
            s.ClearActive();
            m_multiAcqEnd = kestrola::os::tickCount();
            ShowMultiAcqTiming();
        }
        return S_OK;
    }

    // Fresh data from the buffer.
    const int32_t frames = s.m_doingDark ? 1 : count;
    // The same two bytes per point as in ReadData, so that the reordering covers what was read.
    const size_t frameBytes = size_t(std::max(0, m_totalPointCount)) * 2;
    const size_t bytes = s.m_active ? frameBytes * size_t(count) : frameBytes;
    SetReadoutEndTime();
    // Rows of one length in the opposite order are read so by the copy
    // itself rather than swapped in the buffer first: one pass less.
    const size_t reversed = UniformReversedRowLength(m_chipInfo.readOutDirection);
    if (reversed == 0)
        ReorderRawDataBasedOnChipType(m_dataBuffer.data(),
                                      static_cast<int32_t>(std::min<size_t>(bytes, m_dataBuffer.size())),
                                      m_chipInfo.readOutDirection, frames);
    // Works on the buffer and so has to precede the copy. UniformReversedRowLength gives 0 for
    // these chip types, so any row reversal has already been done in the buffer too.
    if (m_chipInfo.chipType < 150) ReorderReadoutRows(m_dataBuffer.data());
    // A failed copy leaves before the series counters change, so no frame counts as read that did
    // not reach its objects.
    if (HRESULT hr = CopyFramesIntoAreas(frames, reversed); FAILED(hr)) return hr;
    const bool series = s.m_active && !s.m_doingDark;
    if (series) s.m_lastAcqRead = frames;
    // The corrections name chip pixels: they go in before a frame is handed
    // out, which may mirror it (the EM output), as they do for the frames
    // returned later.
    CorrectBadPixels();
    AppendFrame(1, results.get());
    // Frame 1 went out just now; the next call goes on with frame 2, or takes fresh data if the
    // series had only one.
    if (series) s.m_lastAcqReturned = 1;
    SetProcessingEndTime();
    SetAcqEndTime();
    ShowAcqTiming();
    EndDarkAcquisition(results.get(), count > 1);
    if (m_lastTriggerEvent == 0) RunLocal(qv_std_disable_all_input_triggers);
    return S_OK;
}

// Reads m_readSize bytes and shows them as a single row of 32-bit values, apart from the area
// geometry. It uses a buffer of its own, so m_dataBuffer keeps its contents.
HRESULT CQVNoctane::ReadSizedResult(IQVParameterList* in) {
    ComPtr<IQVResultsProvider> results = QVResultsProviderOf(in);
    if (!results) return Fail(E_POINTER, "No results object", kReadOut);
    results->Clear();
    CQVAreaInfo area;
    area.areaNumber = 1;
    area.xOrigin = area.yOrigin = 1;
    // 4096 bytes give 1024 values; up to three bytes left over are read but not shown.
    area.xSize = m_readSize / 4;
    area.ySize = area.xBin = area.yBin = 1;
    // This also turns away a negative read size before it is converted to size_t for the buffer.
    if (area.xSize < 1) return Fail(E_INVALIDARG, "The read size holds no 32-bit value", kReadOut);
    if (!m_readPort) return Fail(E_FAIL, "The controller is not initialised", kReadOut);
    std::vector<uint8_t> bytes(size_t(m_readSize) + kBlock, 0);
    FrameTransfer how;
    how.chunk = kLargeTransfer;
    how.tailPacket = kBlock;
    std::string why;
    if (HRESULT hr =
            TransferFrame(m_readPort.get(), std::span<uint8_t>(bytes), m_readSize, how, &why);
        FAILED(hr)) {
        m_Logger.Log(1, "[%s] %s\n", kReadOut, why.c_str());
        return Fail(hr, "The sized read failed", kReadOut);
    }
    ComPtr<IQVDataProvider> object;
    if (HRESULT hr = NewAreaObject(area, qvDFInt32, &object); FAILED(hr)) return hr;
    Variant pointer;
    if (FAILED(object->GetDataPtr(pointer.put())) || !pointer.byref)
        return Fail(E_POINTER, "The result's data cannot be reached", kReadOut);
    auto* values = static_cast<int32_t*>(pointer.byref);
    for (int32_t i = 0; i < area.xSize; ++i) {
        const uint8_t* b = bytes.data() + size_t(i) * 4;
        // The bytes are joined as unsigned values, so a high byte of 0x80 or more does not shift
        // into a sign bit. Example: 10, 1, 0, 0 gives 266.
        values[i] = static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 |
                                         uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    }
    const std::u16string name = QVAreaResultName(1, 1);
    object->put_Description(kestrola::com::BStr(name).get());
    results->AppendDataObject(object.get(), Variant(name));
    return S_OK;
}

// Decodes the single-channel reading from the reply already held in m_reply: the float from byte
// 0, the over-range flag in byte 4 and the gain in byte 5. It sends no command itself, so the
// reply must have been fetched before.
HRESULT CQVNoctane::ReadandFillResultsObject(IQVParameterList* in, double* reading, int32_t* gain,
                                             int32_t* overRange) {
    // The reading, its over-range flag and its gain are six bytes: a reply
    // without them is no reading (the zeros of the buffer are not one).
    if (m_replyLength < 6)
        return Fail(E_FAIL, "The single-channel detector did not send its reading", kReadOut);
    m_scdReading = ReplyFloat(0);
    // Any non-zero flag becomes -1, the COM form of true.
    m_scdOverRange = m_reply[4] ? -1 : 0;
    m_scdGain = m_reply[5];
    *reading = m_scdReading;
    *gain = m_scdGain;
    *overRange = m_scdOverRange;
    const ComPtr<IQVDataProvider> data = QVFirstDataProviderOf(in);
    // A data object is optional: the caller already has the three values through the pointers.
    if (!data) return S_OK;
    data->Clear();
    data->AppendDataPoint(Variant(m_scdReading));
    data->SetPropertyValue(qvDIPDataOverrange, Variant(m_scdOverRange));
    return S_OK;
}

void CQVNoctane::TraceSmartScanState() {
    const CQVSmartScanState& s = m_smartScan;
    m_Logger.Log(3400,
                 "[SmartScan]\n Active [%ld]\nLastAcqRead[%ld], \nLastAcqReturned[%ld]\nDoing Dark[%ld]\n"
                 "OneMoreRefVal[%ld]\nRefArraySize[%ld]\n",
                 long(s.m_active), long(s.m_lastAcqRead), long(s.m_lastAcqReturned), long(s.m_doingDark),
                 long(s.IsReferencePending()), long(s.m_referenceSums.size()));
}

int32_t CQVNoctane::ReadAcqFormatError(std::u16string* text) {
    static const char16_t* const kTexts[] = {
        u"No Error",           u"Invalid Acquisition Format", u"Too Many Areas",
        u"Invalid Area Number", u"Invalid X Area Information", u"Invalid Y Area Information",
        u"Invalid X Bin Information", u"Invalid Y Bin Information"};
    // The reply buffer is shared by the commands, so the code is read from it right after this
    // one.
    ReadCommand(4);
    const int32_t code = m_reply[0];
    *text = code < 8 ? kTexts[code] : u"Unknown Error";
    return code;
}

// --- operating modes ----------------------------------------------------------------

int32_t CQVNoctane::BuildOperatingModeList() {
    // The base class builds its list first and the modes of this board are added to it. All of
    // them start switched off except InternalRefSum.
    CQVBrindleCtrlr::BuildOperatingModeList();
    AppendOperatingMode(qvDevOpModeAcqHWTimeBased, mode(qvDevOpModeAcqHWTimeBased, u"HW Time Based", false));
    AppendOperatingMode(qvDevOpModeAcqFKBlast, mode(qvDevOpModeAcqFKBlast, u"FK Blast", false));
    AppendOperatingMode(qvDevOpModeAcqFKBurst, mode(qvDevOpModeAcqFKBurst, u"FK Burst", false));
    AppendOperatingMode(qvDevOpModeAcqICCD, mode(qvDevOpModeAcqICCD, u"ICCD", false));
    AppendOperatingMode(qvDevOpModeAcqCCDHasInternalRefSum,
                        mode(qvDevOpModeAcqCCDHasInternalRefSum, u"InternalRefSum", true));
    return 0;
}

// Adds the modes that depend on the connected controller; each of the two tests asks it anew.
void CQVNoctane::BuildHWOperatingModes() {
    if (IsHWAveragingSupported())
        AppendOperatingMode(qvDevOpModeAcqHWBasedAvg, mode(qvDevOpModeAcqHWBasedAvg, u"HW Based Avg", false));
    if (IsHWDarkSubtractSupported())
        AppendOperatingMode(qvDevOpModeAcqHWDarkSubtract,
                            mode(qvDevOpModeAcqHWDarkSubtract, u"HW Based Dark Subtract", false));
}

bool CQVNoctane::IsHWAveragingSupported() {
    // The version is tested first, so older firmware is never sent command 51.
    if (!FirmwareAtLeast(0.986)) return false;
    ReadCommand(51);
    return ReplyWord() != 0;
}

// Dark subtraction has no query of its own here and counts as present whenever averaging is.
bool CQVNoctane::IsHWDarkSubtractSupported() { return IsHWAveragingSupported(); }

// Returns 0 without sending anything when the firmware is below 0.986, and 1 once the request has
// been issued.
int32_t CQVNoctane::SetHWAverageCount(int32_t count) {
    if (!FirmwareAtLeast(0.986)) return 0;
    // The count travels in a 16-bit field, so 65535 is the largest that fits.
    VendorWrite(kCommandRequest, static_cast<uint16_t>(count), 47, m_reply.data(),
                static_cast<uint32_t>(m_reply.size()));
    return 1;
}

// Follows the same pattern as SetHWAverageCount, with 1 or 0 as the value sent.
int32_t CQVNoctane::SetHWDarkSubtract(bool enable) {
    if (!FirmwareAtLeast(0.986)) return 0;
    VendorWrite(kCommandRequest, enable ? 1 : 0, 49, m_reply.data(),
                static_cast<uint32_t>(m_reply.size()));
    return 1;
}
