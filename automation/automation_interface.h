/*
 * Declares the contract between scripts and the control: the class and library identities, the two
 * dispatch interfaces, and the accessors to their descriptions. CVQAutomationCtrl overrides the
 * pure virtual members, and its dispatchInfo hands automationInterfaceInfo to DispatchImpl, so a
 * late-bound call goes from a name or id through the member table to the matching virtual. The
 * same descriptions feed the type library that the server registers. Adding a member therefore
 * takes three steps that belong together: the declaration here, the override in the control and a
 * row in kMembers.
 */
#pragma once
// The control's identities and its dispatch interface _DVQAutomation: the
// whole automation surface of the program. Names, dispatch ids and the order
// of the parameters are fixed; callers bind by name or by id.
//
// Texts arrive as automation strings and are used as narrow texts in the
// Windows code page (1252). Pointers to VARIANT are in/out references; the
// last pointer of a member is its result. InitNA takes 64-bit addresses:
// a 32-bit integer cannot hold one here.

#include <cstdint>

#include "platform/com/dispatch.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/guid.h"
#include "platform/com/variant.h"

namespace VQAUTOMATIONLib {

using kestrola::com::BSTR;
using kestrola::com::makeGuid;
using kestrola::com::VARIANT;

// Used twice, and both uses must agree: the control's registration entry in the server names this
// library, and automationTypeLibrary describes it under the same GUID.
inline constexpr kestrola::com::GUID LIBID_VQAUTOMATIONLib =
    makeGuid("{8E2C42D5-A3C9-4D8D-996C-DD2D669F59DA}");
inline constexpr kestrola::com::CLSID CLSID_VQAutomation =
    makeGuid("{084B94EF-4DA1-4964-A142-6AD6C4B3E1C9}");
// The property page is registered under this class ID with an empty library GUID, and it has no
// CoClassInfo in the type library.
inline constexpr kestrola::com::CLSID CLSID_VQAutomationPropPage =
    makeGuid("{E3EB4F90-9EEE-48D8-8314-E2DC48BF74A0}");
// This is the name with the version suffix. The server also registers the control under the same
// name without ".1", while the property page gets no such second name.
inline constexpr const char16_t* kControlProgId = u"VQAUTOMATION.VQAutomationCtrl.1";
inline constexpr const char16_t* kPropPageProgId = u"VQAUTOMATION.VQAutomationPropPage.1";

// Dispatch ids the program's own script host uses.
inline constexpr int32_t DISPID_INITNA = 100;
// The standard OLE control id for the about box. Negative ids are reserved for such standard
// members, so it cannot collide with the control's own positive ids.
inline constexpr int32_t DISPID_ABOUTBOX = -552;

// The virtual table extends that of IDispatch in declaration order. Inserting or moving a member
// shifts the slots of those after it, which breaks callers compiled against the old layout even
// when the dispatch ids stay the same.
struct DVQAutomation : kestrola::com::IDispatch {
    static constexpr kestrola::com::IID iid = makeGuid("{54E2FADC-4D63-4883-88F8-2A3D9DC5B7F2}");
    using Base = kestrola::com::IDispatch;

