/*
 * Builds a base class for a fake device by choosing a chain of templates at compile time. The
 * second template argument selects a layer, and the first, the interface the fake really stands
 * for, is handed down unchanged through each layer to NotImplementedSystem at the bottom. The
 * layers hold no state and do not call one another, so a call ends in the one stub it names, and
 * out-parameters stay exactly as the caller left them. A fake derives from NotImplementedDevice
 * and replaces single methods; whatever it leaves alone keeps failing. The warning about unused
 * parameters is off only between the push and the pop, so an includer keeps its own setting.
 */
#pragma once
// Every member of the device-kind interfaces the wizard configures answering
// E_NOTIMPL, one layer per interface over NotImplementedSystem: a fake
// component overrides only what the wizard calls. Written from the
// interface headers of the hardware type library.

#include "hardware/QVSystemLib/qv_interfaces.h"
#include "hardware/testing/not_implemented_system.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace wizard_testing {

using namespace QVSYSTEMLIBLib;

// Declared but not defined on purpose: a kind without a specialization below is an incomplete
// type, so using it as a base stops the build instead of giving a fake with gaps. The match is on
// the exact type, so a new interface derived from, say, IQVPolarizerReqd does not fall back to the
// polarizer layer by itself.
template <class Interface, class Kind> class NotImplementedKind;

// The end of the chain for the plain system interface. It adds nothing, and is needed so that
// NotImplementedDevice<IQVSystemReqd> resolves like the other kinds instead of reaching the
// undefined primary template.
template <class Interface>
class NotImplementedKind<Interface, IQVSystemReqd> : public kestrola::hw::testing::NotImplementedSystem<Interface> {};

// The layer shared by the accessory kinds. Its base takes Interface, not IQVAccessoryReqd: the
// virtuals being overridden must be those of the final interface, and passing the kind instead
// would leave the more derived interface out of the fake altogether.
template <class Interface>
class NotImplementedKind<Interface, IQVAccessoryReqd> : public kestrola::hw::testing::NotImplementedSystem<Interface> {
public:
    // Each override is checked against the interface when the layer is instantiated. If a
    // parameter type changes in the interface header, the build fails here, where without the
    // keyword the stub would become an unrelated function and the fake would turn abstract.
    HRESULT get_AccessoryClass(qvAccessoryClass* pVal) override { return E_NOTIMPL; }
    HRESULT get_AccessoryType(qvAccessoryType* pVal) override { return E_NOTIMPL; }
    // IsBusy is not written, and neither is IsReady below. Code that polls these must look at the
    // HRESULT first, or it tests whatever its own variable held before the call. A fake that is to
    // look idle has to override both, since neither answer is derived from the other.
    HRESULT get_AccessoryBusy(VariantBool* IsBusy) override { return E_NOTIMPL; }
    HRESULT get_AccessoryReady(VariantBool* IsReady) override { return E_NOTIMPL; }
};

// Adds the integer positions on top of the accessory layer. The polarizer, sample changer and
// focus mount layers build on this one, so a method added here must exist in all of their
// interfaces as well as in IQVAccIndexReqd, or its override will not compile for them.
template <class Interface>
class NotImplementedKind<Interface, IQVAccIndexReqd> : public NotImplementedKind<Interface, IQVAccessoryReqd> {
public:
    // Overrides do not inherit default arguments. Even if the interface gives devNum one, a call
    // made through the fake's own type has to pass it, while a call through an interface pointer
    // uses the default declared there.
    HRESULT SetIndexPosition(int32_t newVal, VARIANT devNum) override { return E_NOTIMPL; }
    HRESULT GetIndexPosition(int32_t* pVal, VARIANT devNum) override { return E_NOTIMPL; }
    // The minimum and maximum are separate stubs and no range is kept between them. A fake that
    // offers positions 1 to 4 must override both this and GetIndexMaxPosition; with only one, the
    // other bound still fails and its output keeps the caller's value.
    HRESULT GetIndexMinPosition(int32_t* pVal, VARIANT devNum) override { return E_NOTIMPL; }
    HRESULT GetIndexMaxPosition(int32_t* pVal, VARIANT devNum) override { return E_NOTIMPL; }
    // The VARIANT is not even set to empty. A caller that clears it afterwards must have
    // initialised it before the call, because clearing an uninitialised VARIANT may free a stray
    // pointer.
    HRESULT GetExtendedPositionInfo(int32_t whichPosition, VARIANT* info) override { return E_NOTIMPL; }
    HRESULT SetExtendedPositionInfo(int32_t whichPosition, VARIANT info) override { return E_NOTIMPL; }
};

// The counterpart of the index layer with double positions. The two are siblings over the
// accessory layer, so a stepper fake has no index methods and an index fake has no stepper
// methods.
template <class Interface>
class NotImplementedKind<Interface, IQVAccStepperReqd> : public NotImplementedKind<Interface, IQVAccessoryReqd> {
public:
    HRESULT SetStepperPosition(double newVal, VARIANT devNum) override { return E_NOTIMPL; }
    HRESULT GetStepperPosition(double* pVal, VARIANT devNum) override { return E_NOTIMPL; }
    HRESULT GetStepperMinPosition(double* pVal, VARIANT devNum) override { return E_NOTIMPL; }
    HRESULT GetStepperMaxPosition(double* pVal, VARIANT devNum) override { return E_NOTIMPL; }
};

