// VQBenchel: the benchtop spectrometer module. Its start-up writes the
// configuration records of the spectrometer's fourteen motors on every
// start (the user's values of the optional nodes survive a restart, the
// module's own bits of each "Mode" are renewed); "PreClose" parks the
// spectrometer when the third grating stands at 600 nm or more; "Close"
// releases the monochromator when one was bound.

#include <atomic>
#include <memory>
#include <mutex>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <thread>
#include <vector>

#include "hardware/QVSystemLib/qv_mono_interfaces.h"
#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"
#include "platform/com/variant.h"
#include "platform/os/clock.h"
#include "platform/os/registry.h"
#include "sdk/module_utils.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_module.h"
#include "sdk/vq_motor_codes.h"

namespace {

CVQModuleState g_Module;

namespace com = kestrola::com;
using QVSYSTEMLIBLib::IQVMonoReqd;

constexpr const char16_t* kVendorKey = u"Software\\Tarvek Ulmen\\";
constexpr const char16_t* kMonosKey = u"Software\\Tarvek Ulmen\\Components\\Monos\\";
constexpr const char16_t* kWheelsKey = u"Software\\Tarvek Ulmen\\Components\\Accessories\\FilterWheels\\";

// The module object the other parts of the module share. The binding state
// is written by the thread that binds and read by the others: an atomic.
struct CVQInstrument {
    std::atomic<int32_t> m_nMonoState{0};   // 0 not bound, -1 begun or failed, 1 bound
    std::atomic<int32_t> m_nWheelState{0};  // the same for the filter wheel
    std::mutex m_ListLock;                  // guards the four lists
    std::vector<std::u16string> m_aMonoNames, m_aMonoIDs, m_aWheelNames, m_aWheelIDs;
    com::ComPtr<IQVMonoReqd> m_pMono;
};
CVQInstrument g_Instrument;

// The move queue and its one worker thread, made by the first move and
// ended by "Close" (a move after it makes them again).
std::mutex g_MoveLock;
std::unique_ptr<CVQJobQueue> g_pQueue;
std::atomic<std::thread::id> g_MoveThread{};
std::atomic<bool> g_bEnded{false};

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

// Polls IsBusy with a pause until the monochromator is idle or the deadline
// passes; true when it became idle.
bool WaitIdle(IQVMonoReqd* mono, std::chrono::steady_clock::duration limit) {
    kestrola::os::Clock& clock = kestrola::os::currentClock();
    const auto deadline = clock.now() + limit;
    for (;;) {
        com::VariantBool busy;
        busy.value = VARIANT_TRUE;
        if (FAILED(mono->IsBusy(&busy)) || busy.value == VARIANT_FALSE) return true;
        if (clock.now() >= deadline) return false;
        clock.sleepFor(kPoll);
    }
}

// The installation paths the monochromator component finds its database by.
void RegisterInstallationPaths(CVQStatus* ctx) {
    char16_t folder[1024] = {};
    g_Module.Root()->RootCall(VQR_GET_FOLDER, ctx, 0, 0, folder, nullptr, nullptr, nullptr);
    const std::u16string program = folder;
    kestrola::os::regSetString(HKEY_LOCAL_MACHINE, kVendorKey, u"szPellwinRootDir", program + u"Register\\Acquisition");
    kestrola::os::regSetString(HKEY_LOCAL_MACHINE, kMonosKey, u"szDBFilePath",
                               program + u"Register\\Acquisition\\Tarvek Ulmen\\Common\\QV Components\\Monos\\QVMono");
    kestrola::os::regSetString(HKEY_LOCAL_MACHINE, kMonosKey, u"szDBFileName", u"qvAllMonos.ini");
}

// The configured devices under a component's key: identifiers (key names,
// at most 32) and display names ("szName", empty when missing).
void ReadDevices(const char16_t* parent, std::vector<std::u16string>& ids, std::vector<std::u16string>& names) {
    ids.clear();
    names.clear();
    for (const std::u16string& id : kestrola::os::regSubkeyNames(HKEY_LOCAL_MACHINE, parent)) {
        if (ids.size() >= 32) break;
        ids.push_back(id);
        std::u16string name = kestrola::os::regGetString(HKEY_LOCAL_MACHINE, std::u16string(parent) + id, u"szName").value_or(u"");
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
    const CVQVar mode = ConfigRoot(ctx)["Hardware"]["Motors"]["FilterWheel"][g_Module.Key()]["Mode"];
    if (noWheel)
        mode |= 1;
    else
        mode = static_cast<int32_t>(mode) & ~1;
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
    if (FAILED(com::createInstance<IQVMonoReqd>(u"QVMono.Monochromator", &m.m_pMono)) || !m.m_pMono) return E_FAIL;
    com::BStr uniqueId(id);
    m.m_pMono->put_Uniqueid(uniqueId.get());
    m.m_pMono->Load();
    // Anything but S_OK (S_FALSE: nobody answered) is a failed opening.
    if (m.m_pMono->OpenCommunications() != S_OK) {
        g_Module.Root()->ReportError("Benchel Mono not found. Emulating", 0, "Benchel Error", 0, 0, ctx, 0);
        return E_FAIL;
    }
    m.m_pMono->SetDefaultUnits(QVSYSTEMLIBLib::qvutSlitWidth, QVSYSTEMLIBLib::qvuMicrons);
    m.m_pMono->SetDefaultUnits(QVSYSTEMLIBLib::qvutWavelength, QVSYSTEMLIBLib::qvuNanometers);
    com::Variant missing;
    missing.vt = VT_ERROR;
    missing.scode = DISP_E_PARAMNOTFOUND;
    m.m_pMono->Initialize(missing, missing, missing);
    WaitIdle(m.m_pMono.get(), kInitialiseDeadline);
    m.m_nMonoState = 1;
    return S_OK;
}

// One move job: the monochromator's calls, then the wait; without a
// monochromator the requested position is stored as done.
int32_t MoveRoutine(CVQInstrument& m, int32_t motor, int32_t position, int32_t slit, int32_t mirror, CVQStatus* ctx) {
    if (FAILED(BindMonochromator(m, ctx))) {
        StoredPosition(ctx, motor) = position;
        return 0;
    }
    IQVMonoReqd* mono = m.m_pMono.get();
    double target = position / 1000.0;
    bool spectro = false, grating = false, slitMoved = false;
    if (motor == static_cast<int32_t>(GetHash("Spectro"))) {
        com::Variant verdict;
        double low = 0, high = 0;
        com::Variant noSlit;
        noSlit.vt = VT_ERROR;
        noSlit.scode = DISP_E_PARAMNOTFOUND;
        if (SUCCEEDED(mono->IsTargetWithinLimits(QVSYSTEMLIBLib::qvMonoMoveType(0), target, &verdict, &low, &high, noSlit)) &&
            high > low)
            target = target < low ? low : target > high ? high : target;
        mono->MovetoWavelength(target);
        spectro = true;
    } else if (motor == static_cast<int32_t>(GetHash("Grating"))) {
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
    // The wait: a stop stops the monochromator once and ends the wait after its grace.
    kestrola::os::Clock& clock = kestrola::os::currentClock();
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
            if (SUCCEEDED(mono->GetCurrentWavelength(&w)))
                StoredPosition(ctx, motor) = static_cast<int32_t>(std::lround(w * 1000.0)) + 1;
        } else if (slitMoved) {
            double w = 0;
            if (SUCCEEDED(mono->GetCurrentSlitWidth(static_cast<QVSYSTEMLIBLib::SlitLocation>(slit - 1), &w)))
                StoredPosition(ctx, motor) = static_cast<int32_t>(std::lround(w * 1000.0));
        }
        if (!answered || busy.value == VARIANT_FALSE) break;
        if (stopped && clock.now() >= graceEnd) break;
        clock.sleepFor(kPoll);
    }
    if (slitMoved) {
        double w = 0;
        if (SUCCEEDED(mono->GetCurrentSlitWidth(static_cast<QVSYSTEMLIBLib::SlitLocation>(slit - 1), &w)))
            StoredPosition(ctx, motor) = static_cast<int32_t>(std::lround(w * 1000.0));
        MotorRecord(ctx, motor)["Minz"] = 0;
    }
    if (grating) {
        CurrentRoot(ctx)["Temp"]["MotorState"]["Spectro"][g_Module.Key()] &= ~1;
        StoredPosition(ctx, motor) = position;
    }
    return 0;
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
    {"Spectro", "Spectro", 0x804C20, 0, {{"Af", -1, 0.001, nullptr}, {"Bf", -1, 0, nullptr}, {"Df", -1, 0, nullptr}}},
    {"LaserShutter", "Laser", 0x900CA0, 0,
     {{"Values", 0, 0, nullptr}, {"Values", 1, 1, nullptr}, {"Names", 0, 0, "Off"}, {"Names", 1, 0, "On"}}},
    {"FrontEntrance", "Front entrance slit", 0x800420, 0, {{"Af", -1, 0.001, nullptr}, {"Slit", -1, 1, nullptr}}},
    {"SideEntrance", "Side entrance slit", 0x800420, 0, {{"Af", -1, 0.001, nullptr}, {"Slit", -1, 2, nullptr}}},
    {"FrontExit", "Front exit slit", 0x800420, 0, {{"Af", -1, 0.001, nullptr}, {"Slit", -1, 3, nullptr}}},
    {"SideExit", "Side exit slit", 0x800420, 0, {{"Af", -1, 0.001, nullptr}, {"Slit", -1, 4, nullptr}}},
    {"FirstIntermediate", "1st intermediate slit", 0x800420, 0, {{"Af", -1, 0.001, nullptr}, {"Slit", -1, 5, nullptr}}},
    {"SecondIntermediate", "2nd intermediate slit", 0x800420, 0, {{"Af", -1, 0.001, nullptr}, {"Slit", -1, 6, nullptr}}},
    {"EntranceMirror", "Entrance mirror", 0x430, 0,
     {{"Mirror", -1, 1, nullptr}, {"Values", 0, 0, nullptr}, {"Values", 1, 1, nullptr}, {"Names", 0, 0, "Side"},
      {"Names", 1, 0, "Front"}}},
    {"ExitMirror", "Exit mirror", 0x430, 0,
     {{"Mirror", -1, 2, nullptr}, {"Values", 0, 0, nullptr}, {"Values", 1, 1, nullptr}, {"Names", 0, 0, "Side"},
      {"Names", 1, 0, "Front"}}},
    {"Laser", "Laser", 0x200A042C, -1, {{"Values", 0, 785, nullptr}, {"Names", 0, 0, "785 nm"}}},
    {"LaserPower", "Laser power", 0x800C20, -2, {}},
    {"FilterWheel", "Filter wheel", 0x430,
     0,
     {{"Values", 0, 1, nullptr}, {"Values", 1, 2, nullptr}, {"Values", 2, 3, nullptr}, {"Values", 3, 4, nullptr},
      {"Values", 4, 5, nullptr}, {"Values", 5, 6, nullptr}, {"Names", 0, 0, "1"}, {"Names", 1, 0, "2"},
      {"Names", 2, 0, "3"}, {"Names", 3, 0, "4"}, {"Names", 4, 0, "5"}, {"Names", 5, 0, "6"}}},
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
    if (g_Instrument.m_nMonoState != 0 && g_Instrument.m_pMono) g_Instrument.m_pMono->CloseShutter();
    const double grating = root->MoveMotor("Grating", ctx, VQMF_VISIBLE_ENTRY, nullptr, nullptr);
    if (static_cast<int32_t>(grating) != 2) return;
    if (root->MoveMotor("Spectro", ctx, VQMF_VALUE, nullptr, nullptr) >= 600.0)
        root->MoveStage("Spectro", 0.0, ctx, 0, nullptr, 0, 0, 0);
}

// The "Motor" hook: the move runs as a job on the move thread; the hook
// returns when it is done (or at shutdown).
int32_t OnMotor(void*, intptr_t motorArg, intptr_t positionArg, CVQStatus* ctx) {
    const int32_t motor = static_cast<int32_t>(motorArg), position = static_cast<int32_t>(positionArg);
    if (motor == 0 || !ctx) return 0;
    // A move the move routine asks for itself is not queued behind it.
    if (std::this_thread::get_id() == g_MoveThread.load()) return 0;
    const CVQVar record = MotorRecord(ctx, motor);
    const CVQPar job[5] = {CVQPar(motor), CVQPar(position), CVQPar(static_cast<int32_t>(record["Slit"])),
                           CVQPar(static_cast<int32_t>(record["Mirror"])), CVQPar::ByPointer(0x1000, ctx)};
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
            std::thread([q] {
                g_MoveThread = std::this_thread::get_id();
                VQRunWorkerLoop(*q, "Move", g_Module.Root(), nullptr, [](const CVQPar* r, int32_t n) {
                    if (n >= 5)
                        MoveRoutine(g_Instrument, r[0].m_nValue, r[1].m_nValue, r[2].m_nValue, r[3].m_nValue,
                                    static_cast<CVQStatus*>(r[4].m_pValue));
                });
                g_bEnded = true;
            }).detach();
        }
        queue = g_pQueue.get();
        queue->Push(job, 5);
    }
    queue->WaitEmpty();
    return 0;
}

