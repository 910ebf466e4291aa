// VQTermo: the sample temperature from a type-J thermocouple on "Dev1/ai0"
// through NI-DAQmx ("nicaiu"), read at every idle pass, shown in the status
// bar and offered as an extra value. Each failure kind (creating the task,
// reading) is reported once per run; a failed reading gives -1.

#include <atomic>
#include <cstdint>
#include <string>

#include "modules/acquisition/shared/driver_folders.h"
#include "sdk/vq_command_table.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_module.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_real_address.h"
#include "sdk/vq_widget_kinds.h"

namespace {

using TaskHandle = void*;
using CreateTask = int32_t (*)(const char*, TaskHandle*);
using CreateThermocouple = int32_t (*)(TaskHandle, const char*, const char*, double, double,
                                       int32_t, int32_t, int32_t, double, const char*);
using TaskCall = int32_t (*)(TaskHandle);
using ReadAnalog = int32_t (*)(TaskHandle, int32_t, double, uint32_t, double*, uint32_t,
                               int32_t*, uint32_t*);
using ErrorInfo = int32_t (*)(char*, uint32_t);

// These values go straight into the NI-DAQmx calls. The library is bound at run time and its
// header is not included, so the compiler cannot check them.
constexpr int32_t kDegreesCelsius = 10143;
constexpr int32_t kTypeJ = 10072;
constexpr int32_t kBuiltInJunction = 10200;
constexpr uint32_t kGroupByScanNumber = 1;
constexpr uint32_t kErrorChars = 2048;

struct Daqmx {
    kestrola::os::DynamicLibrary library;
    CreateTask createTask = nullptr;
    CreateThermocouple createChannel = nullptr;
    TaskCall startTask = nullptr, stopTask = nullptr, clearTask = nullptr;
    ReadAnalog read = nullptr;
    ErrorInfo errorInfo = nullptr;
    // Returns true only when every entry point was found. createTask is assigned last and doubles
    // as the "fully bound" mark, so a lookup that fails halfway is repeated on the next call,
    // using the library that is already open.
    bool Bind() {
        if (createTask) return true;
        if (!library.isOpen() && !OpenDriverLibrary(library, "nicaiu")) return false;
        createChannel = library.function<CreateThermocouple>("DAQmxCreateAIThrmcplChan");
        startTask = library.function<TaskCall>("DAQmxStartTask");
        stopTask = library.function<TaskCall>("DAQmxStopTask");
        clearTask = library.function<TaskCall>("DAQmxClearTask");
        read = library.function<ReadAnalog>("DAQmxReadAnalogF64");
        errorInfo = library.function<ErrorInfo>("DAQmxGetExtendedErrorInfo");
        const CreateTask create = library.function<CreateTask>("DAQmxCreateTask");
        if (!create || !createChannel || !startTask || !stopTask || !clearTask || !read || !errorInfo)
            return false;
        createTask = create;
        return true;
    }
    std::string LastError() {
        // Zero-filled, so the result is an empty string if the call writes nothing.
        char text[kErrorChars] = {};
        if (errorInfo) errorInfo(text, kErrorChars);
        return text;
    }
};

// What the idle worker keeps between passes; only it touches the task.
struct TermoState {
    Daqmx daqmx;
    TaskHandle task = nullptr;
    // Stays true after the task is cleared. With task null it means "failed for good", as opposed
    // to "not tried yet".
    bool taskMade = false;
    bool reportCreation = true;
    bool reportRead = true;
} g_Termo;

CVQModuleState g_Module;

// The first text for a given flag is shown and later ones are dropped, even if they differ. The
// flag falls before the report goes out.
void ReportOnce(bool& flag, const std::string& text, CVQStatus* ctx) {
    if (!flag) return;
    flag = false;
    g_Module.Root()->ReportError("Termo", 0, text.c_str(), 0, 0, ctx, 0);
}

// Creates and starts the task on the first successful pass, then reads from it on later ones. A
// missing library or a failed createTask leaves taskMade false, so the next pass tries again,
// silently once reported.
double TermoReadTemperature(TermoState& s, CVQStatus* ctx) {
    if (!s.taskMade) {
        if (!s.daqmx.Bind()) {
            ReportOnce(s.reportCreation, "The NI-DAQmx library (nicaiu) is not installed", ctx);
            return -1.0;
        }
        TaskHandle task = nullptr;
        int32_t status = s.daqmx.createTask("", &task);
        // NI-DAQmx returns negative codes for errors and positive ones for warnings, so a warning
        // does not stop the setup.
        if (status >= 0) {
            s.task = task;
            s.taskMade = true;
            // The expected range is 0 to 100 degrees, so the failure value -1 lies outside it.
            status = s.daqmx.createChannel(task, "Dev1/ai0", "Temperature", 0.0, 100.0,
                                           kDegreesCelsius, kTypeJ, kBuiltInJunction, 25.0, "");
            if (status >= 0) status = s.daqmx.startTask(task);
        }
        if (status < 0) {
            // Fetched before the stop and clear, which are library calls themselves and could
            // replace the error details.
            const std::string text = s.daqmx.LastError();
            if (s.task) {
                s.daqmx.stopTask(s.task);
                s.daqmx.clearTask(s.task);
                // For example, if createChannel fails, taskMade is already true and task becomes
                // null, so each later pass skips creation and returns -1 without touching the
                // device.
                s.task = nullptr;  // made once: never made again while loaded
            }
            ReportOnce(s.reportCreation, text, ctx);
            return -1.0;
        }
    }
    // A task cleared after a failure is never used again.
    if (!s.task) return -1.0;
    double samples[10] = {};
    int32_t read = 0;
    // The count -1 asks for whatever is available, and the array size of 10 caps what is written.
    // The timeout is 10 seconds.
    if (s.daqmx.read(s.task, -1, 10.0, kGroupByScanNumber, samples, 10, &read, nullptr) < 0) {
        const std::string text = s.daqmx.LastError();
        s.daqmx.stopTask(s.task);
        s.daqmx.clearTask(s.task);
        s.task = nullptr;
        ReportOnce(s.reportRead, text, ctx);
        return -1.0;
    }
    // A call can succeed with no samples, which also gives -1. Otherwise the first sample is used,
    // without averaging.
    return read > 0 ? samples[0] : -1.0;
}

int32_t TermoOnIdle(void* object, intptr_t, intptr_t, CVQStatus* ctx) {
    const double t = TermoReadTemperature(*static_cast<TermoState*>(object), ctx);
    // The status bar and GetExtra take the value from here, so neither touches the device. A
    // failed reading is stored too, as -1.
    g_Module.Locals(ctx)["Temperature"] = t;
    return 0;
}

int32_t TermoBuildStatusBar(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    CVQPanelWriter panel(reinterpret_cast<IVQWidger*>(widgerWord), ctx, g_Module.Key(), object);
    panel.Property(2, 2048);
    const CVQVar temperature = g_Module.Locals(ctx)["Temperature"];
    panel.Add(VQW_KIND_EDIT, nullptr, &temperature, 0x8000000, 0, 0, nullptr, "Sample temperature");
    panel.NoCommand();
    return 0;
}

int32_t TermoInit(IVQRoot* root, int32_t key, CVQStatus* ctx) {
    // Comes first because the hooks below are registered with the module's key address.
    g_Module.Start(root, key, ctx);
    VQRegisterHook(root, "StatusBar", TermoBuildStatusBar, &g_Termo, 0, VQH_BUILDER,
                   g_Module.KeyAddress(), ctx);
    // The object must be a TermoState, since TermoOnIdle casts it back without a check.
    VQRegisterHook(root, "Idle", TermoOnIdle, &g_Termo, 0, VQH_CALL, g_Module.KeyAddress(), ctx);
    const CVQVar record = ConfigRoot(ctx)["Common"]["Temp"]["ExtraMaps"][key];
    record["Name"] = u"Temperature";
    record["Unit"] = "\xB0";
    record["Type"] = "Temperature";
    return 0;
}

int32_t GetExtra(CVQParList* params, CVQStatus* ctx) {
    // Without an address for "z" nothing is written, and the result is still 0.
    if (auto* z = RealAddress(params, "z"))
        *z = g_Module.Locals(ctx)["Temperature"].Get(0.0);
    return 0;
}

const CVQCommandTable& Commands() {
    static const CVQCommandTable table{{"GetExtra", GetExtra}};
    return table;
}

}  // namespace

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    // The first call only sets the module up. Later calls are looked up in the command table.
    if (g_Module.IsFirstCall(key, params)) return TermoInit(root, key, ctx);
    return Commands().Run(key, params, ctx);
}