// Sits directly on the system layer, not on the accessory one: a detector fake has no
// get_AccessoryBusy, and its busy state is asked through AcquisitionBusy instead.
template <class Interface>
class NotImplementedKind<Interface, IQVDetectorReqd> : public kestrola::hw::testing::NotImplementedSystem<Interface> {
public:
    HRESULT AcquisitionBusy(VariantBool* busy) override { return E_NOTIMPL; }
    // Nothing is started, so no later call changes its answer because of this one. A fake that
    // simulates a run has to keep its own state and override AcquisitionBusy, GetData and whatever
    // else the code under test reads, as the stubs share nothing.
    HRESULT StartAcquisition(VariantBool ShutterOpen) override { return E_NOTIMPL; }
    HRESULT GetData(VARIANT* dataPtr) override { return E_NOTIMPL; }
    HRESULT get_DataSize(int32_t* pVal) override { return E_NOTIMPL; }
    // The get and put of a property are two independent stubs. Overriding only the getter leaves
    // the setter failing, and a value passed to the setter is dropped, so a fake that must give
    // back what was written needs both and a member to hold it.
    HRESULT get_IntegrationTime(double* pVal) override { return E_NOTIMPL; }
    HRESULT put_IntegrationTime(double newVal) override { return E_NOTIMPL; }
    // The first and next calls form one enumeration and are best overridden together. With only
    // this one replaced, a caller gets a single gain and then a failure from GetNextGain.
    // Description receives no string by default, so there is nothing to free after a failed call.
    HRESULT GetFirstGain(BSTR* Description, int32_t* gainVal) override { return E_NOTIMPL; }
    HRESULT GetNextGain(BSTR* Description, int32_t* gainVal) override { return E_NOTIMPL; }
    HRESULT get_AccumulationMode(qvDetectorAccumulationMode* pVal) override { return E_NOTIMPL; }
    HRESULT put_AccumulationMode(qvDetectorAccumulationMode newVal) override { return E_NOTIMPL; }
    HRESULT get_NumberOfAccumulations(int32_t* pVal) override { return E_NOTIMPL; }
    HRESULT put_NumberOfAccumulations(int32_t newVal) override { return E_NOTIMPL; }
    HRESULT get_TimeInterval(double* pVal) override { return E_NOTIMPL; }
    HRESULT put_TimeInterval(double newVal) override { return E_NOTIMPL; }
    HRESULT get_ReadyForAcquisition(VariantBool* ready) override { return E_NOTIMPL; }
    HRESULT get_MultiAcqShutterMode(qvMultiAcqState* onFirstonEach) override { return E_NOTIMPL; }
    HRESULT put_MultiAcqShutterMode(qvMultiAcqState newVal) override { return E_NOTIMPL; }
    // The delay is passed per acqState, as is the clean count below. A fake that stores them needs
    // one slot for each state, not a single value, or setting one state would overwrite the other.
    HRESULT SetMultiAcqDelay(qvMultiAcqState acqState, double delayForMode) override { return E_NOTIMPL; }
    HRESULT GetMultiAcqDelay(qvMultiAcqState acqState, double* delayForMode) override { return E_NOTIMPL; }
    HRESULT SetMultiAcqCleanCount(qvMultiAcqState acqState, int32_t cleansForMode) override { return E_NOTIMPL; }
    HRESULT GetMultiAcqCleanCount(qvMultiAcqState acqState, int32_t* cleansForMode) override { return E_NOTIMPL; }
    HRESULT get_MultiAcqHardwareMode(VariantBool* enabled) override { return E_NOTIMPL; }
    HRESULT put_MultiAcqHardwareMode(VariantBool newVal) override { return E_NOTIMPL; }
    HRESULT get_MultiAcqTotalTime(double* totalTime) override { return E_NOTIMPL; }
    HRESULT put_MultiAcqTotalTime(double newVal) override { return E_NOTIMPL; }
    HRESULT StopAcquisition() override { return E_NOTIMPL; }
};

