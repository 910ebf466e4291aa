// Member tables of the data interfaces: dispatch ids, kinds and parameter
// types, from which late binding and type information come.

#include "hardware/QVSystemLib/qv_type_library.h"

#include <vector>

#include "hardware/QVSystemLib/qv_dispatch_args.h"
#include "hardware/QVSystemLib/qv_interfaces.h"
#include "hardware/QVSystemLib/qv_left_out_arguments.h"
#include "hardware/QVSystemLib/qv_member_chain.h"

namespace QVSYSTEMLIBLib {

using namespace kestrola::com;

namespace {

// Dimensions writes one long for every dimension into its caller's array.
// A late-bound caller has room for one: the sizes go into room for all of
// them and the first is the answer.
HRESULT lateBoundDimensions(IDispatch* self, VARIANT*, VARIANT* result, uint32_t*,
                            bool* memberFailed) {
    // Upper bound on the room allocated below, since the count comes from the object. A count of
    // 65536 still passes and takes 256 KiB of longs; 65537 is turned away.
    constexpr int32_t kMostDimensions = 1 << 16;
    // The cast has no run-time check, so self has to be an IQVDataObject. That holds as long as
    // this function is reached through the entry for Dimensions in that interface's own table, or
    // through an interface that derives from it.
    auto* object = static_cast<IQVDataObject*>(self);
    int32_t count = 0;
    // A failed call, a zero and a negative count all become 1. This keeps the vector below from
    // being empty, so sizes.data() points at real storage and sizes[0] exists when the answer is
    // read.
    if (FAILED(object->get_NumberOfDimensions(&count)) || count < 1) count = 1;
    // Checked before the vector is built, so an absurd count ends in a plain failure and not in a
    // huge allocation or an exception leaving a COM call.
    if (count > kMostDimensions) {
        *memberFailed = true;
        // The flag is set as it would be had the getter itself failed, so the caller sees a
        // failure of the member and not a badly formed call. The result variant is left as it
        // came.
        return E_FAIL;
    }
    // Filled with zeros, so a getter that writes fewer sizes than the count leaves 0 in the rest
    // and not stray memory. The vector owns the room and frees it on the way out.
    std::vector<int32_t> sizes(static_cast<size_t>(count), 0);
    // The getter is given no length. It relies on the array having as many longs as
    // get_NumberOfDimensions reports, which is why that call has to come first and why its answer
    // sizes the vector.
    const HRESULT hr = object->get_Dimensions(sizes.data());
    *memberFailed = FAILED(hr);
    // A caller may pass no result variant; the getter has still run and its HRESULT is still
    // returned. On failure the variant is not touched, so it never holds a half-made answer.
    if (SUCCEEDED(hr) && result) {
        // Releases what the variant held before, such as a string or an interface pointer, which
        // plain assignment to its fields would leak. The caller must therefore hand in an
        // initialised variant.
        VariantClear(result);
        // The tag and the union field are set as a pair: VT_I4 tells the reader that lVal is the
        // field in use.
        result->vt = VT_I4;
        // With three dimensions of 1024, 256 and 10, sizes holds those three values and the
        // late-bound caller receives 1024. The others can be had one at a time through
        // GetDimension.
        result->lVal = sizes[0];
    }
    // Handed back unchanged, so a success code other than S_OK also reaches the caller.
    return hr;
}

// Builds the table entry for Dimensions at compile time: first the ordinary property entry, then a
// replacement for its invoke function. Being constexpr lets it stand inside the constexpr table
// below.
constexpr MemberInfo dimensionsMember() {
    // The name, the dispatch id 4 and the description of the parameter still come from the
    // getter's own signature, so type information shows the property as it is declared.
    MemberInfo m = propGet<&IQVDataObject::get_Dimensions>(u"Dimensions", 4);
    // Changes the late-bound path alone. Callers that go through the interface pointer call
    // get_Dimensions directly and must bring an array with room for the full set of sizes.
    m.invoke = &lateBoundDimensions;
    return m;
}

// GetElement, SetElement, Initialize and MakeFakeResult take a count and a
// reference to that many longs. A late-bound caller's reference holds one
// long: a count above one would have the member read past it, so it is
// refused as a mismatched list.
template <const MemberInfo& Bound, uint16_t CountAt, uint16_t ListAt>
HRESULT invokeWithOneLongList(IDispatch* self, VARIANT* args, VARIANT* result, uint32_t* badArg,
                              bool* memberFailed) {
    // CountAt and ListAt are zero-based positions in args. The count is examined through this
    // local Variant, while args itself is what goes on to the member.
    Variant count(args[CountAt]);
    // The conversion lets a count sent as another numeric type be judged by its value: a double
    // 3.0 becomes 3 and is refused. A count of 1 or below goes on, and so does one that cannot be
    // converted, which is then left to the ordinary binding to judge.
    if (SUCCEEDED(count.changeType(VT_I4)) && count.lVal > 1) {
        // Names the list and not the count as the argument at fault, because it is the list that
        // is too short for the count. The pointer may be null when the caller does not want the
        // position.
        if (badArg) *badArg = ListAt;
        // Returned before the member is called, so the object is unchanged. memberFailed is not
        // written here, which keeps a refused argument apart from a failure inside the member.
        return DISP_E_TYPEMISMATCH;
    }
    // Bound still has the invoke function it was built with, so this reaches the ordinary binding
    // and does not come back into this wrapper. Result, badArg and memberFailed are filled in
    // there.
    return Bound.invoke(self, args, result, badArg, memberFailed);
}

// Makes a copy of an entry whose calls pass through the count check first. Bound is a reference
// template parameter, so it needs an object with static storage; a temporary from method<...>()
// cannot be named here. That is why the entries to be wrapped are constants of their own.
template <const MemberInfo& Bound, uint16_t CountAt, uint16_t ListAt>
constexpr MemberInfo oneLongList() {
    // Copied so that name, id, kind and parameter types stay as they were and the original entry
    // keeps its own invoke function.
    MemberInfo member = Bound;
    // An invoke function is a plain pointer with no room for extra state, so the target entry and
    // the two positions are built into the function as template arguments. Each combination gets
    // its own instance.
    member.invoke = &invokeWithOneLongList<Bound, CountAt, ListAt>;
    return member;
}

// Wrapped in the table with positions 0 and 1. A late-bound call with a count of 2 comes back as
// DISP_E_TYPEMISMATCH with badArg set to 1. This unwrapped entry must not go into the table
// itself, or the check would be bypassed.
constexpr MemberInfo kGetElementBound = method<&IQVDataObject::GetElement>(u"GetElement", 13);
// Takes the same positions as GetElement, 0 for the count and 1 for the list.
constexpr MemberInfo kSetElementBound =
    methodNoResult<&IQVDataObject::SetElement>(u"SetElement", 23);
// Here another argument comes before the count, so the positions are 1 and 2, and a refused list
// is reported as argument 2. If the parameters of Initialize ever move, the positions given in the
// table have to move with them; the compiler does not compare them with the signature.
constexpr MemberInfo kInitializeBound =
    methodNoResult<&IQVDataProvider::Initialize>(u"Initialize", 500, 2);
// Two arguments come before the count, which puts it at position 2 and the list at 3. Id 506 also
// belongs to AppendDataPoint in the data provider's table; the two do not clash because they are
// on separate interfaces.
constexpr MemberInfo kMakeFakeResultBound =
    methodNoResult<&IQVResultsProvider::MakeFakeResult>(u"MakeFakeResult", 506);

// GetEventMarker's point and accumulation are optional plain longs: one
// left out is taken as 0.
constexpr MemberInfo kGetEventMarkerBound =
    methodNoResult<&IQVDataProvider::GetEventMarker>(u"GetEventMarker", 527, 2);

// Ids 1 to 31 of the data object. A property that can be read and written has two entries with one
// name and one id, as FileType does under 3, and the kind of the entry tells them apart.
// Late-bound callers may have the numbers built in, so an existing id must not be reused or
// shifted. Dimensions, GetElement and SetElement carry invoke functions of their own.
constexpr MemberInfo kIQVDataObjectOwn[] = {
    methodNoResult<&IQVDataObject::Save>(u"Save", 1),
    methodNoResult<&IQVDataObject::Load>(u"Load", 2),
    propGet<&IQVDataObject::get_FileType>(u"FileType", 3),
    propPut<&IQVDataObject::put_FileType>(u"FileType", 3),
    dimensionsMember(),
    method<&IQVDataObject::GetDimension>(u"GetDimension", 5),
    method<&IQVDataObject::GetOffset>(u"GetOffset", 6),
    method<&IQVDataObject::GetAxis>(u"GetAxis", 7),
    method<&IQVDataObject::GetRawData>(u"GetRawData", 8),
    propGet<&IQVDataObject::get_DataLayout>(u"DataLayout", 9),
    methodNoResult<&IQVDataObject::DoOperation>(u"DoOperation", 10, 1),
    methodNoResult<&IQVDataObject::MakeEven>(u"MakeEven", 11, 1),
    propGet<&IQVDataObject::get_DataFormat>(u"DataFormat", 12),
    oneLongList<kGetElementBound, 0, 1>(),
    methodNoResult<&IQVDataObject::DumpToFile>(u"DumpToFile", 14),
    propGet<&IQVDataObject::get_NumberOfDimensions>(u"NumberOfDimensions", 15),
    propPut<&IQVDataObject::put_Description>(u"Description", 16),
    propGet<&IQVDataObject::get_Description>(u"Description", 16),
    methodNoResult<&IQVDataObject::PerformAnalysis>(u"PerformAnalysis", 17),
    methodNoResult<&IQVDataObject::GetDataAsArray>(u"GetDataAsArray", 18, 2),
    methodNoResult<&IQVDataObject::GetDataBinned>(u"GetDataBinned", 19),
    method<&IQVDataObject::GetPropertyValue>(u"GetPropertyValue", 20),
    method<&IQVDataObject::GetCycle>(u"GetCycle", 21),
    method<&IQVDataObject::MakeCopy>(u"MakeCopy", 22),
    oneLongList<kSetElementBound, 0, 1>(),
    method<&IQVDataObject::GetSubRegionAsArray>(u"GetSubRegionAsArray", 24),
    method<&IQVDataObject::GetSubRegionAsDataObject>(u"GetSubRegionAsDataObject", 25),
    method<&IQVDataObject::GetBinnedAsDataObject>(u"GetBinnedAsDataObject", 26),
    method<&IQVDataObject::GetDataForAxisValue>(u"GetDataForAxisValue", 27),
    methodNoResult<&IQVDataObject::OnAbort>(u"OnAbort", 28),
    methodNoResult<&IQVDataObject::ConvertToDouble>(u"ConvertToDouble", 29),
    methodNoResult<&IQVDataObject::LoadSPCSubfile>(u"LoadSPCSubfile", 30),
    method<&IQVDataObject::GetCCDDataAppendMode>(u"GetCCDDataAppendMode", 31),
};

// The members the provider adds to the data object, with ids 500 to 530. Starting well above the
// base's 31 keeps the two ranges apart when they are joined in one interface. Cycle has a setter
// and no getter here; reading goes through the base's GetCycle. A new member needs an id unused in
// both tables.
constexpr MemberInfo kIQVDataProviderOwn[] = {
    oneLongList<kInitializeBound, 1, 2>(),
    methodNoResult<&IQVDataProvider::SetOffset>(u"SetOffset", 501),
    methodNoResult<&IQVDataProvider::SetAxis>(u"SetAxis", 502),
    methodNoResult<&IQVDataProvider::SetRawData>(u"SetRawData", 503),
    methodNoResult<&IQVDataProvider::MakeFakeData>(u"MakeFakeData", 504, 1),
    methodNoResult<&IQVDataProvider::Clear>(u"Clear", 505),
    methodNoResult<&IQVDataProvider::AppendDataPoint>(u"AppendDataPoint", 506),
    propPut<&IQVDataProvider::put_CurrentDataPointIndex>(u"CurrentDataPointIndex", 507),
    propGet<&IQVDataProvider::get_CurrentDataPointIndex>(u"CurrentDataPointIndex", 507),
    methodNoResult<&IQVDataProvider::GetDataPtr>(u"GetDataPtr", 508),
    propPut<&IQVDataProvider::put_SignalIndex>(u"SignalIndex", 509),
    propGet<&IQVDataProvider::get_SignalIndex>(u"SignalIndex", 509),
    methodNoResult<&IQVDataProvider::AppendDataObject>(u"AppendDataObject", 510),
    propPut<&IQVDataProvider::put_AppendMode>(u"AppendMode", 511),
    propGet<&IQVDataProvider::get_AppendMode>(u"AppendMode", 511),
    methodNoResult<&IQVDataProvider::GetCurrentIndexByDimension>(u"GetCurrentIndexByDimension",
                                                                 512),
    methodNoResult<&IQVDataProvider::SetPropertyValue>(u"SetPropertyValue", 513),
    methodNoResult<&IQVDataProvider::CommitOperation>(u"CommitOperation", 514),
    propGet<&IQVDataProvider::get_AccumulationIndex>(u"AccumulationIndex", 515),
    propPut<&IQVDataProvider::put_AccumulationIndex>(u"AccumulationIndex", 515),
    propPut<&IQVDataProvider::put_Cycle>(u"Cycle", 516),
    propGet<&IQVDataProvider::get_AccumulationCount>(u"AccumulationCount", 517),
    propPut<&IQVDataProvider::put_AccumulationCount>(u"AccumulationCount", 517),
    method<&IQVDataProvider::GetFirstProperty>(u"GetFirstProperty", 518),
    method<&IQVDataProvider::GetNextProperty>(u"GetNextProperty", 519),
    method<&IQVDataProvider::MakeMirror>(u"MakeMirror", 520),
    methodNoResult<&IQVDataProvider::GlueDataObject>(u"GlueDataObject", 521, 1),
    methodNoResult<&IQVDataProvider::FlipX>(u"FlipX", 522),
    method<&IQVDataProvider::GetCurrentAccumulationIndex>(u"GetCurrentAccumulationIndex", 523),
    methodNoResult<&IQVDataProvider::GetFirstEventMarker>(u"GetFirstEventMarker", 524),
    methodNoResult<&IQVDataProvider::GetNextEventMarker>(u"GetNextEventMarker", 525),
    methodNoResult<&IQVDataProvider::SetEventMarker>(u"SetEventMarker", 526),
    leftOutAsEmpty<kGetEventMarkerBound>(),
    methodNoResult<&IQVDataProvider::AppendDataPointAsArray>(u"AppendDataPointAsArray", 528),
    methodNoResult<&IQVDataProvider::GroupDataObjects>(u"GroupDataObjects", 529),
    methodNoResult<&IQVDataProvider::ClearEventMarkers>(u"ClearEventMarkers", 530),
};

// Ids count afresh from 1, since an id has meaning only within its interface: 4 is GetValue here
// and Dimensions on the data object. Label and Units each have a setter and a getter sharing one
// id.
constexpr MemberInfo kIQVAxisOwn[] = {
    methodNoResult<&IQVAxis::SetLimits>(u"SetLimits", 1),
    methodNoResult<&IQVAxis::GetLimits>(u"GetLimits", 2),
    methodNoResult<&IQVAxis::SetValue>(u"SetValue", 3),
    method<&IQVAxis::GetValue>(u"GetValue", 4),
    methodNoResult<&IQVAxis::SetValuesByArray>(u"SetValuesByArray", 5),
    methodNoResult<&IQVAxis::GetValuesByArray>(u"GetValuesByArray", 6),
    method<&IQVAxis::GetIndexNearestValue>(u"GetIndexNearestValue", 7),
    propPut<&IQVAxis::put_Label>(u"Label", 8),
    propGet<&IQVAxis::get_Label>(u"Label", 8),
    propPut<&IQVAxis::put_Units>(u"Units", 9),
    propGet<&IQVAxis::get_Units>(u"Units", 9),
    methodNoResult<&IQVAxis::DumpToFile>(u"DumpToFile", 10),
};

// Ids run from 1 to 31 with no entry for 5, so an id cannot be worked out from an entry's place in
// the table, and the gap should not be closed by renumbering. CurrentCycle is read-only at this
// level.
constexpr MemberInfo kIQVResultsObjectOwn[] = {
    methodNoResult<&IQVResultsObject::Save>(u"Save", 1),
    methodNoResult<&IQVResultsObject::Load>(u"Load", 2),
    method<&IQVResultsObject::GetFirstDataObject>(u"GetFirstDataObject", 3),
    method<&IQVResultsObject::GetNextDataObject>(u"GetNextDataObject", 4),
    propGet<&IQVResultsObject::get_FileType>(u"FileType", 6),
    propPut<&IQVResultsObject::put_FileType>(u"FileType", 6),
    propPut<&IQVResultsObject::put_Description>(u"Description", 7),
    propGet<&IQVResultsObject::get_Description>(u"Description", 7),
    methodNoResult<&IQVResultsObject::DumpToFile>(u"DumpToFile", 8),
    methodNoResult<&IQVResultsObject::DoOperation>(u"DoOperation", 9, 1),
    propGet<&IQVResultsObject::get_DataObjectCount>(u"DataObjectCount", 10),
    methodNoResult<&IQVResultsObject::InterpretAsImage>(u"InterpretAsImage", 11),
    methodNoResult<&IQVResultsObject::GetDataObjectByIndex>(u"GetDataObjectByIndex", 12),
    method<&IQVResultsObject::GetProperty>(u"GetProperty", 13),
    propGet<&IQVResultsObject::get_CurrentCycle>(u"CurrentCycle", 14),
    method<&IQVResultsObject::MakeCopy>(u"MakeCopy", 15),
    methodNoResult<&IQVResultsObject::AppendOverlayFile>(u"AppendOverlayFile", 16),
    method<&IQVResultsObject::GetFirstOverlay>(u"GetFirstOverlay", 17),
    method<&IQVResultsObject::GetNextOverlay>(u"GetNextOverlay", 18),
    method<&IQVResultsObject::GetFirstDataObjectFromDataSet>(u"GetFirstDataObjectFromDataSet", 19),
    method<&IQVResultsObject::GetNextDataObjectFromDataSet>(u"GetNextDataObjectFromDataSet", 20),
    method<&IQVResultsObject::GetDataSetName>(u"GetDataSetName", 21),
    method<&IQVResultsObject::GetFirstRawDataObject>(u"GetFirstRawDataObject", 22),
    method<&IQVResultsObject::GetNextRawDataObject>(u"GetNextRawDataObject", 23),
    method<&IQVResultsObject::GetFirstDataObjectByCycle>(u"GetFirstDataObjectByCycle", 24),
    method<&IQVResultsObject::GetNextDataObjectByCycle>(u"GetNextDataObjectByCycle", 25),
    methodNoResult<&IQVResultsObject::FinalizeResult>(u"FinalizeResult", 26),
    method<&IQVResultsObject::GetFirstDataSource>(u"GetFirstDataSource", 27),
    method<&IQVResultsObject::GetNextDataSource>(u"GetNextDataSource", 28),
    method<&IQVResultsObject::GetFirstDataObjectBySource>(u"GetFirstDataObjectBySource", 29),
    method<&IQVResultsObject::GetNextDataObjectBySource>(u"GetNextDataObjectBySource", 30),
    method<&IQVResultsObject::GetSourceCount>(u"GetSourceCount", 31),
};

// The members the results provider adds, with ids 500 to 513, clear of the base's range.
// CurrentCycle has its setter here under 509 while its getter sits in the base table under 14, so
// the two halves of this property do not share an id as the other pairs do. MakeFakeResult goes
// through the count check, with the count at 2 and the list at 3.
constexpr MemberInfo kIQVResultsProviderOwn[] = {
    methodNoResult<&IQVResultsProvider::AppendResult>(u"AppendResult", 500),
    methodNoResult<&IQVResultsProvider::AppendDataObject>(u"AppendDataObject", 501, 1),
    methodNoResult<&IQVResultsProvider::GetDataObjectById>(u"GetDataObjectById", 502, 1),
    methodNoResult<&IQVResultsProvider::WriteExperimentInfo>(u"WriteExperimentInfo", 503),
    methodNoResult<&IQVResultsProvider::Initialize>(u"Initialize", 504, 1),
    methodNoResult<&IQVResultsProvider::Clear>(u"Clear", 505),
    oneLongList<kMakeFakeResultBound, 2, 3>(),
    methodNoResult<&IQVResultsProvider::SetProperty>(u"SetProperty", 507),
    methodNoResult<&IQVResultsProvider::AppendUpdate>(u"AppendUpdate", 508),
    propPut<&IQVResultsProvider::put_CurrentCycle>(u"CurrentCycle", 509),
    propGet<&IQVResultsProvider::get_CycleCount>(u"CycleCount", 510),
    methodNoResult<&IQVResultsProvider::GlueResult>(u"GlueResult", 511, 1),
    methodNoResult<&IQVResultsProvider::AppendRawDataObject>(u"AppendRawDataObject", 512, 1),
    methodNoResult<&IQVResultsProvider::GroupDataObjects>(u"GroupDataObjects", 513),
};

// Source, Description and Val are read and write pairs under ids 1 to 3. The methods are 4, 5 and
// 8; 6 and 7 have no entry, and GetResult keeps 8 regardless of its place in the table.
constexpr MemberInfo kIQVEventInfoOwn[] = {
    propGet<&IQVEventInfo::get_Source>(u"Source", 1),
    propPut<&IQVEventInfo::put_Source>(u"Source", 1),
    propGet<&IQVEventInfo::get_Description>(u"Description", 2),
    propPut<&IQVEventInfo::put_Description>(u"Description", 2),
    propGet<&IQVEventInfo::get_Val>(u"Val", 3),
    propPut<&IQVEventInfo::put_Val>(u"Val", 3),
    methodNoResult<&IQVEventInfo::AttachData>(u"AttachData", 4),
    methodNoResult<&IQVEventInfo::AttachResults>(u"AttachResults", 5),
    method<&IQVEventInfo::GetResult>(u"GetResult", 8),
};

// Methods alone, with ids 1 to 13 and no properties, so no id occurs twice. The units are walked
// with a first and next pair under 6 and 7.
constexpr MemberInfo kIQVConverterOwn[] = {
    method<&IQVConverter::Convert>(u"Convert", 1),
    methodNoResult<&IQVConverter::SetHardwareProperty>(u"SetHardwareProperty", 2),
    method<&IQVConverter::GetHardwareProperty>(u"GetHardwareProperty", 3),
    method<&IQVConverter::GetUnitsFromString>(u"GetUnitsFromString", 4),
    method<&IQVConverter::GetStringFromUnits>(u"GetStringFromUnits", 5),
    methodNoResult<&IQVConverter::GetFirstQVUnits>(u"GetFirstQVUnits", 6),
    methodNoResult<&IQVConverter::GetNextQVUnits>(u"GetNextQVUnits", 7),
    methodNoResult<&IQVConverter::SetHardwarePropertySlits>(u"SetHardwarePropertySlits", 8),
    method<&IQVConverter::GetHardwarePropertySlits>(u"GetHardwarePropertySlits", 9),
    method<&IQVConverter::ValidateHardwareProperty>(u"ValidateHardwareProperty", 10),
    method<&IQVConverter::GetStringFromUnitsType>(u"GetStringFromUnitsType", 11),
    method<&IQVConverter::ConvertToBaseGrating>(u"ConvertToBaseGrating", 12),
    method<&IQVConverter::RoundOff>(u"RoundOff", 13, 1),
};

// Ids 2201 to 2214 are properties, each with a getter and a setter under the same id; 2215 to 2240
// are methods. When adding a property, give both entries the same name and number, or a late-bound
// caller could read it under one id and fail to write it there.
constexpr MemberInfo kIQVAnalysisReqdOwn[] = {
    propGet<&IQVAnalysisReqd::get_RandomMultiplier>(u"RandomMultiplier", 2201),
    propPut<&IQVAnalysisReqd::put_RandomMultiplier>(u"RandomMultiplier", 2201),
    propGet<&IQVAnalysisReqd::get_CalculationType>(u"CalculationType", 2202),
    propPut<&IQVAnalysisReqd::put_CalculationType>(u"CalculationType", 2202),
    propGet<&IQVAnalysisReqd::get_ClockMultiplier>(u"ClockMultiplier", 2203),
    propPut<&IQVAnalysisReqd::put_ClockMultiplier>(u"ClockMultiplier", 2203),
    propGet<&IQVAnalysisReqd::get_OverSamplingRate>(u"OverSamplingRate", 2204),
    propPut<&IQVAnalysisReqd::put_OverSamplingRate>(u"OverSamplingRate", 2204),
    propGet<&IQVAnalysisReqd::get_FreqRangeType>(u"FreqRangeType", 2205),
    propPut<&IQVAnalysisReqd::put_FreqRangeType>(u"FreqRangeType", 2205),
    propGet<&IQVAnalysisReqd::get_ScaleFactor>(u"ScaleFactor", 2206),
    propPut<&IQVAnalysisReqd::put_ScaleFactor>(u"ScaleFactor", 2206),
    propGet<&IQVAnalysisReqd::get_FilterState>(u"FilterState", 2207),
    propPut<&IQVAnalysisReqd::put_FilterState>(u"FilterState", 2207),
    propGet<&IQVAnalysisReqd::get_CalibrationFactor>(u"CalibrationFactor", 2208),
    propPut<&IQVAnalysisReqd::put_CalibrationFactor>(u"CalibrationFactor", 2208),
    propGet<&IQVAnalysisReqd::get_ChannelFrequency>(u"ChannelFrequency", 2209),
    propPut<&IQVAnalysisReqd::put_ChannelFrequency>(u"ChannelFrequency", 2209),
    propGet<&IQVAnalysisReqd::get_PhaseOffset>(u"PhaseOffset", 2210),
    propPut<&IQVAnalysisReqd::put_PhaseOffset>(u"PhaseOffset", 2210),
    propGet<&IQVAnalysisReqd::get_Amplitude>(u"Amplitude", 2211),
    propPut<&IQVAnalysisReqd::put_Amplitude>(u"Amplitude", 2211),
    propGet<&IQVAnalysisReqd::get_FreqOrder>(u"FreqOrder", 2212),
    propPut<&IQVAnalysisReqd::put_FreqOrder>(u"FreqOrder", 2212),
    propGet<&IQVAnalysisReqd::get_MBClockMultiplier>(u"MBClockMultiplier", 2213),
    propPut<&IQVAnalysisReqd::put_MBClockMultiplier>(u"MBClockMultiplier", 2213),
    propGet<&IQVAnalysisReqd::get_CrossCorrelationInc>(u"CrossCorrelationInc", 2214),
    propPut<&IQVAnalysisReqd::put_CrossCorrelationInc>(u"CrossCorrelationInc", 2214),
    methodNoResult<&IQVAnalysisReqd::SetChannelNumber>(u"SetChannelNumber", 2215),
    methodNoResult<&IQVAnalysisReqd::CalculateFrequency>(u"CalculateFrequency", 2216),
    methodNoResult<&IQVAnalysisReqd::CalculateScale>(u"CalculateScale", 2217),
    methodNoResult<&IQVAnalysisReqd::SetLifetimeProperty>(u"SetLifetimeProperty", 2218),
    methodNoResult<&IQVAnalysisReqd::GetLifetimeProperty>(u"GetLifetimeProperty", 2219),
    methodNoResult<&IQVAnalysisReqd::CalculateCZTransform>(u"CalculateCZTransform", 2220),
    methodNoResult<&IQVAnalysisReqd::CalculateZRWDisplayData>(u"CalculateZRWDisplayData", 2221),
    methodNoResult<&IQVAnalysisReqd::CalculateStdDevs>(u"CalculateStdDevs", 2222),
    methodNoResult<&IQVAnalysisReqd::CalculateLTParameters>(u"CalculateLTParameters", 2223),
    methodNoResult<&IQVAnalysisReqd::CalculateClockFrequency>(u"CalculateClockFrequency", 2224),
    methodNoResult<&IQVAnalysisReqd::CalculateDSPParameters>(u"CalculateDSPParameters", 2225),
    methodNoResult<&IQVAnalysisReqd::CalculateFinalLTParameters>(u"CalculateFinalLTParameters",
                                                                 2226),
    methodNoResult<&IQVAnalysisReqd::CalculateSampleParameters>(u"CalculateSampleParameters", 2227),
    methodNoResult<&IQVAnalysisReqd::CalculateFFT>(u"CalculateFFT", 2228),
    methodNoResult<&IQVAnalysisReqd::CalculateSampleDataObject>(u"CalculateSampleDataObject", 2229),
    methodNoResult<&IQVAnalysisReqd::GetFinalLTKineticsData>(u"GetFinalLTKineticsData", 2230),
    methodNoResult<&IQVAnalysisReqd::GetFinalLTAvgKineticsData>(u"GetFinalLTAvgKineticsData", 2231),
    method<&IQVAnalysisReqd::GetFilterValues>(u"GetFilterValues", 2232),
    methodNoResult<&IQVAnalysisReqd::ResetSampleParameters>(u"ResetSampleParameters", 2233),
    methodNoResult<&IQVAnalysisReqd::ResetLTParameters>(u"ResetLTParameters", 2234),
    method<&IQVAnalysisReqd::GetNonZeroFreqCount>(u"GetNonZeroFreqCount", 2235),
    methodNoResult<&IQVAnalysisReqd::CalculateSamplePolParameters>(u"CalculateSamplePolParameters",
                                                                   2236),
    methodNoResult<&IQVAnalysisReqd::CalculateLTPolParameters>(u"CalculateLTPolParameters", 2237),
    methodNoResult<&IQVAnalysisReqd::CalculateSamplePolDataObject>(u"CalculateSamplePolDataObject",
                                                                   2238),
    methodNoResult<&IQVAnalysisReqd::CalculateFinalLTADParameters>(u"CalculateFinalLTADParameters",
                                                                   2239),
    methodNoResult<&IQVAnalysisReqd::GetFinalLTADKineticsData>(u"GetFinalLTADKineticsData", 2240),
};

}  // namespace

// An explicit specialization has to be declared before code that uses it, and the data provider's
// below calls this one to get its base members.
template <>
const InterfaceInfo& infoOf<IQVDataObject>() {
    // Built at compile time from a constexpr table, so there is no start-up order to mind. Being
    // static, it gives every call the same object.
    static constexpr InterfaceInfo info =
        describe<IQVDataObject>(u"IQVDataObject", kIQVDataObjectOwn);
    // The reference stays valid for the life of the program, so callers may keep it.
    return info;
}

// Joins the data object's members with the provider's own, so that a caller holding a provider can
// also reach ids such as 4 or 13 by late binding.
template <>
const InterfaceInfo& infoOf<IQVDataProvider>() {
    // Built on the first call and not at compile time, unlike the interfaces without a base in
    // this group. The language makes that first construction happen once even when several threads
    // arrive together. The base information is fetched as part of it, so it is ready before the
    // chain needs it.
    static const MemberChain chain(u"IQVDataProvider", IQVDataProvider::iid,
                                   infoOf<IQVDataObject>(), kIQVDataProviderOwn);
    // The information belongs to the chain, which is why the chain is static: with an ordinary
    // local the returned reference would outlive what it refers to.
    return chain.info();
}

// The axis stands alone, with no inherited table to join, so describe on its own table is enough.
template <>
const InterfaceInfo& infoOf<IQVAxis>() {
    static constexpr InterfaceInfo info = describe<IQVAxis>(u"IQVAxis", kIQVAxisOwn);
    return info;
}

// Serves the results object itself and is also the base from which the results provider's chain is
// made, so a change to its table shows up in both.
template <>
const InterfaceInfo& infoOf<IQVResultsObject>() {
    static constexpr InterfaceInfo info =
        describe<IQVResultsObject>(u"IQVResultsObject", kIQVResultsObjectOwn);
    return info;
}

// Follows the data provider's pattern: the own table lists what is added, and the inherited
// members come from the base's information.
template <>
const InterfaceInfo& infoOf<IQVResultsProvider>() {
    // The name, the iid and the own table must belong to the same interface, as nothing here ties
    // them together. The base passed in has to be the interface that IQVResultsProvider extends.
    static const MemberChain chain(u"IQVResultsProvider", IQVResultsProvider::iid,
                                   infoOf<IQVResultsObject>(), kIQVResultsProviderOwn);
    return chain.info();
}

template <>
const InterfaceInfo& infoOf<IQVEventInfo>() {
    // The interface is named three times, as type, as text and as table. When this is copied for a
    // new interface, change all three together.
    static constexpr InterfaceInfo info = describe<IQVEventInfo>(u"IQVEventInfo", kIQVEventInfoOwn);
    return info;
}

template <>
const InterfaceInfo& infoOf<IQVConverter>() {
    static constexpr InterfaceInfo info = describe<IQVConverter>(u"IQVConverter", kIQVConverterOwn);
    return info;
}

template <>
const InterfaceInfo& infoOf<IQVAnalysisReqd>() {
    // The longest table is handled like the shorter ones: describe takes the array itself, so no
    // entry count has to be kept in step when members are added.
    static constexpr InterfaceInfo info =
        describe<IQVAnalysisReqd>(u"IQVAnalysisReqd", kIQVAnalysisReqdOwn);
    return info;
}

}  // namespace QVSYSTEMLIBLib
