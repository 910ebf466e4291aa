// Exec's numbered commands, and Load and LoadAll through the file module.

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "automation/area_operations.h"
#include "automation/automation_ctrl.h"
#include "automation/automation_values.h"
#include "platform/os/clock.h"
#include "platform/os/file_lock.h"
#include "platform/os/folders.h"
#include "platform/os/log.h"
#include "sdk/vq_app_flags.h"
#include "sdk/vq_data_codes.h"

extern char** environ;

namespace VQAUTOMATIONLib {

using namespace kestrola::com;

namespace {

constexpr int32_t kActivate = 2;  // the data operation that makes an item the active one
constexpr int32_t kLoadAllCapacity = 1000;
// Loads of exported instances in all processes of the user take turns; a
// holder that never lets go is given up on after this long.
constexpr std::chrono::milliseconds kLoadTurnWait{120000};
constexpr std::chrono::milliseconds kLoadTurnRetry{20};
// Command 10 looks at the core state word this often.
constexpr std::chrono::milliseconds kStopPoll{100};

// The command line split into arguments: blanks separate, double quotes
// group (a backslash before a quote keeps the quote). No shell sees it.
std::vector<std::string> SplitCommandLine(const std::string& line) {
    std::vector<std::string> args;
    std::string current;
    bool quoted = false, any = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\\' && i + 1 < line.size() && line[i + 1] == '"') {
            current += '"';
            ++i;
            any = true;
        } else if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (any) args.push_back(current);
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (any) args.push_back(current);
    return args;
}

// Starts the program of the command line without waiting for it; the
// child is reaped in the background when it ends.
bool StartProcess(const std::string& line) {
    std::vector<std::string> args = SplitCommandLine(line);
    if (args.empty()) return false;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Nothing of this process's open files goes to the new one.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    std::thread([pid] {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }).detach();
    return true;
}

// The machine-wide turn of exported instances' loads ("KRSDK").
class CVQLoadTurn {
public:
    explicit CVQLoadTurn(bool wanted) {
        if (!wanted) return;
        const auto file = kestrola::os::runtimeFolder() / "KRSDK.lock";
        kestrola::os::Clock& clock = kestrola::os::currentClock();
        const auto deadline = clock.now() + kLoadTurnWait;
        while (!m_Lock.tryLock(file)) {
            if (clock.now() > deadline) {
                kestrola::os::log(kestrola::os::LogLevel::warning, "VQAutomation",
                                  "another load holds KRSDK too long; this load is refused");
                m_bRefused = true;
                return;
            }
            clock.sleepFor(kLoadTurnRetry);
        }
    }
    bool IsRefused() const { return m_bRefused; }

private:
    kestrola::os::FileLock m_Lock;
    bool m_bRefused = false;
};

}  // namespace

HRESULT CVQAutomationCtrl::Exec(int32_t ID, int32_t Command, VARIANT* pParam, int32_t* result) {
    return Guarded([&] { *result = ExecCommand(ID, Command, pParam); });
}

int32_t CVQAutomationCtrl::ExecCommand(int32_t id, int32_t command, VARIANT* param) {
    if (!EnsureRoot()) return -1;
    IVQRoot* root = Root();
    CVQStatus* status = Status();
    const int32_t p = param ? StatusInteger(*param) : 0;
    const CVQVar C = CurrentData();
    auto data = [&](int32_t code) {
        return root->DataOperation(code, id, status, nullptr, nullptr, 0, nullptr, nullptr,
                                   nullptr);
    };
    auto announced = [&](auto&& work) {
        CVQOperation operation(*this, "VQAutomation", "Exec " + std::to_string(command), id);
        if (operation.IsRefused()) return -1;
        return work();
    };
    switch (command) {
        case 0:
            return announced([&] { return data(p != 0 ? VQD_SHOW_ACTIVE : VQD_SHOW); });
        case 1:
            return announced([&] { return data(kActivate); });
        case 2:
            return announced([&] { return data(VQD_CLOSE); });
        case 3:
            return announced([&] { return DuplicateData(root, status, C, id); });
        case 4:
        case 5:
        case 6: {
            if (!param) return -1;
            const int32_t mode = command == 4 ? 0 : command == 5 ? 2 : 1;
            return announced([&] { return SetAreaViewOption(C, id, *param, mode); });
        }
        case 7:
            return announced([&] { return ClearActiveAreaData(C); });
        case 10: {
            root->RootCall(VQR_STOP, status, 0x10, 0, nullptr, nullptr, nullptr, nullptr);
            root->RootCall(VQR_STOP, status, 0x20, 0, nullptr, nullptr, nullptr, nullptr);
            for (;;) {
                const uint32_t a = static_cast<uint32_t>(root->RootCall(
                    VQR_STATE_FLAGS, status, 0, 0, nullptr, nullptr, nullptr, nullptr));
                const uint32_t b = static_cast<uint32_t>(root->RootCall(
                    VQR_STATE_FLAGS, status, 0, 0, nullptr, nullptr, nullptr, nullptr));
                if (!(a & 0x20) && !(b & 0x02)) break;
                kestrola::os::currentClock().sleepFor(kStopPoll);
            }
            return -1;
        }
        case 11: {
            // Only between two items that exist: an ID of no item would
            // empty the target's tables, a target of no item make a stray one.
            const CVQVar source = C["Datas"][id], target = C["Datas"][p];
            if (!source.Exists() || !target.Exists()) return -1;
            announced([&] { return target["Tables"].CopyFrom(source["Tables"]); });
            return -1;
        }
        case 12: {
            std::string line;
            if (!param || !StringOf(*param, &line)) return -1;
            uint32_t flags = 0;
            root->RootCall(VQR_APP_FLAGS, status, 0, 0, &flags, nullptr, nullptr, nullptr);
            if (flags & VQAF_CFR) {
                // Protected mode: the start of an outside program is an
                // operation the audit trail sees and may refuse.
                CVQOperation operation(*this, "VQAutomation", "Exec 12 " + line, id);
                if (!operation.IsRefused()) StartProcess(line);
            } else {
                StartProcess(line);
            }
            return -1;
        }
        default:
            return -1;
    }
}