    // The value travels through pValue, while result carries a separate int32_t answer. The
    // HRESULT is a third channel, that of the COM call itself.
    virtual HRESULT GetValue(int32_t ID, BSTR pName, VARIANT* pValue, int32_t* result) = 0;
    virtual HRESULT PutValue(int32_t ID, BSTR pName, VARIANT* pValue, int32_t* result) = 0;
    virtual HRESULT Exec(int32_t ID, int32_t Command, VARIANT* pParam, int32_t* result) = 0;
    virtual HRESULT Load(BSTR pFileName, int32_t* result) = 0;
    virtual HRESULT Acq(int32_t Mode, double IntegrationTime, int32_t AccumulationNum, double From,
                        double To, int32_t* result) = 0;
    virtual HRESULT GetAcqID(int32_t* result) = 0;
    virtual HRESULT MoveMotor(BSTR MotorName, double PositionValue, BSTR PositionName, int32_t Mode,
                              int32_t* result) = 0;
    // No integer answer here: the VARIANT result is the one output besides the HRESULT.
    virtual HRESULT GetMotorPosition(BSTR MotorName, int32_t Mode, VARIANT* result) = 0;
    virtual HRESULT GetLastErrorInfo(VARIANT* result) = 0;
    virtual HRESULT Pause(double Time, int32_t* result) = 0;
    // Takes the same arguments as Message but answers with a text instead of an integer, so the
    // two cannot share one dispatch entry.
    virtual HRESULT MessageEx(BSTR Message, int32_t Type, BSTR* result) = 0;
    virtual HRESULT Message(BSTR Message, int32_t Type, int32_t* result) = 0;
    virtual HRESULT SetScriptPath(BSTR pScriptPath, int32_t* result) = 0;
    // The four references run in parallel with those of SetConfigParam, in the same order: names,
    // units, types, values.
    virtual HRESULT GetConfigParam(VARIANT* pNames, VARIANT* pUnits, VARIANT* pTypes,
                                   VARIANT* pValues, int32_t* result) = 0;
    virtual HRESULT SetConfigParam(BSTR Description, VARIANT* pNames, VARIANT* pUnits,
                                   VARIANT* pTypes, VARIANT* pValues, int32_t ShowMode,
                                   int32_t* result) = 0;
    virtual HRESULT GetMotorAction(VARIANT* Action, VARIANT* Position, int32_t* result) = 0;
    virtual HRESULT SetMotorInfo(double Position, int32_t State, int32_t* result) = 0;
    virtual HRESULT SaveConfig(BSTR IniName, int32_t ShowDialog, int32_t* result) = 0;
    virtual HRESULT LoadConfig(BSTR IniName, int32_t ShowDialog, int32_t* result) = 0;
    virtual HRESULT Treat(int32_t ID, BSTR FunctionName, int32_t FunctionMode, VARIANT* Param1,
                          VARIANT* Param2, VARIANT* Param3, VARIANT* Param4, VARIANT* Param5,
                          VARIANT* Param6, int32_t* result) = 0;
    virtual HRESULT Video(int32_t Mode, int32_t* result) = 0;
    virtual HRESULT CreateDataObject(BSTR Type, int32_t Size, int32_t Size2, int32_t Color,
                                     int32_t* result) = 0;
    virtual HRESULT GetActiveData(BSTR DataType, int32_t* result) = 0;
    // Unlike GetValue, the value itself is the result, so a caller needs no by-reference argument.
    // Value goes in as a plain double.
    virtual HRESULT GetValueSimple(int32_t ID, BSTR pName, double Value, int32_t VarType,
                                   VARIANT* result) = 0;
    // The result is the converted double, so it leaves no room for a separate integer status.
    virtual HRESULT ConvertUnit(double Value, int32_t Direction, double* result) = 0;
    virtual HRESULT Save(int32_t ID, BSTR pFileName, BSTR pFormat, int32_t* result) = 0;
    virtual HRESULT GetMotorStatus(BSTR MotorName, int32_t MotorID, int32_t* result) = 0;
    // The order is from, to, binning for X and then the same for Y, as in SetDetectorZone.
    // SetScale has no binning, so its third argument is already FromY.
    virtual HRESULT GetDetectorZone(VARIANT* FromX, VARIANT* ToX, VARIANT* BinningX, VARIANT* FromY,
                                    VARIANT* ToY, VARIANT* BinningY, int32_t* result) = 0;
    virtual HRESULT SetDetectorZone(int32_t FromX, int32_t ToX, int32_t BinningX, int32_t FromY,
                                    int32_t ToY, int32_t BinningY, int32_t* result) = 0;
    virtual HRESULT SetScale(double FromX, double ToX, double FromY, double ToY,
                             int32_t* result) = 0;
    // DataID and MapID are in/out references, but the four VARIANTs after SpectrumID are passed by
    // value. From and To are single precision: 532.1 arrives as about 532.099976, so compare them
    // with a tolerance and not with a double literal.
    virtual HRESULT Map(int32_t Mode, VARIANT* DataID, VARIANT* MapID, int32_t SpectrumID,
                        VARIANT Values, VARIANT Labels, VARIANT Units, VARIANT Display, float From,
                        float To, int32_t* result) = 0;
    virtual HRESULT PutDataInfo(int32_t ID, BSTR TableName, BSTR TableEntry, BSTR TableValue,
                                int32_t* result) = 0;
    // Two VARIANTs come back, Status and the result; Param is passed by value and is input.
    virtual HRESULT Send(BSTR To, BSTR Command, VARIANT Param, int32_t Mode, VARIANT* Status,
                         VARIANT* result) = 0;
    virtual HRESULT SetSingleScriptParam(BSTR Name, BSTR Unit, VARIANT* Value, int32_t Mode,
                                         int32_t* result) = 0;
    virtual HRESULT SetScriptParamOptions(BSTR Description, int32_t Mode, int32_t* result) = 0;
    virtual HRESULT SetMappingParams(BSTR Axis, double From, double To, double Step, int32_t Mode,
                                     int32_t Use, int32_t* result) = 0;
    virtual HRESULT Profile(int32_t Mode, int32_t ProfileID, int32_t SpectrumID, double Value,
                            BSTR Unit, BSTR Label, int32_t* result) = 0;
    virtual HRESULT AutoFocus(int32_t Mode, int32_t* result) = 0;
    virtual HRESULT SetAutoExposure(double TestTime, double MinTime, double MaxTime,
                                    double DesiredIntensity, int32_t* result) = 0;
    virtual HRESULT Translate(BSTR Text, BSTR* result) = 0;
    virtual HRESULT GetTriggerMode(BSTR Mode, int32_t* result) = 0;
    virtual HRESULT Paint(int32_t Mode, int32_t SpectrumID, float Value, double PosX, double PosY,
                          double SizeX, double SizeY, BSTR Text, int32_t* result) = 0;
    virtual HRESULT Template(int32_t Mode, BSTR Param, VARIANT* Value, int32_t* result) = 0;
    virtual HRESULT Print(int32_t Mode, int32_t* result) = 0;
    virtual HRESULT GUI(int32_t Mode, BSTR Name, BSTR Param, int32_t ID, VARIANT* Value,
                        int32_t State, int32_t Format, int32_t* result) = 0;
    virtual HRESULT OperVar(int32_t Mode, BSTR Index, VARIANT* Value, int32_t Param,
                            int32_t* result) = 0;
    virtual HRESULT PutGUI(VARIANT Index, VARIANT Value, int32_t Mode, int32_t* result) = 0;
    // Differs from PutGUI in taking the value by reference instead of by value; index, mode and
    // result are the same.
    virtual HRESULT PutArrGUI(VARIANT Index, VARIANT* pValue, int32_t Mode, int32_t* result) = 0;
    // The IDs collect in CVQControlState, which has room for 1000 of them and guards the list with
    // its lock. Instances joined to one state therefore add to one common list, not to a list
    // each.
    virtual HRESULT AddID(int32_t ID, int32_t* result) = 0;
    virtual HRESULT LoadAll(BSTR pFileName, VARIANT* result) = 0;
    virtual HRESULT TickCount(int32_t* result) = 0;
    virtual HRESULT MapEx(int32_t Mode, int32_t MapID, int32_t SpectrumID, int32_t SpectrumIndex,
                          VARIANT AxisX, VARIANT AxisY, VARIANT Labels, VARIANT Units,
                          int32_t* result) = 0;
    virtual HRESULT ManageTemperature(int32_t Mode, double HeatingSpeed, double HeatingTime,
                                      double CoolingSpeed, double CoolingTime, double HoldingTime,
                                      int32_t* result) = 0;
    virtual HRESULT Dialog(int32_t Mode, BSTR ItemType, BSTR ItemName, BSTR ItemValue, BSTR Options,
                           VARIANT* result) = 0;
    virtual HRESULT OpenCL(int32_t Mode, int32_t DataID, int32_t PlatformNum, int32_t DeviceNum,
                           BSTR KernelSource, int32_t GlobalWorkSize, int32_t LocalWorkSize,
                           int32_t ResultSize, VARIANT* result) = 0;
    // Reads back what SetMappingParams takes as plain doubles and integers, here through five
    // VARIANT references in the same order.
    virtual HRESULT GetMappingParams(BSTR Axis, VARIANT* From, VARIANT* To, VARIANT* Step,
                                     VARIANT* Mode, VARIANT* Use, int32_t* result) = 0;
    // SetScale with an explicit data ID in front; the four limits keep their order.
    virtual HRESULT SetScaleEx(int32_t ID, double FromX, double ToX, double FromY, double ToY,
                               int32_t* result) = 0;
    // GetValueSimple with a range added: StartAt and DataSize follow the type argument.
    virtual HRESULT GetValueSimplePart(int32_t ID, BSTR pName, double Value, int32_t VType,
                                       int32_t StartAt, int32_t DataSize, VARIANT* result) = 0;
    virtual HRESULT MoveXY(double X, double Y, int32_t Mode, int32_t* result) = 0;
    // The one member without a result pointer, which is why its table row is built with
    // methodNoResult.
    virtual HRESULT AboutBox() = 0;
    // Both addresses arrive as plain integers, so neither the type system nor the dispatch layer
    // can tell a wrong one from a right one; the caller vouches for them. Call it before other
    // members when the instance is to have its own binding, since otherwise the library-wide one
    // applies.
    virtual HRESULT InitNA(int64_t pNARoot, int64_t pStatus, int32_t* result) = 0;
};

// The event interface: no members; the control fires no event.
struct DVQAutomationEvents : kestrola::com::IDispatch {
    // Must differ from the iid of DVQAutomation, because the type library lists both interfaces
    // side by side.
    static constexpr kestrola::com::IID iid = makeGuid("{AD50553A-2189-4A82-8142-C343C7E0882B}");
    using Base = kestrola::com::IDispatch;
};

// The descriptions the dispatch tables, the type information and the
// registration are made from.
const kestrola::com::InterfaceInfo& automationInterfaceInfo();
// Describes an interface with a null member table and a count of 0; check the count before
// touching the table.
const kestrola::com::InterfaceInfo& automationEventsInfo();
// Ties the control's class ID to its dispatch interface and its event interface.
const kestrola::com::CoClassInfo& automationClassInfo();
// Like the other three accessors, returns a reference to static data, so callers neither free it
// nor need to copy it.
const kestrola::com::TypeLibraryInfo& automationTypeLibrary();

}  // namespace VQAUTOMATIONLib