// Extends the detector layer, so a fake of this kind has both sets of methods, with gain and
// shutter handling coming from here and acquisition and timing from the layer beneath.
template <class Interface>
class NotImplementedKind<Interface, IQVSCDReqd> : public NotImplementedKind<Interface, IQVDetectorReqd> {
public:
    HRESULT OpenShutter() override { return E_NOTIMPL; }
    HRESULT CloseShutter() override { return E_NOTIMPL; }
    HRESULT get_Gain(int16_t* pVal) override { return E_NOTIMPL; }
    // Takes 16 bits, whereas GetFirstGain in the detector layer hands out gains as int32_t. A
    // fake's gain tokens should stay within -32768 to 32767 if they are to be passed on here:
    // 40000 narrowed to int16_t arrives as -25536.
    HRESULT put_Gain(int16_t newVal) override { return E_NOTIMPL; }
    HRESULT get_Amplifier(int16_t* pVal) override { return E_NOTIMPL; }
    HRESULT put_Amplifier(int16_t newVal) override { return E_NOTIMPL; }
    HRESULT get_DataUnits(int16_t* pVal) override { return E_NOTIMPL; }
    HRESULT put_DataUnits(int16_t newVal) override { return E_NOTIMPL; }
    HRESULT get_TimeUnits(int16_t* pVal) override { return E_NOTIMPL; }
    HRESULT put_TimeUnits(int16_t newVal) override { return E_NOTIMPL; }
    HRESULT get_Bias(int32_t* pVal) override { return E_NOTIMPL; }
    HRESULT put_Bias(int32_t newVal) override { return E_NOTIMPL; }
    HRESULT get_ChannelNumber(int16_t* pVal) override { return E_NOTIMPL; }
    HRESULT put_ChannelNumber(int16_t newVal) override { return E_NOTIMPL; }
    HRESULT get_PhosEnabled(VariantBool* pVal) override { return E_NOTIMPL; }
    HRESULT put_PhosEnabled(VariantBool newVal) override { return E_NOTIMPL; }
    HRESULT get_FlashDelay(double* pVal) override { return E_NOTIMPL; }
    HRESULT put_FlashDelay(double newVal) override { return E_NOTIMPL; }
    HRESULT get_TimePerFlash(double* pVal) override { return E_NOTIMPL; }
    HRESULT put_TimePerFlash(double newVal) override { return E_NOTIMPL; }
    // The count is a double, unlike the int32_t of get_NumberOfAccumulations. A fake that
    // overrides it with an integer pointer does not match the virtual, and the override keyword
    // turns that into a build error.
    HRESULT get_FlashCount(double* pVal) override { return E_NOTIMPL; }
    HRESULT put_FlashCount(double newVal) override { return E_NOTIMPL; }
    HRESULT get_SampleWindow(double* pVal) override { return E_NOTIMPL; }
    HRESULT put_SampleWindow(double newVal) override { return E_NOTIMPL; }
    HRESULT GetOffsetForGain(int16_t Gain, double* offset) override { return E_NOTIMPL; }
    HRESULT GetVoltageForGain(int16_t Gain, double* voltage) override { return E_NOTIMPL; }
    HRESULT GetCurrentForGain(int16_t Gain, double* current) override { return E_NOTIMPL; }
    HRESULT SetOffsetForGain(int16_t Gain, double offset) override { return E_NOTIMPL; }
    HRESULT SetVoltageForGain(int16_t Gain, double voltage) override { return E_NOTIMPL; }
    HRESULT SetCurrentForGain(int16_t Gain, double current) override { return E_NOTIMPL; }
    // Not routed through StartAcquisition. A fake that replaces only the detector layer's start
    // still fails here, so override the one the code under test really calls, or both.
    HRESULT DoAcquisition(VariantBool ShutterOpen) override { return E_NOTIMPL; }
    HRESULT SetSCDInfo(int32_t type, int32_t Model, int32_t Amplifier) override { return E_NOTIMPL; }
    HRESULT GetSCDInfo(int32_t* type, int32_t* Model, int32_t* Amplifier) override { return E_NOTIMPL; }
    HRESULT GetLabelForGain(int16_t Gain, BSTR* Label) override { return E_NOTIMPL; }
    HRESULT SetLabelForGain(int16_t Gain, BSTR Label) override { return E_NOTIMPL; }
    HRESULT get_PhosAvailable(VariantBool* hasPhos) override { return E_NOTIMPL; }
    HRESULT get_DisplayParameter(int16_t* pVal) override { return E_NOTIMPL; }
    HRESULT put_DisplayParameter(int16_t newVal) override { return E_NOTIMPL; }
    // Another pair that hands out int32_t tokens while the matching property,
    // put_DisplayParameter, takes int16_t, so the same 16-bit limit applies to the values a fake
    // lists.
    HRESULT GetFirstDisplayParameter(BSTR* Description, int32_t* dpVal) override { return E_NOTIMPL; }
    HRESULT GetNextDisplayParameter(BSTR* Description, int32_t* dpVal) override { return E_NOTIMPL; }
};

// Shows the longest kind of chain: NotImplementedDevice<IQVPolarizerReqd> takes this layer, then
// the index layer, then the accessory layer, then NotImplementedSystem, each with IQVPolarizerReqd
// as Interface. Integer positions therefore come from the index layer and the double ones from
// here.
template <class Interface>
class NotImplementedKind<Interface, IQVPolarizerReqd> : public NotImplementedKind<Interface, IQVAccIndexReqd> {
public:
    HRESULT Enable(VARIANT devNum, VARIANT forceEnable) override { return E_NOTIMPL; }
    HRESULT Disable(VARIANT devNum) override { return E_NOTIMPL; }
    HRESULT DefinePosition(double newVal, VARIANT devNum) override { return E_NOTIMPL; }
    HRESULT SetPosition(double newVal, VARIANT devNum) override { return E_NOTIMPL; }
    HRESULT GetPosition(double* pVal, VARIANT devNum) override { return E_NOTIMPL; }
    HRESULT IsDisabled(VariantBool* pVal) override { return E_NOTIMPL; }
    HRESULT Calibrate(double actualPosition) override { return E_NOTIMPL; }
    // The pointer is neither stored nor given a reference, so passing one to the stub does not
    // extend the life of the object. A fake that keeps it takes on that duty itself.
    HRESULT SetDSP(IQVSystemReqd* iDSP) override { return E_NOTIMPL; }
    HRESULT SetCurrentSubindex(int32_t subIndex) override { return E_NOTIMPL; }
    HRESULT GetPolarizerPosition(qvPolCommand* pVal) override { return E_NOTIMPL; }
};

