#pragma once
// Stand-ins for what a device engine reaches by ProgID, and a small world to
// run engines in:
//   StandInControllerFactory / StandInController  "QVHardware.QVControllerFactory"
//   StandInEventInfo                              "QVCommonObjects.QVEventInfo"
//   StandInConverter                              "QVCommonObjects.QVConverterInterface"
//   StandInExpParamList                           an experiment parameter list
// The controller records every command with a copy of its inputs and answers
// from a table (or a handler), on whatever thread calls it.
//
// DeviceWorld gives each test its own registry store, folders and class
// registrations; DeviceHarness adds the component's side: an event window
// on the test's thread, a component object with the device events'
// connection point, and a client sink that records the events it receives.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "hardware/QVHardware/controller_interfaces.h"
#include "hardware/QVSystemLib/qv_interfaces.h"
#include "hardware/QVSystemLib/qv_type_library.h"
#include "hardware/devicebase/qv_detector.h"
#include "hardware/devicebase/qv_device_object.h"
#include "hardware/devicebase/qv_event_window.h"
#include "hardware/testing/not_implemented_system.h"
#include "platform/com/connection_point.h"
#include "platform/com/dispatch_impl.h"
#include "platform/com/object.h"
#include "platform/com/variant.h"
#include "platform/os/tests/scratch_folder.h"