// The move thread ends on the queue's own stop word, waited for with a deadline.
void StopMoveThread() {
    std::lock_guard lock(g_MoveLock);
    if (!g_pQueue) return;
    g_pQueue->Stop();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!g_bEnded.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (g_bEnded.load())
        g_pQueue.reset();
    else
        static_cast<void>(g_pQueue.release());  // a thread stuck in a component call keeps its queue
    g_MoveThread = std::thread::id();
}

}  // namespace

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx) {
    if (g_Module.IsFirstCall(key, params)) {
        g_Module.Start(root, key, ctx);
        VQRegisterHook(root, "Motor", OnMotor, &g_Instrument, key, VQH_CALL2, g_Module.KeyAddress(), ctx);
        if (ctx) WriteMotorRecords(ctx);
        kestrola::com::CoInitialize(nullptr);
        if (ctx) RefreshLists(g_Instrument, ctx);
        return 0;
    }
    if (static_cast<uint32_t>(key) == GetHash("Close")) {
        // The state goes back with the interface: a later move binds again.
        StopMoveThread();
        if (g_Instrument.m_nMonoState != 0 && g_Instrument.m_pMono) g_Instrument.m_pMono.reset();
        g_Instrument.m_nMonoState = 0;
        return 0;
    }
    if (static_cast<uint32_t>(key) == GetHash("PreClose")) {
        if (ctx) PreClose(ctx);
        return 0;
    }
    return E_NOTIMPL;
}
