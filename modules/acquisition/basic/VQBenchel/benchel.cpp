// VQBenchel: the benchtop spectrometer module. Its start-up writes the
// configuration records of the spectrometer's fourteen motors on every
// start (the user's values of the optional nodes survive a restart, the
// module's own bits of each "Mode" are renewed); "PreClose" parks the
// spectrometer when the third grating stands at 600 nm or more; "Close"
// releases the monochromator when one was bound.

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "hardware/QVSystemLib/qv_interfaces.h"
#include "hardware/QVSystemLib/qv_mono_interfaces.h"
#include "hardware/QVSystemLib/qv_type_library.h"
#include "modules/acquisition/basic/VQBenchel/benchel.h"
#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"
#include "platform/com/connection_point.h"
#include "platform/com/dispatch_impl.h"
#include "platform/com/object.h"
#include "platform/com/process_services.h"
#include "platform/com/thread_dispatcher.h"
#include "platform/com/variant.h"
#include "platform/os/clock.h"
#include "platform/os/registry.h"
#include "sdk/module_utils.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_module.h"
#include "sdk/vq_motor_codes.h"

namespace benchel {

CVQModuleState g_Module;

constexpr const char16_t* kVendorKey = u"Software\\Tarvek Ulmen\\";
constexpr const char16_t* kMonosKey = u"Software\\Tarvek Ulmen\\Components\\Monos\\";
constexpr const char16_t* kWheelsKey =
    u"Software\\Tarvek Ulmen\\Components\\Accessories\\FilterWheels\\";

CVQInstrument g_Instrument;
std::atomic<bool> g_bSecurityPending{false};

// The move queue and its one worker thread, made by the first move and
// ended by "Close" (a move after it makes them again).
std::mutex g_MoveLock;
std::unique_ptr<CVQJobQueue> g_pQueue;
std::atomic<std::thread::id> g_MoveThread{};
std::atomic<bool> g_bEnded{false};
std::atomic<CVQJobQueue*> g_pRunning{nullptr};  // the move thread's queue while it runs
std::atomic<bool> g_bStopping{false};

// The job that only binds the monochromator: a key no motor of the module has.
int32_t BindJob() {
    return static_cast<int32_t>(GetHash("Benchel bind"));
}

constexpr auto kPoll = std::chrono::milliseconds(10);
constexpr auto kInitialiseDeadline = std::chrono::seconds(30);
constexpr auto kStopGrace = std::chrono::seconds(3);

CVQVar MotorRecord(CVQStatus* ctx, int32_t motor) {
    return ConfigRoot(ctx)["Hardware"]["Motors"][motor][g_Module.Key()];
}
CVQVar StoredPosition(CVQStatus* ctx, int32_t motor) {
    return ConfigRoot(ctx)["Common"]["MotorPos"][motor][g_Module.Key()];
}
bool StopRequested(const CVQStatus* ctx) {
    return ctx && ctx->m_pStopWord && (ctx->m_pStopWord->load() & ctx->m_nStopMask) != 0;
}
bool ShuttingDown() {
    if (g_bStopping) return true;
    CVQJobQueue* q = g_pRunning.load();
    return q && q->IsStopped();
}
void Sleep(CVQStatus* ctx, std::chrono::milliseconds wait) {
    VQProcessClock(g_Module.Root(), ctx).sleepFor(wait);
}
com::Variant Missing() {
    com::Variant missing;
    missing.vt = VT_ERROR;
    missing.scode = DISP_E_PARAMNOTFOUND;
    return missing;
}
bool LaserModel(CVQStatus* ctx) {
    return static_cast<int32_t>(
               ConfigRoot(ctx)["Hardware"]["Devices"][g_Module.Key()]["DevConfigDBId"]) == 77;
}

// Polls IsBusy with a pause until the monochromator is idle, the deadline
// passes or the module closes; true when it became idle.
bool WaitIdle(IQVMonoReqd* mono, std::chrono::steady_clock::duration limit, CVQStatus* ctx) {
    kestrola::os::Clock& clock = VQProcessClock(g_Module.Root(), ctx);
    const auto deadline = clock.now() + limit;
    for (;;) {
        com::VariantBool busy;
        busy.value = VARIANT_TRUE;
        if (FAILED(mono->IsBusy(&busy)) || busy.value == VARIANT_FALSE) return true;
        if (clock.now() >= deadline || ShuttingDown()) return false;
        // The component's events come to this thread's queue.
        com::ThreadDispatcher::current()->waitAndPump(std::chrono::milliseconds(1));
        clock.sleepFor(kPoll);
    }
}

// The installation paths the monochromator component finds its database by.
void RegisterInstallationPaths(CVQStatus* ctx) {
    char16_t folder[1024] = {};
    g_Module.Root()->RootCall(VQR_GET_FOLDER, ctx, 0, 0, folder, nullptr, nullptr, nullptr);
    const std::u16string program = folder;
    kestrola::os::regSetString(HKEY_LOCAL_MACHINE, kVendorKey, u"szPellwinRootDir",
                               program + u"Register\\Acquisition");
    kestrola::os::regSetString(
        HKEY_LOCAL_MACHINE, kMonosKey, u"szDBFilePath",
        program + u"Register\\Acquisition\\Tarvek Ulmen\\Common\\QV Components\\Monos\\QVMono");
    kestrola::os::regSetString(HKEY_LOCAL_MACHINE, kMonosKey, u"szDBFileName", u"qvAllMonos.ini");
}

// The configured devices under a component's key: identifiers (key names,
// at most 32) and display names ("szName", empty when missing).
void ReadDevices(const char16_t* parent, std::vector<std::u16string>& ids,
                 std::vector<std::u16string>& names) {
    ids.clear();
    names.clear();
    // The component finds its devices under this key: made when missing.
    HKEY key = 0;
    if (kestrola::os::regCreateKey(HKEY_LOCAL_MACHINE, parent, &key) == ERROR_SUCCESS)
        kestrola::os::regCloseKey(key);
    for (const std::u16string& id : kestrola::os::regSubkeyNames(HKEY_LOCAL_MACHINE, parent)) {
        if (ids.size() >= 32) break;
        ids.push_back(id);
        std::u16string name =
            kestrola::os::regGetString(HKEY_LOCAL_MACHINE, std::u16string(parent) + id, u"szName")
                .value_or(u"");
        if (name.size() > 127) name.clear();
        names.push_back(name);
    }
}

// Rebuilds the device lists and the "no filter wheel" bit.
void RefreshLists(CVQInstrument& m, CVQStatus* ctx) {
    RegisterInstallationPaths(ctx);
    bool noWheel = false;
    {
        std::lock_guard lock(m.m_ListLock);
        ReadDevices(kMonosKey, m.m_aMonoIDs, m.m_aMonoNames);
        ReadDevices(kWheelsKey, m.m_aWheelIDs, m.m_aWheelNames);
        noWheel = m.m_aWheelIDs.empty();
    }
    const CVQVar mode =
        ConfigRoot(ctx)["Hardware"]["Motors"]["FilterWheel"][g_Module.Key()]["Mode"];
    if (noWheel)
        mode |= 1;
    else
        mode = static_cast<int32_t>(mode) & ~1;
}

// Notes the end of the monochromator's initialisation.
class InitSink final
    : public com::Object<com::DispatchImpl<QVSYSTEMLIBLib::_IQVDeviceReqdEvents, InitSink>> {
public:
    static const com::InterfaceInfo& dispatchInfo() {
        return QVSYSTEMLIBLib::infoOf<QVSYSTEMLIBLib::_IQVDeviceReqdEvents>();
    }
    HRESULT Initialize(int32_t, QVSYSTEMLIBLib::IQVEventInfo*) override {
        done = true;
        return S_OK;
    }
    HRESULT OperationStatus(int32_t, QVSYSTEMLIBLib::IQVEventInfo*) override { return S_OK; }
    HRESULT Update(int32_t, QVSYSTEMLIBLib::IQVEventInfo*) override { return S_OK; }
    HRESULT CriticalError(int32_t, QVSYSTEMLIBLib::IQVEventInfo*) override { return S_OK; }
    std::atomic<bool> done{false};
};

// The component reports the end of its initialisation to this thread,
// which must pump until it came (or the deadline passed): a thread that
// stopped pumping would leave the component's report waiting for ever.
void InitializeWithEvent(com::IUnknown* component, const std::function<void()>& initialize,
                         CVQStatus* ctx) {
    const com::ComPtr<InitSink> sink(new InitSink);
    uint32_t cookie = 0;
    const bool advised = SUCCEEDED(
        com::adviseSink(component, QVSYSTEMLIBLib::_IQVDeviceReqdEvents::iid, sink.get(), &cookie));
    initialize();
    if (!advised) return;
    kestrola::os::Clock& clock = VQProcessClock(g_Module.Root(), ctx);
    const auto deadline = clock.now() + kInitialiseDeadline;
    while (!sink->done && clock.now() < deadline) {
        com::ThreadDispatcher::current()->waitAndPump(std::chrono::milliseconds(1));
        if (!sink->done) clock.sleepFor(kPoll);
    }
    com::unadviseSink(component, QVSYSTEMLIBLib::_IQVDeviceReqdEvents::iid, cookie);
}

// Binds the chosen monochromator once while the module is loaded.
HRESULT BindMonochromator(CVQInstrument& m, CVQStatus* ctx) {
    const int32_t state = m.m_nMonoState;
    if (state != 0) return state > 0 ? S_OK : E_FAIL;
    m.m_nMonoState = -1;
    const int32_t index = Params(ctx, g_Module.Key())["Mono"];
    std::u16string id;
    {
        std::lock_guard lock(m.m_ListLock);
        if (index < 0 || index >= static_cast<int32_t>(m.m_aMonoIDs.size())) return E_FAIL;
        id = m.m_aMonoIDs[static_cast<size_t>(index)];
    }
    com::CoInitialize(nullptr);
    if (FAILED(com::createInstance<IQVMonoReqd>(u"QVMono.Monochromator", &m.m_pMono)) || !m.m_pMono)
        return E_FAIL;
    com::BStr uniqueId(id);
    m.m_pMono->put_Uniqueid(uniqueId.get());
    m.m_pMono->Load();
    // Anything but S_OK (S_FALSE: nobody answered) is a failed opening.
    if (m.m_pMono->OpenCommunications() != S_OK) {
        g_Module.Root()->ReportError("Benchel Mono not found. Emulating", 0, "Benchel Error", 0, 0,
                                     ctx, 0);
        return E_FAIL;
    }
    m.m_pMono->SetDefaultUnits(QVSYSTEMLIBLib::qvutSlitWidth, QVSYSTEMLIBLib::qvuMicrons);
    m.m_pMono->SetDefaultUnits(QVSYSTEMLIBLib::qvutWavelength, QVSYSTEMLIBLib::qvuNanometers);
    com::Variant missing;
    missing.vt = VT_ERROR;
    missing.scode = DISP_E_PARAMNOTFOUND;
    InitializeWithEvent(
        m.m_pMono.get(), [&] { m.m_pMono->Initialize(missing, missing, missing); }, ctx);
    // The drive's speeds: the component's until all three are set, applied when custom ones are
    // asked for.
    const CVQVar params = Params(ctx, g_Module.Key());
    bool speedsSet = true;
    for (const char* speed : {"FrequencyMin", "FrequencyMax", "RampTime"}) {
        params[speed].SetDefault(0.0);
        if (static_cast<double>(params[speed]) == 0.0) {
            speedsSet = false;
            break;
        }
    }
    if (!speedsSet) {
        double low = 0, high = 0, ramp = 0;
        m.m_pMono->GetGratingMotorSpeeds(&low, &high, &ramp);
        params["FrequencyMin"] = low;
        params["FrequencyMax"] = high;
        params["RampTime"] = ramp;
    }
    if (static_cast<int32_t>(params["UseCustomSpeeds"]) == 1)
        m.m_pMono->SetGratingMotorSpeeds(params["FrequencyMin"], params["FrequencyMax"],
                                         params["RampTime"]);
    // A fixed spectrometer stands at its one wavelength.
    const CVQVar spectroMode = MotorRecord(ctx, static_cast<int32_t>(GetHash("Spectro")))["Mode"];
    com::VariantBool fixed;
    fixed.value = VARIANT_FALSE;
    m.m_pMono->IsFixedPosition(&fixed);
    if (fixed.value != VARIANT_FALSE) {
        spectroMode |= 0x200000;
        double wavelength = 0;
        m.m_pMono->GetFixedPosition(&wavelength);
        StoredPosition(ctx, static_cast<int32_t>(GetHash("Spectro"))) = wavelength;
    } else if (LaserModel(ctx)) {
        spectroMode |= 0x200000;
    } else {
        spectroMode = static_cast<int32_t>(spectroMode) & ~0x200000;
    }
    Sleep(ctx, std::chrono::milliseconds(500));
    WaitIdle(m.m_pMono.get(), kInitialiseDeadline, ctx);
    m.m_nMonoState = 1;
    return S_OK;
}

// One move job: the monochromator's calls, then the wait; without a
// monochromator the requested position is stored as done. The laser and
// filter-wheel motors have routines of their own.
int32_t MoveRoutine(CVQInstrument& m, int32_t motor, int32_t position, int32_t slit, int32_t mirror,
                    CVQStatus* ctx) {
    // The poll's job is taken, whatever it finds: the next idle pass may post one.
    if (motor == static_cast<int32_t>(GetHash("BrackSecurity"))) g_bSecurityPending = false;
    if (motor == BindJob()) return BindMonochromator(m, ctx);
    const bool wasBound = m.m_nMonoState > 0;
    if (FAILED(BindMonochromator(m, ctx))) {
        StoredPosition(ctx, motor) = position;
        return 0;
    }
    BindFilterWheel(m, ctx);
    const auto is = [motor](const char* name) {
        return motor == static_cast<int32_t>(GetHash(name));
    };
    if (is("BrackSecurity")) return SecurityRead(m, ctx);
    if (is("LaserPower")) return SetLaserPower(m, position, ctx);
    if (is("FilterWheel")) return MoveFilterWheel(m, position, ctx);
    IQVMonoReqd* mono = m.m_pMono.get();
    IVQRoot* root = g_Module.Root();
    double target = position / 1000.0;
    bool spectro = false, grating = false, slitMoved = false;
    int32_t result = 0;
    if (is("Spectro")) {
        if (wasBound) {
            // The motor service asks for a fresh initialisation with flag 0x8000 of this move.
            // The query names the motor by its key (flag 0x1000).
            int32_t flags = 0;
            root->MoveMotor(VQKeyAsText(static_cast<uint32_t>(motor)), ctx, 0x2001000, &flags,
                            nullptr);
            if (flags & 0x8000) {
                m.m_pMono->Initialize(com::Variant(true), com::Variant(false), Missing());
                WaitIdle(mono, kInitialiseDeadline, ctx);
            }
        }
        com::Variant verdict;
        double low = 0, high = 0;
        if (SUCCEEDED(mono->IsTargetWithinLimits(QVSYSTEMLIBLib::qvMonoMoveType(0), target,
                                                 &verdict, &low, &high, Missing())) &&
            high > low)
            target = target < low ? low : target > high ? high : target;
        mono->MovetoWavelength(target);
        // The wheel follows the wavelength; a wavelength no filter covers leaves it.
        double value = position;
        const double wavelength =
            root->MoveMotor("Spectro", ctx, VQMS_GIVEN_STEPS, nullptr, &value);
        const int32_t filter = FilterForWavelength(m, wavelength, ctx);
        if (filter > 0) MoveFilterWheel(m, filter, ctx);
        // The move job fails with the wrong choice, after its wait: the
        // spectrometer is moving and its position is still followed.
        if (filter == kNoChosenWheel) {
            root->ReportError("VQBenchel", 0,
                              "The chosen filter wheel is not among the registered ones: the "
                              "wheel stays where it is",
                              0, 0, ctx, 0);
            result = E_INVALIDARG;
        }
        spectro = true;
    } else if (is("Grating")) {
        mono->MovetoTurret(position);
        grating = true;
    }
    if (slit != 0) {
        mono->MovetoSlitWidth(static_cast<QVSYSTEMLIBLib::SlitLocation>(slit - 1), target);
        slitMoved = true;
    }
    if (mirror != 0)
        mono->MovetoMirrorPosition(static_cast<QVSYSTEMLIBLib::MirrorLocation>(mirror - 1),
                                   position ? QVSYSTEMLIBLib::Front : QVSYSTEMLIBLib::Side);
    if (is("LaserShutter")) {
        const int32_t switched = SwitchLaser(m, position != 0, ctx);
        if (switched != 0) return switched == 1 ? 0 : E_FAIL;
    }
    // The wait: a stop stops the monochromator once and ends the wait after its grace.
    kestrola::os::Clock& clock = VQProcessClock(g_Module.Root(), ctx);
    bool stopped = false;
    auto graceEnd = clock.now();
    for (;;) {
        if (StopRequested(ctx) && !stopped) {
            stopped = true;
            graceEnd = clock.now() + kStopGrace;
            mono->Stop();
        }
        com::VariantBool busy;
        busy.value = VARIANT_TRUE;
        const bool answered = SUCCEEDED(mono->IsBusy(&busy));
        if (spectro) {
            double w = 0;
            // Rounded half away from zero, plus 1; a garbled reading stops at
            // the ends of the 32-bit position.
            if (SUCCEEDED(mono->GetCurrentWavelength(&w)))
                StoredPosition(ctx, motor) = VQClampToInt32(std::round(w * 1000.0) + 1.0);
        } else if (grating) {
            // The spectrometer stands again once the monochromator reports idle.
            if (answered && busy.value == VARIANT_FALSE)
                CurrentRoot(ctx)["Temp"]["MotorState"]["Spectro"][g_Module.Key()] &= ~1;
        } else if (slitMoved) {
            double w = 0;
            if (SUCCEEDED(mono->GetCurrentSlitWidth(
                    static_cast<QVSYSTEMLIBLib::SlitLocation>(slit - 1), &w)))
                StoredPosition(ctx, motor) = VQClampToInt32(std::round(w * 1000.0));
        }
        if (!answered || busy.value == VARIANT_FALSE) break;
        if (stopped && clock.now() >= graceEnd) break;
        // A closing module ends the wait: the move thread must be gone
        // before the monochromator it polls is given back.
        if (ShuttingDown()) break;
        com::ThreadDispatcher::current()->waitAndPump(std::chrono::milliseconds(1));
        clock.sleepFor(kPoll);
    }
    if (slitMoved) {
        double w = 0;
        if (SUCCEEDED(
                mono->GetCurrentSlitWidth(static_cast<QVSYSTEMLIBLib::SlitLocation>(slit - 1), &w)))
            StoredPosition(ctx, motor) = VQClampToInt32(std::round(w * 1000.0));
        MotorRecord(ctx, motor)["Minz"] = 0;
    }
    if (grating) {
        StoredPosition(ctx, motor) = position;
        if (static_cast<int32_t>(ParamRoot(ctx)["Params"]["VQAcquisition"]["ShowMode"]) & 1)
            root->MoveStage("Spectro", 0.0, ctx, 0x4000, nullptr, 0, 0, 0);
    }
    return result;
}

struct Further {
    const char* node;
    int32_t index;  // -1: the node itself
    double value;
    const char* text;  // a text value in place of the number
};

struct MotorTable {
    const char* motor;
    const char* name;
    int32_t fixed;
    double type;
    std::initializer_list<Further> further;
};

const MotorTable kMotors[] = {
    {"Grating", "Grating", 0x24470, 0, {}},
    {"Spectro",
     "Spectro",
     0x804C20,
     0,
     {{"Af", -1, 0.001, nullptr}, {"Bf", -1, 0, nullptr}, {"Df", -1, 0, nullptr}}},
    {"LaserShutter",
     "Laser",
     0x900CA0,
     0,
     {{"Values", 0, 0, nullptr},
      {"Values", 1, 1, nullptr},
      {"Names", 0, 0, "Off"},
      {"Names", 1, 0, "On"}}},
    {"FrontEntrance",
     "Front entrance slit",
     0x800420,
     0,
     {{"Af", -1, 0.001, nullptr}, {"Slit", -1, 1, nullptr}}},
    {"SideEntrance",
     "Side entrance slit",
     0x800420,
     0,
     {{"Af", -1, 0.001, nullptr}, {"Slit", -1, 2, nullptr}}},
    {"FrontExit",
     "Front exit slit",
     0x800420,
     0,
     {{"Af", -1, 0.001, nullptr}, {"Slit", -1, 3, nullptr}}},
    {"SideExit",
     "Side exit slit",
     0x800420,
     0,
     {{"Af", -1, 0.001, nullptr}, {"Slit", -1, 4, nullptr}}},
    {"FirstIntermediate",
     "1st intermediate slit",
     0x800420,
     0,
     {{"Af", -1, 0.001, nullptr}, {"Slit", -1, 5, nullptr}}},
    {"SecondIntermediate",
     "2nd intermediate slit",
     0x800420,
     0,
     {{"Af", -1, 0.001, nullptr}, {"Slit", -1, 6, nullptr}}},
    {"EntranceMirror",
     "Entrance mirror",
     0x430,
     0,
     {{"Mirror", -1, 1, nullptr},
      {"Values", 0, 0, nullptr},
      {"Values", 1, 1, nullptr},
      {"Names", 0, 0, "Side"},
      {"Names", 1, 0, "Front"}}},
    {"ExitMirror",
     "Exit mirror",
     0x430,
     0,
     {{"Mirror", -1, 2, nullptr},
      {"Values", 0, 0, nullptr},
      {"Values", 1, 1, nullptr},
      {"Names", 0, 0, "Side"},
      {"Names", 1, 0, "Front"}}},
    {"Laser", "Laser", 0x200A042C, -1, {{"Values", 0, 785, nullptr}, {"Names", 0, 0, "785 nm"}}},
    {"LaserPower", "Laser power", 0x800C20, -2, {}},
    {"FilterWheel",
     "Filter wheel",
     0x430,
     0,
     {{"Values", 0, 1, nullptr},
      {"Values", 1, 2, nullptr},
      {"Values", 2, 3, nullptr},
      {"Values", 3, 4, nullptr},
      {"Values", 4, 5, nullptr},
      {"Values", 5, 6, nullptr},
      {"Names", 0, 0, "1"},
      {"Names", 1, 0, "2"},
      {"Names", 2, 0, "3"},
      {"Names", 3, 0, "4"},
      {"Names", 4, 0, "5"},
      {"Names", 5, 0, "6"}}},
};

void WriteMotorRecords(CVQStatus* ctx) {
    const CVQVar config = ConfigRoot(ctx);
    const int32_t key = g_Module.Key();
    for (const MotorTable& m : kMotors) {
        int32_t fixed = m.fixed;
        if (std::string_view(m.motor) == "FilterWheel" &&
            static_cast<int32_t>(Params(ctx, key)["FilterWheelAutomation"]) == 1)
            fixed = 0xC30;
        config["Hardware"]["Selectors"][m.motor] = static_cast<int32_t>(GetHash("Instrument"));
        const CVQVar record = config["Hardware"]["Motors"][m.motor][key];
        record["ID"] = m.motor;
        record["Name"] = m.name;
        record["Mode"].SetDefault(fixed);
        record["Mode"] = (static_cast<int32_t>(record["Mode"]) & 0x10001) | fixed;
        record["Type"].SetDefault(m.type);
        for (const Further& f : m.further) {
            const CVQVar node = f.index < 0 ? record[f.node] : record[f.node][f.index];
            if (f.text)
                node.SetDefault(f.text);
            else
                node.SetDefault(f.value);
        }
        if (std::string_view(m.motor) == "FilterWheel") record["AlignID"] = "FilterWheel";
        if (std::string_view(m.motor) == "LaserPower") {
            // Only the laser model has a laser power motor in use.
            if (static_cast<int32_t>(config["Hardware"]["Devices"][key]["DevConfigDBId"]) == 77)
                record["Mode"] &= ~1;
            else
                record["Mode"] |= 1;
        }
    }
}

// Parks the spectrometer when the third grating stands at 600 nm or more.
void PreClose(CVQStatus* ctx) {
    IVQRoot* root = g_Module.Root();
    if (g_Instrument.m_nMonoState != 0 && g_Instrument.m_pMono)
        g_Instrument.m_pMono->CloseShutter();
    const double grating = root->MoveMotor("Grating", ctx, VQMF_VISIBLE_ENTRY, nullptr, nullptr);
    if (static_cast<int32_t>(grating) != 2) return;
    if (root->MoveMotor("Spectro", ctx, VQMF_VALUE, nullptr, nullptr) >= 600.0)
        root->MoveStage("Spectro", 0.0, ctx, 0, nullptr, 0, 0, 0);
}

// Queues a move job for the move thread: the hook's moves wait until it is
// done (or shutdown), the idle poll's only hand it over.
int32_t PostMove(int32_t motor, int32_t position, CVQStatus* ctx, bool waitDone) {
    if (motor == 0 || !ctx) return 0;
    // A move the move routine asks for itself is not queued behind it.
    if (std::this_thread::get_id() == g_MoveThread.load()) return 0;
    const bool move = motor != BindJob();
    const CVQVar record = MotorRecord(ctx, motor);
    const CVQPar job[5] = {CVQPar(motor), CVQPar(position),
                           CVQPar(move ? static_cast<int32_t>(record["Slit"]) : 0),
                           CVQPar(move ? static_cast<int32_t>(record["Mirror"]) : 0),
                           CVQPar::ByPointer(0x1000, ctx)};
    CVQJobQueue* queue = nullptr;
    {
        std::lock_guard lock(g_MoveLock);
        if (!g_pQueue) {
            g_pQueue = std::make_unique<CVQJobQueue>();
            g_bEnded = false;
            VQRegisterWorker(g_Module.Root(), *g_pQueue, ctx);
            CVQJobQueue* q = g_pQueue.get();
            // Detached: it ends on its stop word (the program's at shutdown,
            // the queue's own at "Close"), waited for by StopMoveThread.
            g_bStopping = false;
            std::thread([q] {
                g_MoveThread = std::this_thread::get_id();
                g_pRunning = q;
                VQRunWorkerLoop(
                    *q, "Move", g_Module.Root(), nullptr, [](const CVQPar* r, int32_t n) {
                        if (n >= 5)
                            MoveRoutine(g_Instrument, r[0].m_nValue, r[1].m_nValue, r[2].m_nValue,
                                        r[3].m_nValue, static_cast<CVQStatus*>(r[4].m_pValue));
                    });
                g_pRunning = nullptr;
                g_bEnded = true;
            }).detach();
        }
        queue = g_pQueue.get();
        // A poll while another one waits is not needed.
        if (!waitDone && g_bSecurityPending.exchange(true)) return 0;
        queue->Push(job, 5);
    }
    if (waitDone) queue->WaitEmpty();
    return 0;
}

HRESULT BindOnMoveThread(CVQInstrument& m, CVQStatus* ctx) {
    const int32_t state = m.m_nMonoState;
    if (state != 0) return state > 0 ? S_OK : E_FAIL;
    if (std::this_thread::get_id() == g_MoveThread.load()) return BindMonochromator(m, ctx);
    PostMove(BindJob(), 0, ctx, true);
    return m.m_nMonoState > 0 ? S_OK : E_FAIL;
}

// The "Motor" hook: the move runs as a job on the move thread; the hook
// returns when it is done (or at shutdown).
int32_t OnMotor(void*, intptr_t motorArg, intptr_t positionArg, CVQStatus* ctx) {
    return PostMove(static_cast<int32_t>(motorArg), static_cast<int32_t>(positionArg), ctx, true);
}

// The command handler of the module's widgets. Codes without an effect here
// (the device lists and their imports, the page's refresh) answer 0.
int32_t Oper(void* object, int32_t code, int32_t param, CVQStatus* ctx) {
    auto& m = *static_cast<CVQInstrument*>(object ? object : &g_Instrument);
    if (!ctx) return 0;
    IVQRoot* root = g_Module.Root();
    const CVQVar module = ParamRoot(ctx)["Params"][g_Module.Key()];
    switch (code) {
        case VQI_BENCHEL_CHANGE_FW_MODE: {
            if (param != 1) break;
            const CVQVar mode =
                MotorRecord(ctx, static_cast<int32_t>(GetHash("FilterWheel")))["Mode"];
            if (static_cast<int32_t>(module["FilterWheelAutomation"]) == 1)
                mode |= 0x800;
            else
                mode &= ~0x800;
            break;
        }
        case 10:
            DeviceCommand(m, VQI_BENCHEL_COPY_FW, module["FilterWheel"], ctx);
            break;
        case VQI_BENCHEL_ADD:
        case VQI_BENCHEL_EDIT:
        case VQI_BENCHEL_DEL:
        case VQI_BENCHEL_COPY:
        case VQI_BENCHEL_EDIT_FW:
        case VQI_BENCHEL_DEL_FW:
        case VQI_BENCHEL_COPY_FW:
        case VQI_BENCHEL_CHANGE_MONO:
            DeviceCommand(m, code, param, ctx);
            break;
        case VQI_REFRESH_CONFIG:
            MotorRecord(ctx, static_cast<int32_t>(GetHash("Laser")))["Temp"]["Refresh"] += 1;
            break;
        case VQI_LASER_SWITCH:
            if (param == 0 && m.m_pMono)
                m.m_pMono->put_MonoLaserEnable(com::VariantBool(VARIANT_FALSE));
            else if (param == 1)
                root->MoveStage("LaserShutter", 1.0, ctx, 0, nullptr, 0, 0, 0);
            break;
        case VQI_EXTERNAL_SHUTTER:
            if (!m.m_pMono) break;
            if (param == 0) m.m_pMono->CloseShutter();
            if (param == 1) m.m_pMono->OpenShutter();
            break;
        case VQI_LASER_POWER:
            root->MoveStage("LaserPower",
                            static_cast<double>(static_cast<int32_t>(module["LaserPowerPos"])), ctx,
                            0, nullptr, 0, 0, 0);
            break;
        case VQI_LASER_CYCLING:
            LaserCycling(m, ctx);
            break;
        default:
            break;
    }
    return 0;
}

// The move thread ends on the queue's own stop word, waited for with a deadline.
void StopMoveThread() {
    g_bStopping = true;
    std::lock_guard lock(g_MoveLock);
    // A poll still queued goes with the queue.
    g_bSecurityPending = false;
    if (!g_pQueue) return;
    g_pQueue->Stop();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!g_bEnded.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (g_bEnded.load())
        g_pQueue.reset();
    else
        static_cast<void>(
            g_pQueue.release());  // a thread stuck in a component call keeps its queue
    g_MoveThread = std::thread::id();
}

}  // namespace benchel