// Extends the accessory layer with set points, limits and a table of temperatures. None of them
// are linked: a limit is not checked against a set point, and SetActiveSensor does not affect the
// sensor argument of GetCurrentTemperature.
template <class Interface>
class NotImplementedKind<Interface, IQVTemperatureControllerReqd> : public NotImplementedKind<Interface, IQVAccessoryReqd> {
public:
    HRESULT GetCurrentTemperature(double* actualTemperature, int32_t sensor) override { return E_NOTIMPL; }
    HRESULT SetActiveSensor(int32_t sensor) override { return E_NOTIMPL; }
    HRESULT get_enabled(VariantBool* isEnabled) override { return E_NOTIMPL; }
    HRESULT put_enabled(VariantBool newVal) override { return E_NOTIMPL; }
    HRESULT get_SetPoint(double* targetTemp) override { return E_NOTIMPL; }
    HRESULT put_SetPoint(double newVal) override { return E_NOTIMPL; }
    HRESULT get_TemperatureLimitHi(double* maxtemp) override { return E_NOTIMPL; }
    HRESULT put_TemperatureLimitHi(double newVal) override { return E_NOTIMPL; }
    HRESULT get_TemperatureLimitLo(double* minTemp) override { return E_NOTIMPL; }
    HRESULT put_TemperatureLimitLo(double newVal) override { return E_NOTIMPL; }
    // The table is read by this call and then by repeated calls to the next one, but only the next
    // one has a flag for further rows. After a failure that flag is untouched, so a loop that
    // tests it without the HRESULT may run on with its own initial value.
    HRESULT GetFirstTableSetPoint(double* SetPoint, double* tolerance, double* eq_time) override { return E_NOTIMPL; }
    HRESULT GetNextTableSetPoint(double* SetPoint, double* tolerance, double* eq_time, VariantBool* more) override { return E_NOTIMPL; }
    HRESULT ClearTemperatureTable() override { return E_NOTIMPL; }
    HRESULT AddSetPointToTable(double SetPoint, double tolerance, double eq_time) override { return E_NOTIMPL; }
    // Returns at once without waiting and shows no window, so a test that reaches it by accident
    // gets a failure instead of hanging.
    HRESULT WaitForTemp(VariantBool bShowUI) override { return E_NOTIMPL; }
    // Spelled without an underscore, unlike the put_ properties around it, and it takes three
    // values together. An override in a fake has to use exactly this name to replace it.
    HRESULT putDefaultSetPoint(double SetPoint, double tolerance, double eq_time) override { return E_NOTIMPL; }
    HRESULT getDefaultSetPoint(double* SetPoint, double* tolerance, double* eq_time) override { return E_NOTIMPL; }
    HRESULT isTemperatureValid(VariantBool* isValid) override { return E_NOTIMPL; }
    HRESULT get_TemperatureStatus(int32_t* status) override { return E_NOTIMPL; }
    HRESULT put_TemperatureStatus(int32_t newVal) override { return E_NOTIMPL; }
    HRESULT put_tolerance(double newVal) override { return E_NOTIMPL; }
    HRESULT get_tolerance(double* pValTolerance) override { return E_NOTIMPL; }
    HRESULT put_EqTime(double newVal) override { return E_NOTIMPL; }
    HRESULT get_EqTime(double* pValEqtime) override { return E_NOTIMPL; }
    HRESULT get_Circulate(VariantBool* isCirculating) override { return E_NOTIMPL; }
    HRESULT put_Circulate(VariantBool newVal) override { return E_NOTIMPL; }
    HRESULT GetActiveSensor(int32_t* sensor) override { return E_NOTIMPL; }
    HRESULT get_RestingTemperature(double* restingtemp) override { return E_NOTIMPL; }
    HRESULT put_RestingTemperature(double restingtemp) override { return E_NOTIMPL; }
};

// Builds on the stepper layer, so a stage fake answers both the stepper calls with a devNum and
// the separate X and Y calls here. The two sets are not connected: overriding SetXPosition leaves
// SetStepperPosition failing.
template <class Interface>
class NotImplementedKind<Interface, IQVXYStageReqd> : public NotImplementedKind<Interface, IQVAccStepperReqd> {
public:
    HRESULT SetXPosition(double position) override { return E_NOTIMPL; }
    HRESULT SetYPosition(double position) override { return E_NOTIMPL; }
    HRESULT GetXPosition(double* position) override { return E_NOTIMPL; }
    HRESULT GetYPosition(double* position) override { return E_NOTIMPL; }
    // The four bounds are left unwritten. Code that checks a position against them without testing
    // the HRESULT compares with its own leftover doubles, so a fake meant to accept moves should
    // override all four.
    HRESULT GetMinXPosition(double* position) override { return E_NOTIMPL; }
    HRESULT GetMaxXPosition(double* position) override { return E_NOTIMPL; }
    HRESULT GetMinYPosition(double* position) override { return E_NOTIMPL; }
    HRESULT GetMaxYPosition(double* position) override { return E_NOTIMPL; }
    HRESULT GetFirstPlate(BSTR* Name, int32_t* token) override { return E_NOTIMPL; }
    HRESULT GetNextPlate(BSTR* Name, int32_t* token) override { return E_NOTIMPL; }
    HRESULT GetCurrentPlate(BSTR* Name, int32_t* token) override { return E_NOTIMPL; }
    // Selects by name only, while the three getters above return a name and a token. A fake with
    // several plates has to look the name up in its own list to keep GetCurrentPlate in step.
    HRESULT SetCurrentPlate(BSTR Name) override { return E_NOTIMPL; }
    HRESULT GetCurrentPlateProperty(qvPlateProperty property, VARIANT* value) override { return E_NOTIMPL; }
    HRESULT SetPlateInfo(BSTR Description, int32_t Rows, int32_t Columns, double xOrigin, double yOrigin, double xSize, double ySize, int32_t token) override { return E_NOTIMPL; }
    HRESULT SetStageInfo(BSTR Description, int32_t caltype, double stpesperinch, double homeX, double homeY) override { return E_NOTIMPL; }
    HRESULT GetStageInfo(BSTR* Description, int32_t* caltype, double* stepsperinch, double* homeX, double* homeY) override { return E_NOTIMPL; }
    // The _SS forms carry the position in a VARIANT and do not forward to the double versions. A
    // fake used through both forms must override each, preferably from one stored position.
    HRESULT GetXPosition_SS(VARIANT* position_ss) override { return E_NOTIMPL; }
    HRESULT GetYPosition_SS(VARIANT* position_ss) override { return E_NOTIMPL; }
    HRESULT SetXPosition_SS(VARIANT position_ss) override { return E_NOTIMPL; }
    HRESULT SetYPosition_SS(VARIANT position_ss) override { return E_NOTIMPL; }
    HRESULT SetHomePosition() override { return E_NOTIMPL; }
};

