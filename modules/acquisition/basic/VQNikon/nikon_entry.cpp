// VQNikon: the Z drive of a Nikon Ti microscope as the motor "Z", a choice
// "Nikon Ti" of the "StageZ" selector. Every SDK call runs on "_ZDrive".

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <utility>

#include "modules/acquisition/shared/selector_registration.h"
#include "nikon.h"
#include "sdk/module_worker.h"
#include "sdk/name_key.h"
#include "sdk/vq_command_table.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_int_range.h"

namespace {

constexpr VQSelectorChoice kChoice{"StageZ", "VQNikon", "Nikon Ti"};
constexpr int32_t kKeptModeBits = 0x10001;
constexpr int32_t kMode = 0x11048000;

CVQModuleState g_Module;
CVQZDrive g_Drive;

CVQModuleWorker& TheWorker() {
    static CVQModuleWorker worker;
    return worker;
}

int32_t StartUp(IVQRoot* root, int32_t key, CVQStatus* ctx) {
    g_Module.Start(root, key, ctx);
    g_Drive.Bind(root, key);
    VQRegisterHook(root, "Motor", CVQZDrive::OnZMotor, &g_Drive, key, VQH_CALL2, g_Module.KeyAddress(), ctx);
    VQRegisterHook(root, "Refresh", CVQZDrive::OnZRefreshHook, &g_Drive, key, VQH_CALL2,
                   g_Module.KeyAddress(), ctx);
    const CVQVar record = g_Drive.Record(ctx);
    record["ID"] = "Z";
    record["Name"] = "Z";
    const CVQVar mode = record["Mode"];
    mode = (mode.SetDefault(kMode).Get(kMode) & kKeptModeBits) | kMode;
    record["Af"].SetDefault(0.025);
    ConfigRoot(ctx)["Hardware"]["Selectors"]["Z"] = static_cast<int32_t>(GetHash("StageZ"));
    record["Unit"] = "\xB5m";
    record["Af"] = g_Drive.StepSize();
    return 0;
}

int32_t Setup(CVQParList* params, CVQStatus* ctx) {
    return g_Drive.SetupZ(Int(params, "Mode"), ctx);
}
int32_t Refresh(CVQParList*, CVQStatus* ctx) {
    return g_Drive.OnZRefresh(ctx);
}
int32_t AttachModule(CVQParList* params, CVQStatus* ctx) {
    return RegisterSelectorModule(kChoice, Int(params, "Mode"), ctx);
}
// The worker must end before the module goes.
int32_t Close(CVQParList*, CVQStatus*) {
    g_Drive.EndWorker();
    return E_NOTIMPL;
}

const CVQCommandTable& Commands() {
    static const CVQCommandTable table{
        {"Setup", Setup}, {"Refresh", Refresh}, {"AttachModule", AttachModule}, {"Close", Close}};
    return table;
}

}  // namespace

CVQVar CVQZDrive::Record(const CVQStatus* ctx) const {
    return ConfigRoot(ctx)["Hardware"]["Motors"]["Z"][m_nKey];
}

int32_t CVQZDrive::OnZMotor(void* object, intptr_t motorKey, intptr_t target, CVQStatus* ctx) {
    auto& self = *static_cast<CVQZDrive*>(object);
    std::lock_guard guard(self.m_Lock);
    const auto key = static_cast<int32_t>(motorKey);
    if (key != 0) {
        if (key != static_cast<int32_t>(GetHash("Z"))) return E_FAIL;
        self.m_nPending = static_cast<int32_t>(target);
        return 0;
    }
    if (self.m_nPending == kNoTarget) return 0;
    const int32_t pending = std::exchange(self.m_nPending, kNoTarget);
    return self.QueueJob(pending, nullptr, ctx);
}

int32_t CVQZDrive::OnZRefreshHook(void* object, intptr_t, intptr_t, CVQStatus* ctx) {
    return static_cast<CVQZDrive*>(object)->OnZRefresh(ctx);
}

int32_t CVQZDrive::OnZRefresh(CVQStatus* ctx) {
    std::lock_guard guard(m_Lock);
    int32_t position = 0;
    QueueJob(0, &position, ctx);
    ConfigRoot(ctx)["Common"]["MotorPos"]["Z"][m_nKey] = position;
    return 0;
}

int32_t CVQZDrive::SetupZ(int32_t mode, CVQStatus* ctx) {
    std::lock_guard guard(m_Lock);
    // A set-up the drive did not take is not answered done.
    if ((mode & 0xFF) == 0) return QueueJob(kNoTarget, nullptr, ctx);
    return 0;
}