namespace {

// Announces a file about to be opened; false when the observer refuses it.
bool MayOpen(IVQRoot* root, CVQStatus* status, std::u16string& file) {
    int32_t answer = 1;
    root->RootCall(VQR_OPERATION_EVENT, status, VQEV_FILE_CHOSEN, VQEV_DIALOG_DATA_OPEN, &answer,
                   file.data(), nullptr, nullptr);
    return answer == 1;
}

}  // namespace

HRESULT CVQAutomationCtrl::Load(BSTR pFileName, int32_t* result) {
    *result = 0;
    if (!pFileName) return S_OK;
    if (!EnsureRoot()) return S_OK;
    std::u16string file = Wide(Narrow(pFileName));
    IVQRoot* root = Root();
    CVQStatus* status = Status();
    if (!MayOpen(root, status, file)) {
        *result = -1;
        return S_OK;
    }
    CVQLoadTurn turn(m_bExportedInstance);
    if (turn.IsRefused()) return S_OK;
    int32_t id = 0;
    CVQParList params("Mode", CVQPar(2), "DataID", CVQPar::ByPointer(VQ_INT, &id), "FileName",
                      CVQPar(static_cast<void*>(file.data())));
    const int32_t loaded = root->CallModule("VQFiler", "LoadSave", &params, status, 0);
    // A file the module could not load gives 0; -1 stays the observer's refusal.
    *result = FAILED(loaded) || id < 0 ? 0 : id;
    return S_OK;
}

HRESULT CVQAutomationCtrl::LoadAll(BSTR pFileName, VARIANT* result) {
    VariantInit(result);
    CVQLoadTurn turn(m_bExportedInstance);
    if (turn.IsRefused() || !EnsureRoot()) return S_OK;
    std::u16string file = Wide(Narrow(pFileName));
    std::error_code ec;
    if (file.empty() || !std::filesystem::exists(kestrola::os::mapPath(file), ec)) return S_OK;
    IVQRoot* root = Root();
    CVQStatus* status = Status();
    if (!MayOpen(root, status, file)) return S_OK;
    int32_t id = 0;
    std::vector<int32_t> ids(kLoadAllCapacity, 0);
    int32_t size = kLoadAllCapacity;
    CVQParList params("Mode", CVQPar(0), "DataID", CVQPar::ByPointer(VQ_INT, &id), "FileName",
                      CVQPar(static_cast<void*>(file.data())), "DataArr",
                      CVQPar(static_cast<void*>(ids.data())), "Size",
                      CVQPar::ByPointer(VQ_INT, &size));
    // Without the file module nothing was loaded: an empty list, not the
    // untouched capacity's worth of IDs 0.
    if (root->CallModule("VQFiler", "LoadSave", &params, status, 0) == E_NOTIMPL) size = 0;
    // A file of more items than the list holds reports the first 1000.
    size = std::clamp(size, 0, kLoadAllCapacity);
    return Guarded([&] {
        CVQSafeArray array(result, static_cast<uint32_t>(size));
        for (int32_t i = 0; i < size; ++i) SetLong(array[size_t(i)], ids[size_t(i)]);
    });
}

}  // namespace VQAUTOMATIONLib
