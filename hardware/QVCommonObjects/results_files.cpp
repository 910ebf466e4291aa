// Overlays, image assembly, Save, DumpToFile and MakeFakeResult of the
// results object.

#include <algorithm>
#include <cstring>
#include <string>

#include "hardware/QVCommonObjects/array_elements.h"
#include "hardware/QVCommonObjects/common_objects_library.h"
#include "hardware/QVCommonObjects/data_object_access.h"
#include "hardware/QVCommonObjects/qv_data_formats.h"
#include "hardware/QVCommonObjects/results_object.h"
#include "platform/com/safe_array.h"

namespace QVCOMMONOBJECTSLib {

using namespace kestrola::com;
using namespace QVSYSTEMLIBLib;

namespace {

constexpr int32_t kTraceLevel = 3400;

std::u16string decimal(int64_t n) {
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

// The element type under which an object of `format` exports its elements.
VARTYPE imageTypeOf(qvDataObjectDataFormat format, CQVLogger& log) {
    const VARTYPE type = VariantTypeFromQVFormat(format);
    if (type == VT_EMPTY && format != qvDFLongDouble)
        log.Log(kTraceLevel, "%s: Unrecognized QV Data Format type [%l]\n",
                "CQVDataObject::VariantTypeFromQVFormat", format);
    return type;
}

bool isFloatType(VARTYPE vt) {
    return vt == VT_R4 || vt == VT_R8;
}

// True when the first axis runs downwards or the object was flipped.
bool isReversed(IQVDataObject* object) {
    if (intPropertyOf(object, qvDIPFlippedX) != 0) return true;
    double first = 0;
    double last = 0;
    return firstAxisEnds(object, &first, &last) && !(last >= first);
}

}  // namespace

std::u16string CQVResultsObject::numberedFileName(std::u16string_view name, int32_t n) {
    if (n == 1) return std::u16string(name);
    std::u16string numbered(name);
    // The first "." of the file's own name: a dot in a folder's name (a
    // "data.old" or a hidden ".results") must not send the file elsewhere.
    const size_t slash = numbered.find_last_of(u"\\/");
    const size_t start = slash == std::u16string::npos ? 0 : slash + 1;
    const size_t dot = numbered.find(u'.', start);
    numbered.insert(dot == std::u16string::npos ? numbered.size() : dot, decimal(n));
    return numbered;
}

HRESULT CQVResultsObject::AppendOverlayFile(BSTR FileName, BSTR identifier) {
    ComPtr<IQVDataObject> overlay;
    HRESULT hr = createInstance(kDataInterfaceProgId, &overlay);
    if (FAILED(hr)) return hr;
    if (!overlay) return E_FAIL;
    // A file that cannot be read leaves the overlays as they were.
    hr = overlay->Load(FileName);
    if (FAILED(hr)) return hr;
    DataObjectPtr replaced;
    std::lock_guard guard(lock_);
    auto& slot = overlays_[std::u16string(bstrView(identifier))];
    replaced = std::exchange(slot, overlay);
    return S_OK;
}

HRESULT CQVResultsObject::giveOverlayLocked(VARIANT* identifier, IQVDataObject** dataObj) {
    VariantClear(identifier);
    *dataObj = nullptr;
    if (overlayCursor_ == overlays_.end()) {
        identifier->vt = VT_I4;
        identifier->lVal = 0;
        return S_OK;
    }
    identifier->vt = VT_BSTR;
    identifier->bstrVal = allocBstr(overlayCursor_->first);
    return overlayCursor_->second.copyTo(dataObj);
}

HRESULT CQVResultsObject::GetFirstOverlay(VARIANT* identifier, IQVDataObject** dataObj) {
    if (!identifier || !dataObj) return E_POINTER;
    std::lock_guard guard(lock_);
    overlayCursor_ = overlays_.begin();
    return giveOverlayLocked(identifier, dataObj);
}

HRESULT CQVResultsObject::GetNextOverlay(VARIANT* identifier, IQVDataObject** dataObj) {
    if (!identifier || !dataObj) return E_POINTER;
    std::lock_guard guard(lock_);
    if (overlayCursor_ != overlays_.end()) ++overlayCursor_;
    return giveOverlayLocked(identifier, dataObj);
}

HRESULT CQVResultsObject::InterpretAsImage(int32_t maxXCount, int32_t maxYCount, VARIANT* image) {
    if (!image) return E_POINTER;
    if (maxXCount <= 0 || maxYCount <= 0) return E_INVALIDARG;
    const Entries entries = snapshot();
    if (entries.empty()) return E_FAIL;  // nothing says what the elements are
    qvDataObjectDataFormat format = qvDFUndefined;
    entries.front().second->get_DataFormat(&format);
    const VARTYPE vt = imageTypeOf(format, log_);
    if (vt == VT_EMPTY) return E_FAIL;
    const SAFEARRAYBOUND bounds[] = {{static_cast<uint32_t>(maxXCount), 0},
                                     {static_cast<uint32_t>(maxYCount), 0}};
    SAFEARRAY* assembled = SafeArrayCreate(vt, 2, bounds);
    if (!assembled) return E_OUTOFMEMORY;
    for (size_t i = 0; i < entries.size(); ++i)
        copyDataObjectToImage(maxXCount, maxYCount, entries[i].second.get(),
                              static_cast<int32_t>(i), assembled);
    VariantClear(image);
    image->vt = VT_ARRAY | vt;
    image->parray = assembled;
    return S_OK;
}

HRESULT CQVResultsObject::copyDataObjectToImage(int32_t maxXCount, int32_t maxYCount,
                                                IQVDataObject* object, int32_t storeIndex,
                                                SAFEARRAY* image) {
    Variant data;
    HRESULT hr = object->GetDataAsArray(data.put(), Variant::missing(), Variant::missing());
    SAFEARRAY* elements = (data.vt & VT_ARRAY) ? data.parray : nullptr;
    if (SUCCEEDED(hr) && !elements) hr = E_FAIL;
    if (FAILED(hr)) {
        log_.Log(kTraceLevel, "%s: Failed to get data ptr for data objects [%ld]",
                 "CQVResultsObject::CopyDataObjectToImage", hr);
        return hr;
    }
    const bool reversed = isReversed(object);
    qvDataObjectDataFormat format = qvDFUndefined;
    int32_t dims = 0;
    object->get_DataFormat(&format);
    object->get_NumberOfDimensions(&dims);

    int32_t rowLength = 0;
    int32_t rows = 1;
    int32_t xOffset = 1;
    int32_t firstRow = storeIndex;  // a one-dimensional object is one row, in store order
    if (dims == 2) {
        int32_t yOffset = 1;
        object->GetOffset(1, &xOffset);
        object->GetOffset(2, &yOffset);
        object->GetDimension(1, &rowLength);
        object->GetDimension(2, &rows);
        firstRow = std::max(yOffset, 1) - 1;
    } else if (dims == 1) {
        object->GetOffset(1, &xOffset);
        object->GetDimension(1, &rowLength);
    } else {
        return S_OK;
    }
    // Offsets count from 1; an object whose offsets were never set starts at
    // the first column and row.
    xOffset = std::max(xOffset, 1);
    const int64_t firstColumn =
        reversed ? int64_t{maxXCount} - (xOffset - 1) - rowLength : int64_t{xOffset} - 1;

    // Elements are copied as stored; only an element of the image's kind and
    // size can be. The block is cut to the image and to what the array holds.
    const uint32_t size = image->cbElements;
    if (elementSizeOf(elements->vt) != size ||
        isFloatType(elements->vt) != isFloatType(image->vt)) {
        log_.Log(kTraceLevel, "%s: Unknown Data Format [%ld]",
                 "CQVResultsObject::CopyDataObjectToImage", format);
        return S_OK;
    }
    const uint64_t available = safeArrayElementCount(elements);
    const auto* source = static_cast<const char*>(elements->pvData);
    auto* target = static_cast<char*>(image->pvData);
    const int64_t columnFrom = std::max<int64_t>(0, -firstColumn);
    const int64_t columnTo = std::min<int64_t>(rowLength, int64_t{maxXCount} - firstColumn);
    for (int64_t r = 0; r < rows && columnFrom < columnTo; ++r) {
        const int64_t imageRow = int64_t{firstRow} + r;
        if (imageRow < 0 || imageRow >= maxYCount) continue;
        const uint64_t sourceFirst = uint64_t(r * rowLength + columnFrom);
        if (sourceFirst >= available) break;
        const uint64_t count =
            std::min<uint64_t>(uint64_t(columnTo - columnFrom), available - sourceFirst);
        const uint64_t targetFirst = uint64_t(imageRow * maxXCount + firstColumn + columnFrom);
        std::memcpy(target + targetFirst * size, source + sourceFirst * size, count * size);
    }
    return S_OK;
}

HRESULT CQVResultsObject::Save(BSTR FileName) {
    const std::u16string_view name = bstrView(FileName);
    HRESULT result = S_OK;
    int32_t n = 0;
    for (const auto& entry : snapshot()) {
        const BStr numbered(numberedFileName(name, ++n));
        const HRESULT hr = entry.second->Save(numbered.get());
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    return result;
}

HRESULT CQVResultsObject::DumpToFile(BSTR FileName) {
    std::u16string description;
    {
        std::lock_guard guard(lock_);
        description = description_;
    }
    log_.LogWide(kTraceLevel, u"ResultObject\n============\nDescription: %s\n", description);
    for (const auto& entry : snapshot()) {
        log_.LogWide(kTraceLevel, u"DataObject ID: %s\n", entry.first);
        entry.second->DumpToFile(FileName);
    }
    log_.Log(kTraceLevel, "\n==============\nEnd Of Result Dump\n=============\n");
    return S_OK;
}

HRESULT CQVResultsObject::MakeFakeResult(qvDataObjectDataFormat DataFormat, int32_t numDataObjects,
                                         int32_t dimsPerDataObject, int32_t* dataObjectDims) {
    for (int32_t i = 0; i < numDataObjects; ++i) {
        ComPtr<IQVDataProvider> object;
        HRESULT hr = createInstance(kDataInterfaceProgId, &object);
        if (FAILED(hr)) return hr;
        if (!object) return E_FAIL;
        hr = object->Initialize(DataFormat, dimsPerDataObject, dataObjectDims, Variant::missing(),
                                Variant::missing());
        if (FAILED(hr)) return hr;
        object->MakeFakeData(Variant::missing());
        AppendDataObject(object.get(), Variant(u"FakeData" + decimal(i)));
    }
    return S_OK;
}

}  // namespace QVCOMMONOBJECTSLib