// Adds to the index layer. SetDSP has the same signature as in the polarizer layer but is
// repeated, because moving it down into the shared index layer would demand the method of the
// other interfaces that use that layer, the focus mount among them.
template <class Interface>
class NotImplementedKind<Interface, IQVSampleChangerReqd> : public NotImplementedKind<Interface, IQVAccIndexReqd> {
public:
    HRESULT SetDSP(IQVSystemReqd* iDSP) override { return E_NOTIMPL; }
    HRESULT GetSampleType(int32_t samplePos, qvSampleIndex* pVal) override { return E_NOTIMPL; }
    HRESULT Calibrate() override { return E_NOTIMPL; }
};

// Extends the accessory layer with syringe and valve calls. Some take a syringeNum, some a
// valveNum and some a line; the stubs ignore the difference, but a fake that records calls should
// keep them apart.
template <class Interface>
class NotImplementedKind<Interface, IQVTitratorReqd> : public NotImplementedKind<Interface, IQVAccessoryReqd> {
public:
    HRESULT Pickup(int32_t syringeNum, double amount) override { return E_NOTIMPL; }
    HRESULT Dispense(int32_t syringeNum, double amount) override { return E_NOTIMPL; }
    HRESULT ConnectToReservoir(int32_t valveNum) override { return E_NOTIMPL; }
    HRESULT ConnectToSample(int32_t valveNum) override { return E_NOTIMPL; }
    HRESULT SetSpeed(int32_t syringeNum, int32_t speed) override { return E_NOTIMPL; }
    HRESULT SetSyringeResolution(int32_t syringeNum, int32_t resolution) override { return E_NOTIMPL; }
    HRESULT GetSyringePosition(int32_t syringeNum, double* position) override { return E_NOTIMPL; }
    HRESULT GetSyringeCapacity(int32_t syringeNum, double* capacity) override { return E_NOTIMPL; }
    HRESULT GetStatus(int32_t* status) override { return E_NOTIMPL; }
    HRESULT Stop() override { return E_NOTIMPL; }
    HRESULT Resume() override { return E_NOTIMPL; }
    HRESULT Clear() override { return E_NOTIMPL; }
    HRESULT Reset() override { return E_NOTIMPL; }
    HRESULT Fill(int32_t line) override { return E_NOTIMPL; }
    // Does not break down into ConnectToSample followed by Pickup, and the other sample and
    // reservoir calls are equally flat. A fake that overrides Pickup to count amounts sees nothing
    // of what is requested through this method.
    HRESULT PickupFromSample(int32_t line, double amount) override { return E_NOTIMPL; }
    HRESULT DispenseToSample(int32_t line, double amount, VariantBool smartRefill) override { return E_NOTIMPL; }
    HRESULT PickupFromReservoir(int32_t line, double amount) override { return E_NOTIMPL; }
    HRESULT DispenseToReservoir(int32_t line, double amount) override { return E_NOTIMPL; }
    HRESULT CV(double amount) override { return E_NOTIMPL; }
    HRESULT Mix(double amount, int32_t cycles, double delay) override { return E_NOTIMPL; }
    HRESULT GetSyringeUnits(int32_t syringeNum, int32_t* Units) override { return E_NOTIMPL; }
    // Has the same parameter types as SetSpeed above but is a different virtual, so the compiler
    // cannot tell if a fake replaces the wrong one. Check which of the two the code under test
    // calls.
    HRESULT SetSyringeSpeed(int32_t syringeNum, int32_t speed) override { return E_NOTIMPL; }
    HRESULT SetCapacity(int32_t syringeNum, double capacity) override { return E_NOTIMPL; }
    HRESULT SetLabel(int32_t syringeNum, BSTR Label) override { return E_NOTIMPL; }
    HRESULT SetUnits(int32_t syringeNum, qvUnits syrUnits) override { return E_NOTIMPL; }
};

