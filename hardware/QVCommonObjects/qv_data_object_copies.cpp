// Whole-object operations of the data object: copies, the empty mirror, the
// reversal of the first axis, the conversion to doubles and the data at an
// axis value.

#include <algorithm>
#include <cstring>

#include "hardware/QVCommonObjects/qv_data_object.h"
#include "platform/com/class_registry.h"

namespace QVCOMMONOBJECTSLib {

using namespace QVSYSTEMLIBLib;
using com::ComPtr;
using com::Variant;
using com::VARIANT;

// Creates an object through the class registry and finds the CQVDataObject behind it. The
// implementation pointer holds no reference: it is good only while the caller keeps *created.
HRESULT CQVDataObject::CreateCompanion(IQVDataProvider** created, CQVDataObject** implementation) {
    ComPtr<IQVDataProvider> object;
    const HRESULT hr = com::createInstance(kDataInterfaceProgId, &object);
    if (FAILED(hr)) return hr;
    *implementation = DataObjectImplementationOf(object.get());
    // On this return the ComPtr releases the new object, and *created has not been touched.
    if (!*implementation) return E_NOINTERFACE;
    *created = object.detach();
    return S_OK;
}

// Carries over format, append mode and accumulation count; only the sizes come from the caller. In
// a stacked mode dims must leave out the accumulations, because Initialize adds them.
HRESULT CQVDataObject::InitializeLike(CQVDataObject& target, const std::vector<int32_t>& dims) {
    return target.Initialize(
        static_cast<qvDataObjectDataFormat>(m_DataFormat), static_cast<int32_t>(dims.size()),
        dims.data(), Variant(static_cast<int32_t>(m_AppendMode)), Variant(m_AccumulationCount));
}

// Gives MakeCopy and MakeMirror an object with the same sizes as this one, whichever way this one
// came by them.
HRESULT CQVDataObject::CreateShapedLike(ComPtr<IQVDataProvider>* created, CQVDataObject** target) {
    if (HRESULT hr = CreateCompanion(created->put(), target); FAILED(hr)) return hr;
    std::vector<int32_t> dims = m_Dims;
    if (!IsStackedWithAccumulations()) return InitializeLike(**target, dims);
    // With sizes 1024, 5 and a count of 5, the new object is initialized with 1024 alone and ends
    // up with 1024, 5 again.
    if (dims.size() > 1 && dims.back() == m_AccumulationCount) {
        // Its Initialize adds the stacked accumulations again.
        dims.pop_back();
        return InitializeLike(**target, dims);
    }
    // The append mode or accumulation count was set after Initialize, which
    // left the sizes as they are: the new object gets those sizes, then the
    // same count.
    if (HRESULT hr = (*target)->Initialize(
            static_cast<qvDataObjectDataFormat>(m_DataFormat), static_cast<int32_t>(dims.size()),
            dims.data(), Variant(static_cast<int32_t>(m_AppendMode)), Variant(int32_t{1}));
        FAILED(hr))
        return hr;
    (*target)->m_AccumulationCount = m_AccumulationCount;
    return S_OK;
}

// Copies elements, description, axes, properties and signal index into a new object. The client
// gets its own reference from QueryInterface, and the one held here is dropped on return.
HRESULT CQVDataObject::MakeCopy(IQVDataObject** dataObjCopy) {
    if (!dataObjCopy) return E_POINTER;
    *dataObjCopy = nullptr;
    Lock lock(m_Lock);
    if (HRESULT hr = RequireInitialized("CQVDataObject::MakeCopy"); FAILED(hr)) return hr;
    ComPtr<IQVDataProvider> created;
    CQVDataObject* copy = nullptr;
    if (HRESULT hr = CreateShapedLike(&created, &copy); FAILED(hr)) return hr;
    // Every format's elements, those without an array type included.
    if (copy->m_Data.size() == m_Data.size() && m_Data.size())
        std::memcpy(copy->m_Data.data(), m_Data.data(), m_Data.size());
    // The copy counts as completely filled, with its operation window over all elements, whatever
    // state the source was in.
    copy->m_Fill = copy->m_Dims;
    copy->m_OpWindowEnd = static_cast<int64_t>(copy->ElementCount());
    copy->put_Description(m_Description);
    for (const auto& [dimension, axis] : m_Axes) copy->SetAxis(dimension, axis.get(), 0);
    for (const auto& [property, value] : m_Properties)
        copy->SetPropertyValue(static_cast<qvDataItemProperty>(property), value);
    // Set after the property loop, so that the current m_SignalIndex replaces any older value
    // copied from m_Properties.
    copy->put_SignalIndex(m_SignalIndex);
    copy->SetPropertyValue(qvDIPSignalIndex, Variant(m_SignalIndex));
    return created->QueryInterface(IQVDataObject::iid, reinterpret_cast<void**>(dataObjCopy));
}

// Takes over shape and properties but no elements, axes or description, which is where it differs
// from MakeCopy.
HRESULT CQVDataObject::MakeMirror(IQVDataObject** dataObjCopy) {
    if (!dataObjCopy) return E_POINTER;
    *dataObjCopy = nullptr;
    Lock lock(m_Lock);
    if (HRESULT hr = RequireInitialized("CQVDataObject::MakeMirror"); FAILED(hr)) return hr;
    ComPtr<IQVDataProvider> created;
    CQVDataObject* mirror = nullptr;
    if (HRESULT hr = CreateShapedLike(&created, &mirror); FAILED(hr)) return hr;
    for (const auto& [property, value] : m_Properties) {
        if (value.vt == VT_EMPTY) break;
        mirror->SetPropertyValue(static_cast<qvDataItemProperty>(property), value);
    }
    return created->QueryInterface(IQVDataObject::iid, reinterpret_cast<void**>(dataObjCopy));
}

HRESULT CQVDataObject::FlipX() {
    Lock lock(m_Lock);
    if (HRESULT hr = RequireInitialized("CQVDataObject::FlipX"); FAILED(hr)) return hr;
    if ((m_NumberOfDimensions == 1 || m_NumberOfDimensions == 2) && m_ElementSize) {
        // Reversed into a new block, so an old data pointer cannot see half a
        // reversal.
        ElementBuffer flipped;
        if (!flipped.allocate(m_Data.size())) return E_OUTOFMEMORY;
        const size_t d1 = static_cast<size_t>(m_Dims[0]);
        const size_t size = static_cast<size_t>(m_ElementSize);
        // A first dimension of zero gives no rows, which also avoids dividing by zero.
        const size_t rows = d1 ? ElementCount() / d1 : 0;
        // Each row is reversed within itself and rows keep their order. With d1 of 4, the first
        // element of row 1 moves from index 4 to index 7.
        for (size_t row = 0; row < rows; ++row)
            for (size_t k = 0; k < d1; ++k)
                std::memcpy(flipped.data() + (row * d1 + d1 - 1 - k) * size,
                            m_Data.data() + (row * d1 + k) * size, size);
        m_Data.swap(flipped);
    }
    InvalidateCaches();
    // The axis turns round with the data, so each element keeps its axis value: 400, 500, 600
    // becomes 600, 500, 400. GetDataForAxisValue can therefore meet descending axes.
    std::vector<double> values = AxisValues(1);
    std::reverse(values.begin(), values.end());
    SetAxisValues(1, values);
    m_Flipped = true;
    return S_OK;
}

HRESULT CQVDataObject::ConvertToDouble() {
    Lock lock(m_Lock);
    if (HRESULT hr = RequireInitialized("CQVDataObject::ConvertToDouble"); FAILED(hr)) return hr;
    if (m_DataFormat == qvDFDouble) return S_OK;
    if (m_DataFormat == qvDFLongDouble) {
        // Already stored as doubles.
        m_DataFormat = qvDFDouble;
        m_ElementVt = VT_R8;
        InvalidateCaches();
        return S_OK;
    }
    const int32_t oldFormat = m_DataFormat;
    // All values are read out before the format changes, because reading an element depends on the
    // old format and element size.
    std::vector<double> values(ElementCount());
    for (size_t i = 0; i < values.size(); ++i) {
        switch (oldFormat) {
            case qvDFUInt:
            case qvDFInt32:
                values[i] = Elements<int32_t>()[i];
                break;
            default:
                values[i] = ReadElementAsDouble(i);
                break;
        }
    }
    // The old block is held here until the new one exists; the failure path below swaps it back.
    ElementBuffer old;
    old.swap(m_Data);
    // Saved for that same path, which has to restore size, format and array type together with the
    // block.
    const int32_t oldSize = m_ElementSize;
    // The new format must be in place before AllocateMemory, which takes no arguments and works
    // from the object's own fields.
    m_DataFormat = qvDFDouble;
    m_ElementVt = VT_R8;
    InvalidateCaches();
    if (HRESULT hr = AllocateMemory(); FAILED(hr)) {
        // Without memory for the doubles the object keeps its data.
        m_Data.swap(old);
        m_DataFormat = oldFormat;
        m_ElementVt = VariantTypeFromQVFormat(oldFormat);
        m_ElementSize = oldSize;
        return hr;
    }
    std::copy(values.begin(), values.end(), Elements<double>());
    return S_OK;
}

// Looks up axisValue on the first axis. An exact match gives that element, a value between two
// points gives an interpolated double, and on an ascending axis a value less than one step outside
// gives the end element. In all other cases the result is S_OK with dataValue unchanged.
HRESULT CQVDataObject::GetDataForAxisValue(const VARIANT& axisValue, VARIANT* dataValue) {
    if (!dataValue) return E_POINTER;
    Lock lock(m_Lock);
    if (HRESULT hr = RequireInitialized("CQVDataObject::GetDataForAxisValue"); FAILED(hr))
        return hr;
    double d = 0;
    if (HRESULT hr = Variant(axisValue).toDouble(&d); FAILED(hr)) return hr;
    ComPtr<IQVAxis> axis = AxisOf(1);
    if (!axis) return S_OK;
    int32_t lo = 0, hi = 0;
    axis->GetLimits(&lo, &hi);
    const std::vector<double> x = AxisValues(1);
    auto at = [&x](int64_t i) { return x[static_cast<size_t>(i)]; };
    // The limits come from the axis and the values from AxisValues, so they are checked against
    // each other before x is indexed.
    if (lo < 0 || hi < lo || static_cast<size_t>(hi) >= x.size()) return S_OK;
    auto element = [this](int32_t index, double* value) -> HRESULT {
        Variant read;
        HRESULT hr = GetElement(1, &index, read.put());
        if (SUCCEEDED(hr)) hr = read.toDouble(value);
        return hr;
    };
    // Passes the element on in its own type. The client's VARIANT is cleared only after a
    // successful read, and must be initialized beforehand.
    auto give = [&](int32_t index) -> HRESULT {
        Variant read;
        const HRESULT hr = GetElement(1, &index, read.put());
        if (SUCCEEDED(hr)) {
            com::VariantClear(dataValue);
            read.detach(dataValue);
        }
        return hr;
    };
    // Axis positions count from 0 but elements from 1, hence i + 1 and i + 2.
    auto interpolate = [&](int64_t i) -> HRESULT {
        double e1 = 0, e2 = 0;
        HRESULT hr = element(static_cast<int32_t>(i + 1), &e1);
        if (SUCCEEDED(hr)) hr = element(static_cast<int32_t>(i + 2), &e2);
        if (FAILED(hr)) return hr;
        com::VariantClear(dataValue);
        dataValue->vt = VT_R8;
        // With axis points 10 and 20, elements 100 and 200 and d = 12.5, this gives 100 + 2.5 *
        // 100 / 10 = 125. The callers' strict comparisons guarantee two different axis points, so
        // the divisor is not zero.
        dataValue->dblVal = e1 + (d - at(i)) * (e2 - e1) / (at(i + 1) - at(i));
        return S_OK;
    };
    // The direction is judged from the two ends alone; a single point counts as ascending.
    const bool ascending = at(lo) <= at(hi);
    for (int64_t i = lo; i <= hi; ++i) {
        // Exact matches are tested first, and where axis values repeat the lowest index wins.
        if (at(i) == d) {
            // The first axis value starts the next row of an image.
            if (i == 0) ++m_CurrentRow;
            return give(static_cast<int32_t>(i + 1));
        }
        if (ascending) {
            // For an axis of 10, 20, 30 a value between 0 and 10 gives the first element, and by
            // the next test one between 30 and 40 gives the last.
            if (i == 0 && i < hi && at(0) - (at(1) - at(0)) < d && d < at(0)) return give(1);
            if (i == hi && i > 0 && at(hi) < d && d < at(hi) + (at(hi) - at(hi - 1)))
                return give(static_cast<int32_t>(hi + 1));
            if (i < hi && at(i) < d && d < at(i + 1)) return interpolate(i);
        } else if (i < hi && at(i + 1) < d && d < at(i)) {
            return interpolate(i);
        }
    }
    return S_OK;
}

HRESULT CQVDataObject::GroupDataObjects(IQVDataObject*) {
    Lock lock(m_Lock);
    bool finalized = false;
    if (auto found = m_Properties.find(qvDIPFinalizedCalc); found != m_Properties.end())
        found->second.toBool(&finalized);
    return S_OK;
}

}  // namespace QVCOMMONOBJECTSLib
