#pragma once
// A data object for tests that need to see what the results object asks of
// one: every operation answers E_NOTIMPL until a test overrides it.

#include <map>
#include <string>
#include <vector>

#include "hardware/QVSystemLib/qv_interfaces.h"
#include "hardware/QVSystemLib/qv_type_library.h"
#include "platform/com/dispatch_impl.h"
#include "platform/com/variant.h"

namespace QVCOMMONOBJECTSLib::testing {

using namespace kestrola::com;
using namespace QVSYSTEMLIBLib;

template <class Self>
class StubDataObject : public Object<DispatchImpl<IQVDataProvider, Self>> {
public:
    static const InterfaceInfo& dispatchInfo() { return infoOf<IQVDataProvider>(); }

    // IQVDataObject
    HRESULT Save(BSTR) override { return E_NOTIMPL; }
    HRESULT Load(BSTR) override { return E_NOTIMPL; }
    HRESULT get_FileType(qvSupportedFileType*) override { return E_NOTIMPL; }
    HRESULT put_FileType(qvSupportedFileType) override { return E_NOTIMPL; }
    HRESULT get_Dimensions(int32_t*) override { return E_NOTIMPL; }
    HRESULT GetDimension(int32_t, int32_t*) override { return E_NOTIMPL; }
    HRESULT GetOffset(int32_t, int32_t*) override { return E_NOTIMPL; }
    HRESULT GetAxis(int32_t, IQVAxis**) override { return E_NOTIMPL; }
    HRESULT GetRawData(VARIANT*) override { return E_NOTIMPL; }
    HRESULT get_DataLayout(qvDataLayout*) override { return E_NOTIMPL; }
    HRESULT DoOperation(qvOperation, VARIANT, VARIANT) override { return E_NOTIMPL; }
    HRESULT MakeEven(VARIANT) override { return E_NOTIMPL; }
    HRESULT get_DataFormat(qvDataObjectDataFormat*) override { return E_NOTIMPL; }
    HRESULT GetElement(int32_t, int32_t*, VARIANT*) override { return E_NOTIMPL; }
    HRESULT DumpToFile(BSTR) override { return E_NOTIMPL; }
    HRESULT get_NumberOfDimensions(int32_t*) override { return E_NOTIMPL; }
    HRESULT put_Description(BSTR) override { return E_NOTIMPL; }
    HRESULT get_Description(BSTR*) override { return E_NOTIMPL; }
    HRESULT PerformAnalysis(qvAnalysisOperation, VARIANT*) override { return E_NOTIMPL; }
    HRESULT GetDataAsArray(VARIANT*, VARIANT, VARIANT) override { return E_NOTIMPL; }
    HRESULT GetDataBinned(int32_t, int32_t, VARIANT*) override { return E_NOTIMPL; }
    HRESULT GetPropertyValue(qvDataItemProperty, VARIANT*) override { return E_NOTIMPL; }
    HRESULT GetCycle(int32_t*) override { return E_NOTIMPL; }
    HRESULT MakeCopy(IQVDataObject**) override { return E_NOTIMPL; }
    HRESULT SetElement(int32_t, int32_t*, VARIANT) override { return E_NOTIMPL; }
    HRESULT GetSubRegionAsArray(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                VARIANT*) override {
        return E_NOTIMPL;
    }
    HRESULT GetSubRegionAsDataObject(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                     IQVDataObject**) override {
        return E_NOTIMPL;
    }
    HRESULT GetBinnedAsDataObject(int32_t, int32_t, IQVDataObject**) override { return E_NOTIMPL; }
    HRESULT GetDataForAxisValue(VARIANT, VARIANT*) override { return E_NOTIMPL; }
    HRESULT OnAbort() override { return E_NOTIMPL; }
    HRESULT ConvertToDouble() override { return E_NOTIMPL; }
    HRESULT LoadSPCSubfile(BSTR, int32_t) override { return E_NOTIMPL; }
    HRESULT GetCCDDataAppendMode(qvAppendDataMode*) override { return E_NOTIMPL; }
    // IQVDataProvider
    HRESULT Initialize(qvDataObjectDataFormat, int32_t, int32_t*, VARIANT, VARIANT) override {
        return E_NOTIMPL;
    }
    HRESULT SetOffset(int32_t, int32_t) override { return E_NOTIMPL; }
    HRESULT SetAxis(int32_t, IQVAxis*, int32_t) override { return E_NOTIMPL; }
    HRESULT SetRawData(VARIANT) override { return E_NOTIMPL; }
    HRESULT MakeFakeData(VARIANT) override { return E_NOTIMPL; }
    HRESULT Clear() override { return E_NOTIMPL; }
    HRESULT AppendDataPoint(VARIANT) override { return E_NOTIMPL; }
    HRESULT put_CurrentDataPointIndex(int32_t) override { return E_NOTIMPL; }
    HRESULT get_CurrentDataPointIndex(int32_t*) override { return E_NOTIMPL; }
    HRESULT GetDataPtr(VARIANT*) override { return E_NOTIMPL; }
    HRESULT put_SignalIndex(int32_t) override { return E_NOTIMPL; }
    HRESULT get_SignalIndex(int32_t*) override { return E_NOTIMPL; }
    HRESULT AppendDataObject(IQVDataObject*) override { return E_NOTIMPL; }
    HRESULT put_AppendMode(qvAppendDataMode) override { return E_NOTIMPL; }
    HRESULT get_AppendMode(qvAppendDataMode*) override { return E_NOTIMPL; }
    HRESULT GetCurrentIndexByDimension(int32_t*, int32_t) override { return E_NOTIMPL; }
    HRESULT SetPropertyValue(qvDataItemProperty, VARIANT) override { return E_NOTIMPL; }
    HRESULT CommitOperation() override { return E_NOTIMPL; }
    HRESULT get_AccumulationIndex(int32_t*) override { return E_NOTIMPL; }
    HRESULT put_AccumulationIndex(int32_t) override { return E_NOTIMPL; }
    HRESULT put_Cycle(int32_t) override { return E_NOTIMPL; }
    HRESULT get_AccumulationCount(int32_t*) override { return E_NOTIMPL; }
    HRESULT put_AccumulationCount(int32_t) override { return E_NOTIMPL; }
    HRESULT GetFirstProperty(qvDataItemProperty*, VARIANT*) override { return E_NOTIMPL; }
    HRESULT GetNextProperty(qvDataItemProperty*, VARIANT*) override { return E_NOTIMPL; }
    HRESULT MakeMirror(IQVDataObject**) override { return E_NOTIMPL; }
    HRESULT GlueDataObject(IQVDataObject*, qvGlueDataMode, VARIANT) override { return E_NOTIMPL; }
    HRESULT FlipX() override { return E_NOTIMPL; }
    HRESULT GetCurrentAccumulationIndex(int32_t*) override { return E_NOTIMPL; }
    HRESULT GetFirstEventMarker(VARIANT*, int32_t*, int32_t*) override { return E_NOTIMPL; }
    HRESULT GetNextEventMarker(VARIANT*, int32_t*, int32_t*) override { return E_NOTIMPL; }
    HRESULT SetEventMarker(VARIANT) override { return E_NOTIMPL; }
    HRESULT GetEventMarker(VARIANT*, int32_t, int32_t) override { return E_NOTIMPL; }
    HRESULT AppendDataPointAsArray(VARIANT) override { return E_NOTIMPL; }
    HRESULT GroupDataObjects(IQVDataObject*) override { return E_NOTIMPL; }
    HRESULT ClearEventMarkers() override { return E_NOTIMPL; }
};

// Description, cycle and properties, a Save and an AppendDataObject with a
// chosen answer, and a record of the objects handed to GroupDataObjects,
// GlueDataObject (with the glue's mode and overlap) and AppendDataObject and
// of the file names given to Save.
class RecordingDataObject final : public StubDataObject<RecordingDataObject> {
public:
    RecordingDataObject(std::u16string description, int32_t cycle = 1)
        : description_(std::move(description)), cycle_(cycle) {}