namespace devicebase_testing {

using kestrola::com::BSTR;
using kestrola::com::ComPtr;
using kestrola::com::Variant;
using kestrola::com::VARIANT;
using Values = std::map<int32_t, Variant>;

// IDispatch for stand-ins reached only through their vtables.
template <class Interface>
class NoLateBinding : public Interface {
public:
    HRESULT GetTypeInfoCount(uint32_t* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, kestrola::com::LCID, kestrola::com::ITypeInfo**) override {
        return E_NOTIMPL;
    }
    HRESULT GetIDsOfNames(const kestrola::com::IID&, const char16_t* const*, uint32_t,
                          kestrola::com::LCID, kestrola::com::DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT Invoke(kestrola::com::DISPID, const kestrola::com::IID&, kestrola::com::LCID, uint16_t,
                   kestrola::com::DISPPARAMS*, VARIANT*, kestrola::com::EXCEPINFO*,
                   uint32_t*) override {
        return E_NOTIMPL;
    }
};

// Every value of a parameter list, by id.
Values ListValues(IQVParameterList* list);

struct RecordedCommand {
    qvStdCmdSet command;
    Values inputs;
    std::thread::id thread;
};

class StandInController final
    : public kestrola::com::Object<NoLateBinding<IQVControllerInterface>> {
public:
    // Answers one command from the recorded inputs; the outputs it fills go
    // to the output list.
    using Handler =
        std::function<HRESULT(qvStdCmdSet command, const Values& inputs, Values& outputs)>;

    // A fixed answer to a command (replacing an earlier one).
    void Answer(qvStdCmdSet command, Values outputs, HRESULT result = S_OK);
    // A sequence of answers, one per call, the last one repeated.
    void AnswerInTurn(qvStdCmdSet command, std::vector<Values> outputs);
    // Consulted before the table; return S_FALSE to fall back to it.
    void SetHandler(Handler handler);

    std::vector<RecordedCommand> Commands() const;
    std::vector<qvStdCmdSet> CommandIds() const;
    size_t CountOf(qvStdCmdSet command) const;
    // A copy of the newest record of the command, if any.
    std::optional<RecordedCommand> Last(qvStdCmdSet command) const;
    void ClearRecord();
    kestrola::com::IUnknown* ControlledDevice() const { return m_Controlled.load(); }

    HRESULT ConnectToController(IQVParameterList*) override { return S_OK; }
    HRESULT ExecuteCommandEx(qvStdCmdSet cmd, IQVParameterList* inParams,
                             IQVParameterList* outParams) override;
    HRESULT get_PassThruTerminatingSendChar(BSTR* pVal) override;
    HRESULT put_PassThruTerminatingSendChar(BSTR newVal) override;
    HRESULT get_PassThruTerminatingReadChar(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_PassThruTerminatingReadChar(BSTR) override { return E_NOTIMPL; }
    HRESULT ExecuteCommandAsync(qvStdCmdSet, IQVParameterList*, IQVParameterList*) override {
        return E_NOTIMPL;
    }
    HRESULT AddControlledDevice(kestrola::com::IUnknown* device) override;
    HRESULT ControllerConfigure() override { return S_OK; }

private:
    struct Answers {
        std::vector<Values> outputs;
        size_t next = 0;
        HRESULT result = S_OK;
    };
    mutable std::mutex m_Lock;
    std::map<int32_t, Answers> m_Answers;
    Handler m_Handler;
    std::vector<RecordedCommand> m_Commands;
    std::u16string m_SendChar = u"\r";
    std::atomic<kestrola::com::IUnknown*> m_Controlled{nullptr};  // not owned: no cycle
};

class StandInControllerFactory final
    : public kestrola::com::Object<NoLateBinding<IQVControllerFactory>> {
public:
    StandInControllerFactory();

    StandInController& Controller() { return *m_pController; }
    // GetControllerInterface fails with this status when set.
    void FailWith(HRESULT hr) { m_Failure = hr; }
    // Only the next `times` requests fail with it.
    void FailNext(HRESULT hr, int times) {
        m_Failure = hr;
        m_FailuresLeft = times;
    }
    // The connection description of each request, oldest first.
    std::vector<Values> Requests() const;
    int ReleaseCount() const { return m_Releases.load(); }

    HRESULT GetControllerInterface(IQVParameterList* inParams,
                                   IQVControllerInterface** ppv) override;
    HRESULT ReleaseControllerInterface(IQVControllerInterface** ppv) override;

private:
    ComPtr<StandInController> m_pController;
    HRESULT m_Failure = S_OK;
    int m_FailuresLeft = 0;  // 0: every request fails while m_Failure is set
    mutable std::mutex m_Lock;
    std::vector<Values> m_Requests;
    std::atomic<int> m_Releases{0};
};

class StandInEventInfo final
    : public kestrola::com::Object<
          kestrola::com::DispatchImpl<QVSYSTEMLIBLib::IQVEventInfo, StandInEventInfo>> {
public:
    static const kestrola::com::InterfaceInfo& dispatchInfo() {
        return QVSYSTEMLIBLib::infoOf<QVSYSTEMLIBLib::IQVEventInfo>();
    }
    HRESULT get_Source(QVSYSTEMLIBLib::IQVDeviceReqd** pVal) override;
    HRESULT put_Source(QVSYSTEMLIBLib::IQVDeviceReqd* newVal) override;
    HRESULT get_Description(BSTR* pVal) override;
    HRESULT put_Description(BSTR newVal) override;
    HRESULT get_Val(VARIANT* pVal) override;
    HRESULT put_Val(VARIANT newVal) override;
    HRESULT AttachData(QVSYSTEMLIBLib::IQVDataObject*) override { return E_NOTIMPL; }
    HRESULT AttachResults(QVSYSTEMLIBLib::IQVResultsObject*) override { return E_NOTIMPL; }
    HRESULT GetResult(QVSYSTEMLIBLib::IQVResultsObject**) override { return E_NOTIMPL; }

    static int Alive() { return s_Alive.load(); }

    StandInEventInfo() { ++s_Alive; }

protected:
    ~StandInEventInfo() override { --s_Alive; }

private:
    static inline std::atomic<int> s_Alive{0};
    std::mutex m_Lock;
    ComPtr<QVSYSTEMLIBLib::IQVDeviceReqd> m_Source;
    std::u16string m_Description;
    Variant m_Val;
};

// Time units by their factor to seconds; names are short symbols.
class StandInConverter final
    : public kestrola::com::Object<
          kestrola::com::DispatchImpl<QVSYSTEMLIBLib::IQVConverter, StandInConverter>> {
public:
    static const kestrola::com::InterfaceInfo& dispatchInfo() {
        return QVSYSTEMLIBLib::infoOf<QVSYSTEMLIBLib::IQVConverter>();
    }
    static std::u16string NameOf(QVSYSTEMLIBLib::qvUnits units);

    HRESULT Convert(VARIANT sourceVal, QVSYSTEMLIBLib::qvUnits convertFrom,
                    QVSYSTEMLIBLib::qvUnits convertTo, VARIANT* convertedVal) override;
    HRESULT SetHardwareProperty(QVSYSTEMLIBLib::qvHardwareProperty, VARIANT) override {
        return E_NOTIMPL;
    }
    HRESULT GetHardwareProperty(QVSYSTEMLIBLib::qvHardwareProperty, VARIANT*) override {
        return E_NOTIMPL;
    }
    HRESULT GetUnitsFromString(BSTR, QVSYSTEMLIBLib::qvUnits*) override { return E_NOTIMPL; }
    HRESULT GetStringFromUnits(QVSYSTEMLIBLib::qvUnits curUnits, BSTR* pVal) override;
    HRESULT GetFirstQVUnits(QVSYSTEMLIBLib::qvUnits*, VARIANT*) override { return E_NOTIMPL; }
    HRESULT GetNextQVUnits(QVSYSTEMLIBLib::qvUnits*, VARIANT*) override { return E_NOTIMPL; }
    HRESULT SetHardwarePropertySlits(QVSYSTEMLIBLib::qvHardwareProperty,
                                     QVSYSTEMLIBLib::SlitLocation, VARIANT) override {
        return E_NOTIMPL;
    }
    HRESULT GetHardwarePropertySlits(QVSYSTEMLIBLib::qvHardwareProperty,
                                     QVSYSTEMLIBLib::SlitLocation, VARIANT*) override {
        return E_NOTIMPL;
    }
    HRESULT ValidateHardwareProperty(QVSYSTEMLIBLib::qvDeviceType, QVSYSTEMLIBLib::qvSubDeviceType,
                                     int32_t, VARIANT, QVSYSTEMLIBLib::qvUnits,
                                     kestrola::com::VariantBool*) override {
        return E_NOTIMPL;
    }
    HRESULT GetStringFromUnitsType(QVSYSTEMLIBLib::qvUnitsType, BSTR*) override {
        return E_NOTIMPL;
    }
    HRESULT ConvertToBaseGrating(VARIANT, QVSYSTEMLIBLib::qvUnits, VARIANT*) override {
        return E_NOTIMPL;
    }
    HRESULT RoundOff(QVSYSTEMLIBLib::qvUnitsType, QVSYSTEMLIBLib::qvUnits, double, int32_t, VARIANT,
                     BSTR*) override {
        return E_NOTIMPL;
    }
};

class StandInExpParamList final
    : public kestrola::com::Object<NoLateBinding<QVSYSTEMLIBLib::IQVExpParamList>> {
public:
    Variant Get(QVSYSTEMLIBLib::qvExpOpParamType type) const;
    bool Has(QVSYSTEMLIBLib::qvExpOpParamType type) const { return m_Values.contains(type); }
    size_t Size() const { return m_Values.size(); }

    HRESULT Clear() override;
    HRESULT AddParameter(QVSYSTEMLIBLib::qvExpOpParamType type, VARIANT Val) override;
    HRESULT GetParameterByType(QVSYSTEMLIBLib::qvExpOpParamType type, VARIANT* Val) override;
    HRESULT GetFirstParameter(QVSYSTEMLIBLib::qvExpOpParamType*, VARIANT*) override {
        return E_NOTIMPL;
    }
    HRESULT GetNextParameter(QVSYSTEMLIBLib::qvExpOpParamType*, VARIANT*) override {
        return E_NOTIMPL;
    }
    HRESULT UpdateParameterByType(QVSYSTEMLIBLib::qvExpOpParamType type, VARIANT param) override {
        return AddParameter(type, param);
    }
    HRESULT Save(QVSYSTEMLIBLib::IXMLDOMDocument*, QVSYSTEMLIBLib::IXMLDOMNode*) override {
        return E_NOTIMPL;
    }
    HRESULT Load(QVSYSTEMLIBLib::IXMLDOMNode*) override { return E_NOTIMPL; }

private:
    std::map<int32_t, Variant> m_Values;
};

// Which classes a world registers.
struct WorldOptions {
    bool controllerFactory = true;
    bool eventInfo = true;
    bool converter = true;
};

// A registry store, folders and class registrations of the test's own; all
// undone when the world goes.
class DeviceWorld {
public:
    explicit DeviceWorld(WorldOptions options = {});
    ~DeviceWorld();
    DeviceWorld(const DeviceWorld&) = delete;
    DeviceWorld& operator=(const DeviceWorld&) = delete;

    StandInControllerFactory& Factory() { return *m_pFactory; }
    StandInController& Controller() { return m_pFactory->Controller(); }
    const kestrola::os::testing::ScratchFolder& Scratch() const { return m_Scratch; }

private:
    kestrola::os::testing::ScratchFolder m_Scratch;
    ComPtr<StandInControllerFactory> m_pFactory;
};

// A device engine for tests: the derived class's hooks counted, and a look at
// the members the tests check.
template <class Base>
class TestEngine : public Base {
public:
    explicit TestEngine(CQVEventWindow* window) : Base(window) {}
    ~TestEngine() override {
        this->DetachFromEventWindow();
        if (hooks.onDestroy) hooks.onDestroy();
    }

    HRESULT SaveDefaultWorkingUnits() override {
        ++hooks.saveUnits;
        if (hooks.onSaveUnits) hooks.onSaveUnits();
        return S_OK;
    }
    HRESULT LoadDeviceProperties() override {
        ++hooks.loadProperties;
        return S_OK;
    }
    HRESULT SetSupportedUnits() override {
        if constexpr (std::is_same_v<Base, CQVDevice>)
            return S_OK;
        else
            return Base::SetSupportedUnits();
    }
    HRESULT LoadDefaultWorkingUnits() override {
        ++hooks.loadUnits;
        return S_OK;
    }
    HRESULT SetDefaultDBInfo() override {
        ++hooks.dbInfo;
        return S_OK;
    }

    HRESULT OnInitialized(uint32_t message, int32_t status, IQVEventInfo* eventInfo,
                          bool& handled) override {
        ++hooks.onInitialized;
        return Base::OnInitialized(message, status, eventInfo, handled);
    }

    // Throws while `hooks.statusThrows` is set.
    HRESULT OnStatus(uint32_t message, int32_t status, IQVEventInfo* eventInfo,
                     bool& handled) override {
        if (hooks.statusThrows) throw std::runtime_error("status handler");
        return Base::OnStatus(message, status, eventInfo, handled);
    }

    struct Hooks {
        int saveUnits = 0, loadProperties = 0, loadUnits = 0, dbInfo = 0, onInitialized = 0;
        bool statusThrows = false;
        // Run inside the device base's save, after its own settings.
        std::function<void()> onSaveUnits;
        // Run by the destructor once the engine has left its event window,
        // before the base joins a running worker.
        std::function<void()> onDestroy;
    } hooks;

    // What the tests look at.
    const qvCommParams& CommParams() const { return this->m_commParams; }
    int32_t LoggingLevel() const { return this->m_LoggingLevel; }
    int16_t LoggingEnabled() const { return this->m_LoggingEnabled; }
    bool TraceEnabled() const { return this->m_Log.GetEnabled(); }
    int32_t TraceLevel() const { return this->m_Log.GetLogLevel(); }
    int32_t DBId() const { return this->m_DBId; }
    std::u16string DBFileName() const { return this->m_DBFileName; }
    std::u16string DBFilePath() const { return this->m_DBFilePath; }
    std::u16string SupportFilesPath() const { return this->m_SupportFilesPath; }
    std::u16string SerialNum() const { return this->m_SerialNum; }
    std::u16string DevPrefix() const { return this->m_DevPrefix; }
    std::u16string ProgId() const { return this->m_ProgId; }
    int32_t MonoNumber() const { return this->m_MonoNumber; }
    int32_t MotorNumber() const { return this->m_MotorNumber; }
    int32_t ManufacturerId() const { return this->m_ManufacturerId; }
    int32_t ControllerType() const { return this->m_ControllerType; }
    int16_t SpyEnabled() const { return this->m_SpyEnabled; }
    int32_t AddressToken() const { return this->m_AddressToken; }
    IQVParameterList* InputList() const { return this->m_pInputList.get(); }
    void SetSkipUnchanged(bool skip) { this->m_SkipUnchanged = skip ? 1 : 0; }
    void SetDBFiles(std::u16string name, std::u16string path) {
        this->m_DBFileName = std::move(name);
        this->m_DBFilePath = std::move(path);
    }
    void SetIdentity(std::u16string serial, std::u16string prefix, std::u16string progId) {
        this->m_SerialNum = std::move(serial);
        this->m_DevPrefix = std::move(prefix);
        this->m_ProgId = std::move(progId);
    }
    void SetNumbers(int32_t mono, int32_t motor, int32_t manufacturer, int32_t controllerType) {
        this->m_MonoNumber = mono;
        this->m_MotorNumber = motor;
        this->m_ManufacturerId = manufacturer;
        this->m_ControllerType = controllerType;
    }
    void SetLogging(int32_t level, int16_t enabled, int16_t spy) {
        this->m_LoggingLevel = level;
        this->m_LoggingEnabled = enabled;
        this->m_SpyEnabled = spy;
    }
    void DropController() { this->m_pController = nullptr; }
};

class TestDevice final : public TestEngine<CQVDevice> {
public:
    explicit TestDevice(CQVEventWindow* window) : TestEngine<CQVDevice>(window) {}
};

class TestDetector final : public TestEngine<CQVDetector> {
public:
    explicit TestDetector(CQVEventWindow* window);
    double StoredIntegrationTime() const { return m_IntegrationTime; }
    void SetStoredIntegrationTime(double time) { m_IntegrationTime = time; }
    double AddtlIntegrationTime() const { return m_AddtlIntegrationTime; }
    int32_t ChannelType() const { return m_ChannelType; }
    int32_t Lateral() const { return m_DetectorIsLateral; }
    int32_t StoredAccumulations() const { return m_NumberOfAccumulations; }
    size_t SupportedUnitsRecords() const { return m_SupportedUnits.size(); }
};

// One recorded device event as a client receives it.
struct ReceivedEvent {
    kestrola::com::DISPID id = 0;
    int32_t status = 0;
    std::u16string description;
    Variant val;
    bool hasSource = false;
    std::thread::id thread;
};

class EventsSink final
    : public kestrola::com::Object<
          kestrola::com::DispatchImpl<QVSYSTEMLIBLib::_IQVDeviceReqdEvents, EventsSink>> {
public:
    static const kestrola::com::InterfaceInfo& dispatchInfo() {
        return QVSYSTEMLIBLib::infoOf<QVSYSTEMLIBLib::_IQVDeviceReqdEvents>();
    }
    HRESULT Initialize(int32_t status, QVSYSTEMLIBLib::IQVEventInfo* eventInfo) override;
    HRESULT OperationStatus(int32_t status, QVSYSTEMLIBLib::IQVEventInfo* eventInfo) override;
    HRESULT Update(int32_t updateType, QVSYSTEMLIBLib::IQVEventInfo* eventInfo) override;
    HRESULT CriticalError(int32_t status, QVSYSTEMLIBLib::IQVEventInfo* eventInfo) override;

    std::vector<ReceivedEvent> Events() const;
    size_t CountOf(kestrola::com::DISPID id) const;

private:
    HRESULT Record(kestrola::com::DISPID id, int32_t status, QVSYSTEMLIBLib::IQVEventInfo* info);
    mutable std::mutex m_Lock;
    std::vector<ReceivedEvent> m_Events;
};

// The component object: answers IQVDeviceReqd (for the event's source; none
// of its members is called) and fires the device events through its
// CQVDeviceEvents.
class TestComponent final
    : public kestrola::com::Object<
          NoLateBinding<kestrola::hw::testing::NotImplementedDevice<QVSYSTEMLIBLib::IQVDeviceReqd>>,
          kestrola::com::IConnectionPointContainer> {
public:
    TestComponent();

    // What the event window fires.
    IQVDeviceEventSink* Events() { return &m_Events; }

    HRESULT EnumConnectionPoints(kestrola::com::IEnumConnectionPoints** points) override;
    HRESULT FindConnectionPoint(const kestrola::com::IID& iid,
                                kestrola::com::IConnectionPoint** point) override;

protected:
    ~TestComponent() override;

private:
    CQVDeviceEvents m_Events;
};

// An engine of type E in its component, on the calling thread, with a
// connected client sink.
template <class E>
class DeviceHarness {
public:
    DeviceHarness()
        : window(u"Test Event Monitor"),
          component(kestrola::com::makeObject<TestComponent>()),
          sink(kestrola::com::makeObject<EventsSink>()),
          engine(std::make_unique<E>(&window)) {
        window.Attach(engine.get(), component->Events());
        engine->SetComponentInterface(component->identity());
        kestrola::com::adviseSink(component->identity(), QVSYSTEMLIBLib::_IQVDeviceReqdEvents::iid,
                                  sink.get(), &cookie);
    }
    ~DeviceHarness() {
        engine.reset();
        kestrola::com::unadviseSink(component->identity(),
                                    QVSYSTEMLIBLib::_IQVDeviceReqdEvents::iid, cookie);
    }

    // Pumps the test thread's queue until `done` holds or the limit passes.
    bool PumpUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Runs what is queued for this thread now.
    size_t Pump();

    CQVEventWindow window;
    ComPtr<TestComponent> component;
    ComPtr<EventsSink> sink;
    std::unique_ptr<E> engine;
    uint32_t cookie = 0;
};

bool PumpThreadUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);
size_t PumpThread();

template <class E>
bool DeviceHarness<E>::PumpUntil(const std::function<bool()>& done,
                                 std::chrono::milliseconds limit) {
    return PumpThreadUntil(done, limit);
}

template <class E>
size_t DeviceHarness<E>::Pump() {
    return PumpThread();
}

// VARIANT helpers for the tests.
Variant Missing();
Variant Bool(bool value);
std::u16string TextOf(const VARIANT& value);

}  // namespace devicebase_testing
