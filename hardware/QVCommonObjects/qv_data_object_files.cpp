// The data object in files: Save, Load and LoadSPCSubfile through the data
// file reader and writer, and the diagnostic dump.

#include <charconv>
#include <cmath>

#include "hardware/QVCommonObjects/qv_data_io.h"
#include "hardware/QVCommonObjects/qv_data_object.h"
#include "platform/com/class_registry.h"
#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"

namespace QVCOMMONOBJECTSLib {

namespace os = kestrola::os;

using namespace QVSYSTEMLIBLib;
using com::ComPtr;
using com::Variant;
using com::VARIANT;

namespace {

// Every file of the data object is an SPC "X and Y values" file.
constexpr int32_t kFileTypeCode = 1602;

bool NamesTextFile(const std::u16string& fileName) {
    return os::toLowerUtf16(fileName).find(u".txt") != std::u16string::npos;
}

// The name with the description inserted before the extension (the part
// from the last '.' of the file's own name), ':' written as '_'.
std::u16string NameWithDescription(const std::u16string& fileName, std::u16string description) {
    std::replace(description.begin(), description.end(), u':', u'_');
    const size_t folder = fileName.find_last_of(u"\\/");
    size_t dot = fileName.rfind(u'.');
    if (dot == std::u16string::npos || (folder != std::u16string::npos && dot < folder))
        dot = fileName.size();
    if (description.empty()) return fileName;
    return fileName.substr(0, dot) + u"_" + description + fileName.substr(dot);
}

std::string Fixed(double value, int decimals) {
    char buffer[64];
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return std::string(buffer, written.ptr);
}

}  // namespace

HRESULT CQVDataObject::Save(const std::u16string& fileName) {
    Lock lock(m_Lock);
    if (HRESULT hr = RequireInitialized("CQVDataObject::Save"); FAILED(hr)) return hr;
    const std::u16string name = NameWithDescription(fileName, m_Description);
    if (NamesTextFile(fileName)) m_FileType = qvTabDelimitted;

    CQVDataIO io(&m_Log);
    io.SetDataFormat(m_FileType);
    if (HRESULT hr = io.SetFileType(kFileTypeCode); FAILED(hr)) return hr;
    if (HRESULT hr = io.SetDataFileName(os::utf16ToUtf8(name).c_str()); FAILED(hr)) return hr;
    if (m_NumberOfDimensions == 1) {
        io.SetNumberXData(static_cast<uint32_t>(m_Dims[0]));
        io.SetNumberYData(1);
        io.SetFirstX(static_cast<float>(m_Offsets[0]));
        io.SetLastX(static_cast<float>(m_Offsets[0] + m_Dims[0]));
        io.SetFirstY(1.0f);
        io.SetLastY(1.0f);
        io.SetBinningX(1);
    } else if (m_NumberOfDimensions == 2) {
        io.SetNumberXData(static_cast<uint32_t>(m_Dims[0]));
        io.SetNumberYData(static_cast<uint32_t>(m_Dims[1]));
        io.SetFirstX(static_cast<float>(m_Offsets[0]));
        io.SetFirstY(static_cast<float>(m_Offsets[1]));
        io.SetLastX(static_cast<float>(m_Dims[0] - 1));
        io.SetLastY(static_cast<float>(m_Dims[1] - 1));
        io.SetBinningX(1);
        io.SetBinningY(1);
    }
    ComPtr<IQVAxis> axis = AxisOf(1);
    Variant xValues;
    if (axis) axis->GetValuesByArray(xValues.put());
    io.SetReadData(xValues);
    // Formats without an array type cannot be written.
    if (HRESULT hr = PackageRawDataAsVariant(); FAILED(hr)) return hr;
    io.SetData(m_Packaged);
    return io.WriteToFile();
}

HRESULT CQVDataObject::Load(const std::u16string& fileName) {
    return LoadFile(fileName, 0, false);
}

HRESULT CQVDataObject::LoadSPCSubfile(const std::u16string& fileName, int32_t subFile) {
    return LoadFile(fileName, subFile, true);
}

HRESULT CQVDataObject::LoadFile(const std::u16string& fileName, int32_t subFile, bool subFileMode) {
    Lock lock(m_Lock);
    InvalidateCaches();
    if (NamesTextFile(fileName)) m_FileType = qvTabDelimitted;
    CQVDataIO io(&m_Log);
    io.SetDataFormat(m_FileType);
    if (HRESULT hr = io.SetFileType(kFileTypeCode); FAILED(hr)) return hr;
    if (HRESULT hr = io.SetDataFileName(os::utf16ToUtf8(fileName).c_str()); FAILED(hr)) return hr;
    // The file is read whole before the object changes: a file that cannot
    // be read, or whose data do not fill the shape it declares, leaves the
    // object as it was.
    Variant data;
    if (HRESULT hr = io.GetData(data.put(), subFile); FAILED(hr)) return hr;
    uint32_t nx = 0, ny = 0;
    float firstX = 0, lastX = 0;
    io.GetNumberXData(&nx);
    io.GetNumberYData(&ny);
    io.GetFirstX(&firstX);
    io.GetLastX(&lastX);
    Variant xValues;
    io.GetStoredData(xValues.put());

    const bool oneDimensionalArray =
        (data.vt & VT_ARRAY) && data.parray && com::SafeArrayGetDim(data.parray) == 1;
    const bool image = subFileMode ? ny != 1 : (!oneDimensionalArray || ny >= 2);
    std::vector<int32_t> dims{static_cast<int32_t>(nx)};
    if (image) dims.push_back(static_cast<int32_t>(ny));
    uint64_t elements = 1;
    for (int32_t size : dims) elements *= static_cast<uint64_t>(size);
    if (data.vt != (VT_ARRAY | VT_R4) || !data.parray ||
        com::safeArrayElementCount(data.parray) != elements || IsStackedWithAccumulations() ||
        elements > static_cast<uint64_t>(INT32_MAX) / sizeof(float))
        return E_INVALIDARG;

    HRESULT hr =
        Initialize(qvDFFloat, static_cast<int32_t>(dims.size()), dims.data(),
                   Variant(static_cast<int32_t>(m_AppendMode)), Variant(m_AccumulationCount));
    if (FAILED(hr)) return hr;
    if (FAILED(hr = SetRawData(data))) return hr;

    std::vector<double> x;
    if ((xValues.vt & VT_ARRAY) && xValues.parray) {
        const uint64_t count = com::safeArrayElementCount(xValues.parray);
        const float* values = static_cast<const float*>(xValues.parray->pvData);
        if ((xValues.vt & VT_TYPEMASK) == VT_R4)
            for (uint64_t i = 0; i < count; ++i) x.push_back(values[i]);
    }
    // Evenly spaced X values (or too few to tell) are rebuilt from the
    // first and last X; others are taken one by one.
    const bool even = subFileMode || x.size() < 3 ||
                      static_cast<float>(x[1] - x[0]) == static_cast<float>(x[2] - x[1]);
    std::vector<double> axisValues(nx);
    for (uint32_t j = 0; j < nx; ++j)
        axisValues[j] = even ? (nx > 1 ? firstX + j * (double(lastX) - firstX) / (nx - 1) : firstX)
                             : (j < x.size() ? x[j] : 0.0);
    SetAxisValues(1, axisValues);

    qvUnits xUnits = qvuUndefined, yUnits = qvuUndefined;
    io.SPCXTypeToUnits(&xUnits);
    io.SPCYTypeToUnits(&yUnits);
    if (ComPtr<IQVAxis> axis = AxisOf(1)) axis->put_Units(xUnits);
    SetPropertyValue(qvDIPXAxisUnitsVal, Variant(static_cast<int32_t>(xUnits)));
    ComPtr<IQVConverter> converter;
    if (SUCCEEDED(com::createInstance(kConverterInterfaceProgId, &converter)) && converter) {
        com::BStr text;
        if (SUCCEEDED(converter->GetStringFromUnits(yUnits, text.put())))
            SetPropertyValue(qvDIPYAxisUnitsString, Variant(text.view()));
    }
    return S_OK;
}

HRESULT CQVDataObject::DumpToFile(const std::u16string&) {
    Lock lock(m_Lock);
    static const char* const kName = "CQVDataObject::DumpToFile";
    m_Log.Log(2200, "[%s] Data Object Dump", kName);
    m_Log.Log(2200,
              "[%s] Description [%s], NumDims[%ld], Accumulations[%ld], DataSize in Bytes[%ld]",
              kName, m_Description, m_NumberOfDimensions, m_AccumulationCount, m_Data.size());
    m_Log.Log(2200, "[%s] {Current}--> Acc [%ld], DataPoint Index[%ld]", kName, m_AccumulationIndex,
              m_CurrentDataPointIndex);

    auto label = m_Properties.find(qvDIPDataLabel);
    std::u16string text;
    if (label == m_Properties.end() || FAILED(label->second.toText(&text)) || text != u"Lifetime")
        return S_OK;
    int32_t sampleType = 0;
    if (auto sample = m_Properties.find(qvDIPSampleType); sample != m_Properties.end())
        sample->second.toInt32(&sampleType);
    const char16_t* name =
        sampleType != 0 && sampleType != 2 && sampleType != 4 ? u"flStd.prn" : u"flUnk.prn";
    std::string dump;
    const size_t count = ElementCount();
    if (m_NumberOfDimensions == 1) {
        for (size_t i = 0; i < count; ++i) dump += Fixed(GetValueAtIndex(i), 7) + "\n";
    } else if (m_NumberOfDimensions == 2) {
        const std::vector<double> x = AxisValues(1);
        const std::vector<double> y = AxisValues(2);
        for (double value : x) dump += "X: " + Fixed(value, 2);
        const int64_t d1 = m_Dims[0], d2 = m_Dims[1];
        for (int64_t row = std::max(m_Offsets[1], 0); row < d2; ++row) {
            dump += "Y: " + Fixed(static_cast<size_t>(row) < y.size() ? y[row] : 0, 2);
            for (int64_t column = std::max(m_Offsets[0], 0); column < d1; ++column)
                dump += Fixed(GetValueAtIndex(static_cast<size_t>(row * d1 + column)), 2);
        }
    }
    // The dump folder lies in the user's data folder; a dump that cannot be
    // written is skipped.
    os::writeWholeFile(os::mapPath(std::u16string(u"DUMP\\") + name, os::PathAccess::write), dump);
    return S_OK;
}

}  // namespace QVCOMMONOBJECTSLib