// The largest layer, covering stage, camera and calibration. The order of the stubs has no effect
// on the virtual table, which follows the interface's own declarations, so related methods may
// stand far apart, as the X and Y axis directions do.
template <class Interface>
class NotImplementedKind<Interface, IQVMicroscopeReqd> : public NotImplementedKind<Interface, IQVAccessoryReqd> {
public:
    HRESULT StageMove(double xInMM, double yInMM, double zInMM) override { return E_NOTIMPL; }
    HRESULT StageRead(double* xInMM, double* yInMM, double* zInMM) override { return E_NOTIMPL; }
    // The single-axis moves, StageMove and StageMoveRelative are independent stubs. A fake that
    // tracks the stage should update one stored position from each form it supports and return
    // that from StageRead.
    HRESULT StageMoveX(double positionInMM) override { return E_NOTIMPL; }
    HRESULT StageMoveY(double positionInMM) override { return E_NOTIMPL; }
    HRESULT StageMoveZ(double positionInMM) override { return E_NOTIMPL; }
    HRESULT get_StageJoystickEnabled(VariantBool* isEnabled) override { return E_NOTIMPL; }
    HRESULT put_StageJoystickEnabled(VariantBool newVal) override { return E_NOTIMPL; }
    HRESULT get_StageXAxisDirection(int16_t* positive) override { return E_NOTIMPL; }
    HRESULT put_StageXAxisDirection(int16_t newVal) override { return E_NOTIMPL; }
    HRESULT get_StageCOMPort(int32_t* port) override { return E_NOTIMPL; }
    HRESULT put_StageCOMPort(int32_t newVal) override { return E_NOTIMPL; }
    HRESULT CameraCaptureStillPicture(VARIANT* image) override { return E_NOTIMPL; }
    HRESULT get_CameraName(BSTR* Name) override { return E_NOTIMPL; }
    HRESULT put_CameraName(BSTR newVal) override { return E_NOTIMPL; }
    HRESULT get_CameraLiveMode(VariantBool* isLive) override { return E_NOTIMPL; }
    HRESULT put_CameraLiveMode(VariantBool newVal) override { return E_NOTIMPL; }
    HRESULT get_CameraContrast(int32_t* contrastValue) override { return E_NOTIMPL; }
    HRESULT put_CameraContrast(int32_t newVal) override { return E_NOTIMPL; }
    HRESULT get_CameraBrightness(int32_t* brightnessValue) override { return E_NOTIMPL; }
    HRESULT put_CameraBrightness(int32_t newVal) override { return E_NOTIMPL; }
    HRESULT get_CameraGain(int32_t* gainValue) override { return E_NOTIMPL; }
    HRESULT put_CameraGain(int32_t newVal) override { return E_NOTIMPL; }
    HRESULT get_CameraImageVisible(VariantBool* isVisible) override { return E_NOTIMPL; }
    HRESULT put_CameraImageVisible(VariantBool newVal) override { return E_NOTIMPL; }
    HRESULT get_CameraImageWidth(int32_t* width) override { return E_NOTIMPL; }
    HRESULT put_CameraImageWidth(int32_t newVal) override { return E_NOTIMPL; }
    HRESULT get_CameraImageHeight(int32_t* height) override { return E_NOTIMPL; }
    HRESULT put_CameraImageHeight(int32_t newVal) override { return E_NOTIMPL; }
    HRESULT get_Objective(int32_t* obj) override { return E_NOTIMPL; }
    HRESULT put_Objective(int32_t newVal) override { return E_NOTIMPL; }
    HRESULT get_CalibrationObjective(int32_t* cal) override { return E_NOTIMPL; }
    HRESULT put_CalibrationObjective(int32_t newVal) override { return E_NOTIMPL; }
    HRESULT get_PinholeDiameter(double* Val) override { return E_NOTIMPL; }
    HRESULT put_PinholeDiameter(double newVal) override { return E_NOTIMPL; }
    HRESULT get_AnchorPicture(VARIANT* Val) override { return E_NOTIMPL; }
    HRESULT put_AnchorPicture(VARIANT newVal) override { return E_NOTIMPL; }
    HRESULT get_CalibrationFactor(double* Val) override { return E_NOTIMPL; }
    HRESULT put_CalibrationFactor(double newVal) override { return E_NOTIMPL; }
    HRESULT get_RotationAngle(double* Val) override { return E_NOTIMPL; }
    HRESULT put_RotationAngle(double newVal) override { return E_NOTIMPL; }
    HRESULT get_PinholeCalibrationFactor(double* Val) override { return E_NOTIMPL; }
    HRESULT put_PinholeCalibrationFactor(double newVal) override { return E_NOTIMPL; }
    HRESULT MoveToTargetPosition(double xPositionInPixels, double yPositionInPixels) override { return E_NOTIMPL; }
    HRESULT SetupSinglePoint(int32_t* selectedXPixel, int32_t* selectedYPixel, int32_t* selectedZPixel) override { return E_NOTIMPL; }
    // numPoints is not set to zero on failure. A caller that goes on to walk the three arrays must
    // have checked the HRESULT, or it uses a count and VARIANTs that were never filled.
    HRESULT SetupMapping(VARIANT* xData, VARIANT* yData, VARIANT* zData, int32_t* numPoints) override { return E_NOTIMPL; }
    HRESULT get_StageYAxisDirection(int16_t* positive) override { return E_NOTIMPL; }
    HRESULT put_StageYAxisDirection(int16_t newVal) override { return E_NOTIMPL; }
    HRESULT StageCalibrateX(double positionInMM) override { return E_NOTIMPL; }
    HRESULT StageCalibrateY(double positionInMM) override { return E_NOTIMPL; }
    HRESULT StageCalibrateZ(double positionInMM) override { return E_NOTIMPL; }
    HRESULT StageMoveRelative(double xInMM, double yInMM, double zInMM) override { return E_NOTIMPL; }
    HRESULT CameraPropertiesDialog() override { return E_NOTIMPL; }
    // No dialog is opened here or in the other dialog stubs, so tests run without a user.
    // exit_statez stays as it was, which is neither an acceptance nor a cancel.
    HRESULT CalibrateDialog(VariantBool* exit_statez) override { return E_NOTIMPL; }
    HRESULT ShowAnchorDialog(int32_t mode) override { return E_NOTIMPL; }
    HRESULT ShowStageControlDialog(int32_t mode) override { return E_NOTIMPL; }
    HRESULT CameraCaptureToFile(BSTR* fullFileName) override { return E_NOTIMPL; }
    HRESULT get_ScaleFactor(double* Val) override { return E_NOTIMPL; }
    HRESULT put_ScaleFactor(double newVal) override { return E_NOTIMPL; }
    HRESULT get_CameraScaleFactor(double* Val) override { return E_NOTIMPL; }
    HRESULT put_CameraScaleFactor(double newVal) override { return E_NOTIMPL; }
    // The types must match the interface one by one: this list mixes float and int16_t where the
    // neighbouring methods use double and int32_t. Widening a single one, such as float
    // ipinholediam to double, makes it a different function, and the override no longer compiles.
    HRESULT Display2DMap(BSTR Text, VariantBool Modal, BSTR spath, VARIANT* param1, VARIANT* param2, VARIANT* param3, VARIANT* param4, VARIANT* sParamList, VARIANT* ix, VARIANT* iy, float ipinholediam, int16_t iPointCount, float photoscale2, float scalingfactor, int16_t camerawidth, int16_t cameraheight, VARIANT Objective, VARIANT CalObjective, VARIANT CalPinhole) override { return E_NOTIMPL; }
    HRESULT get_PinholeX(int32_t* xval) override { return E_NOTIMPL; }
    HRESULT put_PinholeX(int32_t newVal) override { return E_NOTIMPL; }
    HRESULT get_PinholeY(int32_t* yval) override { return E_NOTIMPL; }
    HRESULT put_PinholeY(int32_t newVal) override { return E_NOTIMPL; }
    HRESULT get_StageBaudRate(int32_t* baudRate) override { return E_NOTIMPL; }
    HRESULT put_StageBaudRate(int32_t newVal) override { return E_NOTIMPL; }
    HRESULT SetTimePerPoint(double timePerPoint) override { return E_NOTIMPL; }
};