using namespace benchel;

// The program's object layer serves the module: the components are created
// through the program's class registry.
extern "C" __attribute__((visibility("default"))) void KestrolaComAttach(
    kestrola::com::ProcessServices* host) {
    kestrola::com::attachProcessServices(host);
}

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    if (g_Module.IsFirstCall(key, params)) {
        g_Module.Start(root, key, ctx);
        const int32_t* owner = g_Module.KeyAddress();
        VQRegisterHook(root, "ConfigTree", SlitsLimitsPage, &g_Instrument, key, VQH_BUILDER, owner,
                       ctx);
        VQRegisterHook(root, "SetupTree", SetupTreePanel, &g_Instrument, key, VQH_BUILDER, owner,
                       ctx);
        VQRegisterHook(root, "Motor", OnMotor, &g_Instrument, key, VQH_CALL2, owner, ctx);
        VQRegisterHook(root, "Align", AlignPanel, &g_Instrument,
                       static_cast<int32_t>(GetHash("FilterWheel")), VQH_BUILDER, owner, ctx);
        VQRegisterHook(root, "ExtraLaser", ExtraLaserPanel, &g_Instrument, 0, VQH_BUILDER, owner,
                       ctx);
        VQRegisterHook(root, "Idle", LaserOnIdle, &g_Instrument, 0, VQH_CALL, owner, ctx);
        if (ctx) WriteMotorRecords(ctx);
        VQRegisterHook(root, "InstrGratings", InstrGratingsPage, &g_Instrument, key, VQH_BUILDER,
                       owner, ctx);
        kestrola::com::CoInitialize(nullptr);
        if (ctx) RefreshLists(g_Instrument, ctx);
        return 0;
    }
    if (static_cast<uint32_t>(key) == GetHash("Close")) {
        // The state goes back with the interface: a later move binds again.
        StopMoveThread();
        if (g_Instrument.m_pMono) {
            // Uninitialize ends its workers and gives its controller back, so nothing of it
            // outlives the release.
            g_Instrument.m_pMono->Uninitialize();
            g_Instrument.m_pMono.reset();
        }
        g_Instrument.m_nMonoState = 0;
        if (g_Instrument.m_pWheel) {
            g_Instrument.m_pWheel->Uninitialize();
            g_Instrument.m_pWheel.reset();
        }
        g_Instrument.m_nWheelState = 0;
        return 0;
    }
    if (static_cast<uint32_t>(key) == GetHash("PreClose")) {
        if (ctx) PreClose(ctx);
        return 0;
    }
    return E_NOTIMPL;
}
