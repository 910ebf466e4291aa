#pragma once
// CVQAutomationCtrl, the automation control: answers the members of
// _DVQAutomation over the running program's root and one call status.
//
// Binding: InitNA binds the instance it is called on to the root and a copy
// of the program's call context 5; every member of that instance works in
// that binding, so two script runs that each bind their own instance never
// redirect each other. An instance never given InitNA (an outside program's)
// uses the library-wide binding that the first InitNA, or the start of the
// embedded program, made.
//
// State: what an instance carries from one call to the next besides its
// binding lives in a CVQControlState; a program that makes an instance per
// script run joins them to one through IVQSharedState (sdk/vq_shared_state.h).

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "automation/automation_interface.h"
#include "automation/gpib_device.h"
#include "automation/serial_port.h"
#include "platform/com/dispatch_impl.h"
#include "platform/com/object.h"
#include "sdk/vq_root.h"
#include "sdk/vq_shared_state.h"
#include "sdk/vq_status.h"

namespace VQAUTOMATIONLib {

// Tests: ends the background acquisition thread and waits for it.
void EndBackgroundThreadForTests();
// Tests: the background jobs queued and not yet taken off (the one running
// included).
int32_t BackgroundJobsForTests();
// Tests: ends the live-video thread and waits for it.
void EndVideoThreadForTests();

// The name key of "VQAutomation": the control's hooks and tree branches.
int32_t AutomationModuleKey();

// The state object's own interface: only this library asks for it.
struct IVQControlState : kestrola::com::IUnknown {
    static constexpr kestrola::com::IID iid =
        kestrola::com::makeGuid("{C3A85F12-6E0B-4D97-B1F4-85E2D07A6C3B}");
    using Base = kestrola::com::IUnknown;
};

// What the control carries between calls, apart from its binding; one
// object for every instance joined to it, used from several script threads.
class CVQControlState final : public kestrola::com::Object<IVQControlState> {
public:
    // The data IDs AddID collects for one save.
    static constexpr int32_t kSaveCapacity = 1000;