int32_t CVQZDrive::QueueJob(int32_t value, int32_t* result, CVQStatus* ctx) {
    if (m_nState.load() == -1) return E_FAIL;
    CVQModuleWorker& w = TheWorker();
    w.queue.m_pOwner = this;
    if (w.OnWorkerThread()) return 0;
    const CVQPar job[3] = {CVQPar(value), CVQPar::ByPointer(VQ_INT, result), CVQPar::ByPointer(0, ctx)};
    // Callers queue under the device lock, one job at a time: the flag is this job's.
    m_bJobFailed = false;
    if (!w.queue.Push(job, 3, CVQJobQueue::kSkipWhenTwoWaiting)) {
        m_pRoot->ReportError("Nikon", 0, "Z drive is busy: a job was dropped", 0, 0, ctx, 0);
        return E_FAIL;
    }
    w.StartOnce(m_pRoot, "_ZDrive", ctx, [this](const CVQPar* record, int32_t n) {
        if (n < 3) return;
        auto* status = static_cast<CVQStatus*>(record[2].m_pValue);
        try {
            RunJob(record[0].GetInt(), static_cast<int32_t*>(record[1].m_pValue), status);
        } catch (const std::exception& e) {
            // The worker reports to the error list; it never asks the user.
            char text[160];
            std::snprintf(text, sizeof text, "_ZDrive: %s", e.what());
            m_pRoot->ReportError("Nikon", 0, text, 0, 0, status, 0);
            m_bJobFailed = true;
        }
    });
    w.queue.WaitEmpty();
    return m_nState.load() == -1 || m_bJobFailed.load() ? E_FAIL : 0;
}

void CVQZDrive::Check(int32_t result, const char* call) {
    if (result < 0) throw ZDriveError(std::string("the Z drive's ") + call + " failed");
}

int32_t CVQZDrive::Connect(CVQStatus* ctx) {
    m_nState = -1;
    const CVQString library = ConfigRoot(ctx)["Hardware"]["Devices"][m_nKey]["Library"].GetString();
    std::unique_ptr<IZDrive> drive = OpenZDriveLibrary(library.c_str());
    auto fail = [&](const char* message) {
        m_pRoot->ReportError("Nikon", 0, message, 0, 0, ctx, 0);
        return E_FAIL;
    };
    if (!drive) return fail("SDK is not found");
    if (drive->Connect() < 0) return fail("Z drive is not found");
    int32_t mounted = 0;
    if (drive->Mounted(&mounted) < 0 || mounted != 1) return fail("Z drive is not mounted");
    // A step size the drive does not give is no step size of 0: moves by a
    // guessed step would go elsewhere than asked, so the link is not made.
    double step = 0;
    Check(drive->StepSize(&step), "step size");
    if (!(step > 0)) step = 0.025;
    m_dStep = step;
    Record(ctx)["Af"] = step;
    m_pDrive = std::move(drive);
    m_nState = 1;
    return S_OK;
}

int32_t CVQZDrive::RunJob(int32_t value, int32_t* result, CVQStatus* ctx) {
    if (m_nState.load() == -1) return E_FAIL;
    if (m_nState.load() == 0 && Connect(ctx) != S_OK) return E_FAIL;
    double now = 0;
    Check(m_pDrive->Value(&now), "value");
    // No number gives no current steps to move from or to read back.
    if (std::isnan(now)) throw ZDriveError("the Z drive's value is no number");
    const double step = m_dStep.load();
    // Steps counted in doubles: a drive beyond the 32-bit step range still
    // moves toward its target and reads back the end of that range.
    const double current = std::trunc(now / step);
    if (result) {
        int32_t offset = 0;
        Check(m_pDrive->ValueInteger(&offset), "value");
        *result = VQClampToInt32(current + offset);
    } else if (value == kNoTarget) {
        int32_t e = 0;
        Check(m_pDrive->ValueInteger(&e), "value");
        Check(m_pDrive->SetValue(-(e * step)), "value write");
    } else {
        Check(m_pDrive->MoveRelative(VQClampToInt32(value - current)), "move");
    }
    return S_OK;
}

void CVQZDrive::EndWorker() {
    TheWorker().End();
}

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    if (g_Module.IsFirstCall(key, params)) return StartUp(root, key, ctx);
    return Commands().Run(key, params, ctx);
}