    HRESULT get_Description(BSTR* description) override {
        *description = allocBstr(description_);
        return S_OK;
    }
    HRESULT GetCycle(int32_t* cycle) override {
        *cycle = cycle_;
        return S_OK;
    }
    HRESULT GetPropertyValue(qvDataItemProperty property, VARIANT* value) override {
        VariantClear(value);
        const auto found = properties_.find(property);
        return found == properties_.end() ? S_OK : VariantCopy(value, &found->second);
    }
    HRESULT SetPropertyValue(qvDataItemProperty property, VARIANT value) override {
        properties_[property] = Variant(value);
        return S_OK;
    }
    HRESULT GroupDataObjects(IQVDataObject* object) override {
        BStr description;
        object->get_Description(description.put());
        grouped.push_back(description.str());
        return S_OK;
    }
    HRESULT GlueDataObject(IQVDataObject* object, qvGlueDataMode mode, VARIANT overlap) override {
        BStr description;
        object->get_Description(description.put());
        glued.push_back(description.str());
        glueModes.push_back(mode);
        overlaps.emplace_back(overlap);
        return S_OK;
    }
    HRESULT AppendDataObject(IQVDataObject* object) override {
        BStr description;
        object->get_Description(description.put());
        appended.push_back(description.str());
        return appendResult;
    }
    HRESULT Save(BSTR fileName) override {
        saved.emplace_back(bstrView(fileName));
        return saveResult;
    }

    std::vector<std::u16string> grouped;
    std::vector<std::u16string> glued;
    std::vector<qvGlueDataMode> glueModes;
    std::vector<Variant> overlaps;
    std::vector<std::u16string> appended;
    std::vector<std::u16string> saved;
    HRESULT saveResult = S_OK;
    HRESULT appendResult = E_NOTIMPL;  // an accumulation is refused unless a test says otherwise

private:
    std::u16string description_;
    int32_t cycle_;
    std::map<int32_t, Variant> properties_;
};

}  // namespace QVCOMMONOBJECTSLib::testing