    // Guards the AddID list.
    std::mutex lock;
    int32_t saveIDs[kSaveCapacity] = {};
    int32_t saveIDCount = 0;
    // Held for a whole exchange with an instrument, so two scripts never
    // interleave their bytes on one line.
    std::mutex portLock;
    CVQRS232 serial;
    CVQGPIB gpib;
    // The ID of the data the last acquisition request wrote (-1: none yet).
    std::atomic<int32_t> acqDataID{-1};
    // The ID of the data item that holds the video image (0: none). The
    // sequencer writes it through its address while the live video runs;
    // the control reads and writes it through std::atomic_ref.
    alignas(std::atomic_ref<int32_t>::required_alignment) int32_t videoDataID = 0;

private:
    ~CVQControlState() override = default;
};

class CVQAutomationCtrl final
    : public kestrola::com::Object<kestrola::com::DispatchImpl<DVQAutomation, CVQAutomationCtrl>,
                                   IVQSharedState> {
public:
    CVQAutomationCtrl();

    HRESULT GetSharedState(kestrola::com::IUnknown** state) override;
    HRESULT UseSharedState(kestrola::com::IUnknown* state) override;

    static const kestrola::com::InterfaceInfo& dispatchInfo() { return automationInterfaceInfo(); }

    // GetKRInterface's instances serialise Load and LoadAll across processes.
    void SetExportedInstance(bool exported) { m_bExportedInstance = exported; }
    bool IsExportedInstance() const { return m_bExportedInstance; }

    // The start-up check: true once a root is known (starting the embedded
    // program when none is).
    bool EnsureRoot();
    // Binds this instance (and, the first time, the library) to root and a
    // copy of the program's call context 5; the caller vouches for both.
    void Bind(IVQRoot* root, const CVQStatus& status);
    IVQRoot* Root();
    CVQStatus* Status();
    // Both at once; false without a binding (or paths).
    bool Binding(IVQRoot** root, CVQStatus** status);
    CVQVar CurrentData();
    CVQVar Parameters();
    CVQVar Configuration();

    HRESULT GetValue(int32_t ID, BSTR pName, VARIANT* pValue, int32_t* result) override;
    HRESULT PutValue(int32_t ID, BSTR pName, VARIANT* pValue, int32_t* result) override;
    HRESULT Exec(int32_t ID, int32_t Command, VARIANT* pParam, int32_t* result) override;
    HRESULT Load(BSTR pFileName, int32_t* result) override;
    HRESULT Acq(int32_t Mode, double IntegrationTime, int32_t AccumulationNum, double From,
                double To, int32_t* result) override;
    HRESULT GetAcqID(int32_t* result) override;
    HRESULT MoveMotor(BSTR MotorName, double PositionValue, BSTR PositionName, int32_t Mode,
                      int32_t* result) override;
    HRESULT GetMotorPosition(BSTR MotorName, int32_t Mode, VARIANT* result) override;
    HRESULT GetLastErrorInfo(VARIANT* result) override;
    HRESULT Pause(double Time, int32_t* result) override;
    HRESULT MessageEx(BSTR Message, int32_t Type, BSTR* result) override;
    HRESULT Message(BSTR Message, int32_t Type, int32_t* result) override;
    HRESULT SetScriptPath(BSTR pScriptPath, int32_t* result) override;
    HRESULT GetConfigParam(VARIANT* pNames, VARIANT* pUnits, VARIANT* pTypes, VARIANT* pValues,
                           int32_t* result) override;
    HRESULT SetConfigParam(BSTR Description, VARIANT* pNames, VARIANT* pUnits, VARIANT* pTypes,
                           VARIANT* pValues, int32_t ShowMode, int32_t* result) override;
    HRESULT GetMotorAction(VARIANT* Action, VARIANT* Position, int32_t* result) override;
    HRESULT SetMotorInfo(double Position, int32_t State, int32_t* result) override;
    HRESULT SaveConfig(BSTR IniName, int32_t ShowDialog, int32_t* result) override;
    HRESULT LoadConfig(BSTR IniName, int32_t ShowDialog, int32_t* result) override;
    HRESULT Treat(int32_t ID, BSTR FunctionName, int32_t FunctionMode, VARIANT* Param1,
                  VARIANT* Param2, VARIANT* Param3, VARIANT* Param4, VARIANT* Param5,
                  VARIANT* Param6, int32_t* result) override;
    HRESULT Video(int32_t Mode, int32_t* result) override;
    HRESULT CreateDataObject(BSTR Type, int32_t Size, int32_t Size2, int32_t Color,
                             int32_t* result) override;
    HRESULT GetActiveData(BSTR DataType, int32_t* result) override;
    HRESULT GetValueSimple(int32_t ID, BSTR pName, double Value, int32_t VarType,
                           VARIANT* result) override;
    HRESULT ConvertUnit(double Value, int32_t Direction, double* result) override;
    HRESULT Save(int32_t ID, BSTR pFileName, BSTR pFormat, int32_t* result) override;
    HRESULT GetMotorStatus(BSTR MotorName, int32_t MotorID, int32_t* result) override;
    HRESULT GetDetectorZone(VARIANT* FromX, VARIANT* ToX, VARIANT* BinningX, VARIANT* FromY,
                            VARIANT* ToY, VARIANT* BinningY, int32_t* result) override;
    HRESULT SetDetectorZone(int32_t FromX, int32_t ToX, int32_t BinningX, int32_t FromY,
                            int32_t ToY, int32_t BinningY, int32_t* result) override;
    HRESULT SetScale(double FromX, double ToX, double FromY, double ToY, int32_t* result) override;
    HRESULT Map(int32_t Mode, VARIANT* DataID, VARIANT* MapID, int32_t SpectrumID, VARIANT Values,
                VARIANT Labels, VARIANT Units, VARIANT Display, float From, float To,
                int32_t* result) override;
    HRESULT PutDataInfo(int32_t ID, BSTR TableName, BSTR TableEntry, BSTR TableValue,
                        int32_t* result) override;
    HRESULT Send(BSTR To, BSTR Command, VARIANT Param, int32_t Mode, VARIANT* Status,
                 VARIANT* result) override;
    HRESULT SetSingleScriptParam(BSTR Name, BSTR Unit, VARIANT* Value, int32_t Mode,
                                 int32_t* result) override;
    HRESULT SetScriptParamOptions(BSTR Description, int32_t Mode, int32_t* result) override;
    HRESULT SetMappingParams(BSTR Axis, double From, double To, double Step, int32_t Mode,
                             int32_t Use, int32_t* result) override;
    HRESULT Profile(int32_t Mode, int32_t ProfileID, int32_t SpectrumID, double Value, BSTR Unit,
                    BSTR Label, int32_t* result) override;
    HRESULT AutoFocus(int32_t Mode, int32_t* result) override;
    HRESULT SetAutoExposure(double TestTime, double MinTime, double MaxTime,
                            double DesiredIntensity, int32_t* result) override;
    HRESULT Translate(BSTR Text, BSTR* result) override;
    HRESULT GetTriggerMode(BSTR Mode, int32_t* result) override;
    HRESULT Paint(int32_t Mode, int32_t SpectrumID, float Value, double PosX, double PosY,
                  double SizeX, double SizeY, BSTR Text, int32_t* result) override;
    HRESULT Template(int32_t Mode, BSTR Param, VARIANT* Value, int32_t* result) override;
    HRESULT Print(int32_t Mode, int32_t* result) override;
    HRESULT GUI(int32_t Mode, BSTR Name, BSTR Param, int32_t ID, VARIANT* Value, int32_t State,
                int32_t Format, int32_t* result) override;
    HRESULT OperVar(int32_t Mode, BSTR Index, VARIANT* Value, int32_t Param,
                    int32_t* result) override;
    HRESULT PutGUI(VARIANT Index, VARIANT Value, int32_t Mode, int32_t* result) override;
    HRESULT PutArrGUI(VARIANT Index, VARIANT* pValue, int32_t Mode, int32_t* result) override;
    HRESULT AddID(int32_t ID, int32_t* result) override;
    HRESULT LoadAll(BSTR pFileName, VARIANT* result) override;
    HRESULT TickCount(int32_t* result) override;
    HRESULT MapEx(int32_t Mode, int32_t MapID, int32_t SpectrumID, int32_t SpectrumIndex,
                  VARIANT AxisX, VARIANT AxisY, VARIANT Labels, VARIANT Units,
                  int32_t* result) override;
    HRESULT ManageTemperature(int32_t Mode, double HeatingSpeed, double HeatingTime,
                              double CoolingSpeed, double CoolingTime, double HoldingTime,
                              int32_t* result) override;
    HRESULT Dialog(int32_t Mode, BSTR ItemType, BSTR ItemName, BSTR ItemValue, BSTR Options,
                   VARIANT* result) override;
    HRESULT OpenCL(int32_t Mode, int32_t DataID, int32_t PlatformNum, int32_t DeviceNum,
                   BSTR KernelSource, int32_t GlobalWorkSize, int32_t LocalWorkSize,
                   int32_t ResultSize, VARIANT* result) override;
    HRESULT GetMappingParams(BSTR Axis, VARIANT* From, VARIANT* To, VARIANT* Step, VARIANT* Mode,
                             VARIANT* Use, int32_t* result) override;
    HRESULT SetScaleEx(int32_t ID, double FromX, double ToX, double FromY, double ToY,
                       int32_t* result) override;
    HRESULT GetValueSimplePart(int32_t ID, BSTR pName, double Value, int32_t VType, int32_t StartAt,
                               int32_t DataSize, VARIANT* result) override;
    HRESULT MoveXY(double X, double Y, int32_t Mode, int32_t* result) override;
    HRESULT AboutBox() override;
    HRESULT InitNA(int64_t pNARoot, int64_t pStatus, int32_t* result) override;

    // The work of the members, with a narrow name; results as the members give them.
    int32_t GetValueByName(int32_t id, std::string_view name, VARIANT* value);
    int32_t PutValueByName(int32_t id, const std::string& name, VARIANT* value);
    int32_t ExecCommand(int32_t id, int32_t command, VARIANT* param);

    // After a motor or video request: a stop of status marks the running
    // script stopped.
    static void CheckScriptStop(CVQStatus* status);

private:
    ~CVQAutomationCtrl() override = default;

    // Sends an operation announcement (kind 32) for a change this control
    // makes; false when the observer refuses it.
    bool Announce(const char* title, const std::string& detail, int32_t data, const char* phase);

    std::mutex m_BindLock;
    // Set under m_BindLock, m_bBound last; once bound, every call reads the
    // binding without taking the lock (scripts call the control in loops).
    std::atomic<bool> m_bBound{false};
    std::atomic<IVQRoot*> m_pRoot{nullptr};
    CVQStatus m_Status;
    bool m_bExportedInstance = false;
    // Set before the binding (UseSharedState) and never after it.
    kestrola::com::ComPtr<CVQControlState> m_pState;
    CVQControlState& SharedState() { return *m_pState; }
    int32_t VideoDataID() { return std::atomic_ref<int32_t>(SharedState().videoDataID).load(); }
    void SetVideoDataID(int32_t id) { std::atomic_ref<int32_t>(SharedState().videoDataID).store(id); }
    void RunVideoJob(int32_t value);
    friend void RunVideoJobs();
    // The acquisition request of the background thread.
    void RunBackgroundAcquisition();
    friend void RunBackgroundJobs();

    friend class CVQOperation;
};

// An announced change: "Start" on construction, "OK" (or "Stop" when the
// context was stopped) at the end unless the observer refused it.
class CVQOperation {
public:
    CVQOperation(CVQAutomationCtrl& control, const char* title, std::string detail, int32_t data);
    ~CVQOperation();
    CVQOperation(const CVQOperation&) = delete;
    CVQOperation& operator=(const CVQOperation&) = delete;
    bool IsRefused() const { return m_bRefused; }

private:
    CVQAutomationCtrl& m_Control;
    const char* m_pTitle;
    std::string m_Detail;
    int32_t m_nData;
    bool m_bRefused = false;
};

}  // namespace VQAUTOMATIONLib