// Polarity and interlock have getters only in this layer, so a fake sets their state through its
// own members or constructor. The programmed value and the limit are separate 16-bit properties,
// and no stub compares one with the other.
template <class Interface>
class NotImplementedKind<Interface, IQVHVControllerReqd> : public NotImplementedKind<Interface, IQVAccessoryReqd> {
public:
    HRESULT get_POLARITY(VariantBool* fpolarity) override { return E_NOTIMPL; }
    HRESULT get_HV(VariantBool* fHVon) override { return E_NOTIMPL; }
    HRESULT put_HV(VariantBool newVal) override { return E_NOTIMPL; }
    HRESULT get_ILOCK(VariantBool* fILOCK) override { return E_NOTIMPL; }
    HRESULT get_V_LIMIT(int16_t* iVlimit) override { return E_NOTIMPL; }
    HRESULT put_V_LIMIT(int16_t newVal) override { return E_NOTIMPL; }
    HRESULT get_V_PROG(int16_t* iVprog) override { return E_NOTIMPL; }
    HRESULT put_V_PROG(int16_t newVal) override { return E_NOTIMPL; }
};

// Extends the accessory layer. The getters come first and their setters follow as a group, so when
// a property is added or changed, look in both places to keep the pair matching.
template <class Interface>
class NotImplementedKind<Interface, IQVTCSPCReqd> : public NotImplementedKind<Interface, IQVAccessoryReqd> {
public:
    HRESULT get_BiasAmpOn(VariantBool* fBiasAmpOn) override { return E_NOTIMPL; }
    HRESULT get_NsDelay(int16_t* idelay) override { return E_NOTIMPL; }
    HRESULT get_TACrange(qvHubTACRange* itacrange) override { return E_NOTIMPL; }
    HRESULT get_TACmultiplier(qvHubTACMul* itacmultiplier) override { return E_NOTIMPL; }
    HRESULT put_BiasAmpOn(VariantBool newVal) override { return E_NOTIMPL; }
    HRESULT put_NsDelay(int16_t newVal) override { return E_NOTIMPL; }
    HRESULT put_TACrange(qvHubTACRange newVal) override { return E_NOTIMPL; }
    HRESULT put_TACmultiplier(qvHubTACMul newVal) override { return E_NOTIMPL; }
    HRESULT DisplayStatusMessage(BSTR sMessage) override { return E_NOTIMPL; }
    HRESULT EnableMonoPort(int16_t iMonoType, VariantBool fEnabled) override { return E_NOTIMPL; }
    HRESULT GetSampleTemperature(double* dTemp) override { return E_NOTIMPL; }
    HRESULT ZPD_GetDefault(uint8_t bPot, uint8_t* bValue) override { return E_NOTIMPL; }
    HRESULT ZPD_GetWCR(uint8_t bPot, uint8_t* bValue) override { return E_NOTIMPL; }
    // The outcome has two channels, the HRESULT and fSuccess, and the stub uses only the first. A
    // fake that returns success must also write fSuccess, or the caller reads an unset flag.
    HRESULT ZPD_SetWCR(uint8_t bPot, uint8_t bValue, VariantBool* fSuccess) override { return E_NOTIMPL; }
    HRESULT ZPD_Program(uint8_t bPot) override { return E_NOTIMPL; }
    // Repeats the four ZPD_ signatures under another prefix. The two families share no state, so a
    // value that a fake stores for bPot 0 in one should not show up in the other unless the test
    // wants that.
    HRESULT ZP03_GetDefault(uint8_t bPot, uint8_t* bValue) override { return E_NOTIMPL; }
    HRESULT ZP03_GetWCR(uint8_t bPot, uint8_t* bValue) override { return E_NOTIMPL; }
    HRESULT ZP03_SetWCR(uint8_t bPot, uint8_t bValue, VariantBool* fSuccess) override { return E_NOTIMPL; }
    HRESULT ZP03_Program(uint8_t bPot) override { return E_NOTIMPL; }
};

// Extends the accessory layer with stirrer control. Starting or stopping all stirrers does not go
// through the single-stirrer calls, so a fake that tracks which ones run has to handle both forms.
template <class Interface>
class NotImplementedKind<Interface, IQVStirrerReqd> : public NotImplementedKind<Interface, IQVAccessoryReqd> {
public:
    HRESULT get_StirrerDirection(VariantBool* fClockwise) override { return E_NOTIMPL; }
    HRESULT get_StirrerSpeed(int16_t* iSpeed) override { return E_NOTIMPL; }
    // A property getter that also takes an index, so a fake needs a state per iStirrerNumber and
    // must choose what an unknown number returns; the stub rejects all numbers alike.
    HRESULT get_IsStirrerRunning(int16_t iStirrerNumber, VariantBool* fIsRunning) override { return E_NOTIMPL; }
    HRESULT put_StirrerDirection(VariantBool newVal) override { return E_NOTIMPL; }
    HRESULT put_StirrerSpeed(int16_t newVal) override { return E_NOTIMPL; }
    HRESULT GetStirrerConfig(int16_t* iConfig) override { return E_NOTIMPL; }
    HRESULT StartAllStirrers() override { return E_NOTIMPL; }
    HRESULT StopAllStirrers() override { return E_NOTIMPL; }
    HRESULT StartOneStirrer(int16_t iStirrerNumber) override { return E_NOTIMPL; }
    HRESULT StopOneStirrer(int16_t iStirrerNumber) override { return E_NOTIMPL; }
};

// Needs just one method of its own, since positions come from the index layer. This Calibrate
// takes no argument, unlike the polarizer's, which takes the actual position.
template <class Interface>
class NotImplementedKind<Interface, IQVFocusMountReqd> : public NotImplementedKind<Interface, IQVAccIndexReqd> {
public:
    HRESULT Calibrate() override { return E_NOTIMPL; }
};

// Like the detector, it rests directly on the system layer, so the accessory queries for class,
// type, busy and ready are not part of a light source fake.
template <class Interface>
class NotImplementedKind<Interface, IQVLightSourceReqd> : public kestrola::hw::testing::NotImplementedSystem<Interface> {
public:
    HRESULT GetFirstAvailableLampType(qvLampType* pType, BSTR* pName) override { return E_NOTIMPL; }
    HRESULT GetNextAvailableLampType(qvLampType* pType, BSTR* pName) override { return E_NOTIMPL; }
    HRESULT GetCurrentLamp(qvLampType* pType, BSTR* pName) override { return E_NOTIMPL; }
    // A lamp is chosen by type together with typeIndex, whereas the enumeration above gives only a
    // type and a name. A fake with two lamps of one type has to tell them apart by the index
    // itself.
    HRESULT SetCurrentLamp(qvLampType sourceTypeToken, VARIANT typeIndex) override { return E_NOTIMPL; }
    HRESULT SetOperatingFrequency(qvLampType sourceTypeToken, double frequency) override { return E_NOTIMPL; }
    HRESULT GetOperatingFrequency(qvLampType sourceTypeToken, double* frequency) override { return E_NOTIMPL; }
    HRESULT get_On(VariantBool* pVal) override { return E_NOTIMPL; }
    HRESULT put_On(VariantBool newVal) override { return E_NOTIMPL; }
    // There is no setter for this one in the layer, unlike get_On, so the code under test cannot
    // change it through this interface and a fake has to supply the value.
    HRESULT get_Auto(VariantBool* pVal) override { return E_NOTIMPL; }
    HRESULT SetLampInfo(qvLampType type, BSTR Name, VARIANT typeIndex) override { return E_NOTIMPL; }
    HRESULT GetLampInfo(qvLampType type, BSTR* pName, VARIANT typeIndex) override { return E_NOTIMPL; }
    HRESULT SetLampSyncDelay(qvLampType type, double delay) override { return E_NOTIMPL; }
    HRESULT SetLampSyncInternal(qvLampType type, VariantBool bInternal) override { return E_NOTIMPL; }
};

// The layers down to the interface itself.
template <class Interface>
using NotImplementedDevice = NotImplementedKind<Interface, Interface>;

}  // namespace wizard_testing

#pragma GCC diagnostic pop
