// The camera configuration panel (camera table, format mode, re-initialisation
// choice) and the video settings panel, with their commands.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/os/clock.h"
#include "platform/ui/camera_dialogs.h"

#include "sdk/vq_codes.h"
#include "sdk/vq_motor_codes.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_root.h"
#include "sdk/vq_widget_kinds.h"
#include "video_state.h"

namespace {

constexpr int32_t kFrameDefault = 0x80400;

// "Skip" holds a bit for each of the first 32 cameras; one past them is
// never skipped and has no box.
constexpr int32_t kSkipBits = 32;
bool Skipped(int32_t skip, int32_t camera) {
    return camera >= 0 && camera < kSkipBits && ((static_cast<uint32_t>(skip) >> camera) & 1u) != 0;
}

template <int32_t (CVQWDM::*Method)(int32_t, int32_t, CVQStatus*)>
int32_t Call(void* object, int32_t p1, int32_t p2, CVQStatus* ctx) {
    return (static_cast<CVQWDM*>(object)->*Method)(p1, p2, ctx);
}

// The frame's fold button in a header group of its own, then the group of
// the frame's content (the caller closes it).
void OpenFoldableContent(CVQPanelWriter& w, const CVQVar& frameWord, CVQStatus* ctx) {
    const bool left = (CVQPanelWriter::SkinMode(ctx) & VQ_SKIN_LEFT_EXPANDERS) != 0;
    w.Open();
    w.Add(VQW_KIND_COLLAPSE, nullptr, &frameWord, left ? 0x80005 : 0x80004, 0, 0, "Plus");
    w.Close();
    w.Open();
}

}  // namespace

int32_t CVQWDM::Oper(int32_t operation, int32_t camera, CVQStatus* ctx) {
    const CVQVar c = Cameras(ctx);
    const int32_t n = c["Names"].GetSize();
    if (camera < 0 || camera >= n) return 0;
    for (int32_t k = c.GetSize() - 1; k >= 0; --k) {
        const CVQVar list = c[k];
        if (list.GetSize() != n) continue;
        if (operation == 0)
            list[n].CopyFrom(list[camera]);
        else
            list[camera].Remove(1);
    }
    // Each camera's skip state is its bit of "Skip": the copy takes the
    // bit of its original, and the bits of the cameras after a removed one
    // move down with them.
    const CVQVar skipNode = c["Skip"];
    if (skipNode.Exists()) {
        const auto skip = static_cast<uint32_t>(static_cast<int32_t>(skipNode));
        uint32_t updated = skip;
        if (operation == 0) {
            if (n < kSkipBits)
                updated = Skipped(static_cast<int32_t>(skip), camera) ? skip | (1u << n) : skip & ~(1u << n);
        } else if (camera < kSkipBits) {
            const uint32_t below = camera == 0 ? 0u : skip & ((1u << camera) - 1u);
            const uint32_t above = camera + 1 < kSkipBits ? (skip >> (camera + 1)) << camera : 0u;
            updated = below | above;
        }
        if (updated != skip) skipNode = static_cast<int32_t>(updated);
    }
    if (operation == 0) c["Values"][n] = n;
    return 0;
}

int32_t CVQWDM::SetTop(int32_t camera, int32_t count, CVQStatus* ctx) {
    const CVQVar c = Cameras(ctx);
    const int32_t skip = c["Skip"];
    auto skipped = [skip](int32_t j) { return Skipped(skip, j); };
    int32_t next = 0;
    if (!skipped(camera)) c["Values"][camera] = next++;
    for (int32_t j = 0; j < count; ++j)
        if (j != camera && !skipped(j)) c["Values"][j] = next++;
    for (int32_t j = 0; j < count; ++j)
        if (j != camera && skipped(j)) c["Values"][j] = next++;
    return 0;
}

namespace {

std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());  // control names and four-character codes are ASCII
}

std::u16string FourCc(uint32_t code) {
    std::u16string text;
    for (int32_t i = 0; i < 4; ++i) text.push_back(static_cast<char16_t>((code >> (8 * i)) & 0xFF));
    return text;
}

}  // namespace

// Tests of the module answer its property pages here (the dialog library
// is the module's own copy).
extern "C" __attribute__((visibility("default"))) void VQVideoCameraPagesAnswerForTests(
    const std::function<kestrola::ui::CameraPagesResult(const kestrola::ui::CameraPropertyPages&)>* answer) {
    kestrola::ui::setCameraPagesAnswerForTests(answer ? *answer : nullptr);
}

int32_t CVQWDM::Format(int32_t kind, int32_t camera, CVQStatus* ctx) {
    IVQRoot* root = m_Module.Root();
    if (kind == 2) {
        root->MoveStage("Camera", camera, ctx, 0x103, nullptr, 0, 0, 0);
        return 0;
    }
    if (kind == 3) return RunCameraProgram(ctx);
    if (kind != 0 && kind != 1) return 0;
    // Rebuilding the capture while a request streams would pull the device
    // from under it: refused.
    std::unique_lock capture(m_CaptureLock, std::try_to_lock);
    if (!capture.owns_lock()) {
        root->ReportError("Video", 12, "Live video runs: the format is not changed", 0, 0, ctx, 0);
        return E_FAIL;
    }
    // A request that pulled the devices lists them again, as a run does;
    // with none the pages have no camera to show, and the user is told.
    if (m_nGraphStatus == -1) EnumerateDevices();
    if (m_nGraphStatus != 0) {
        Report(8, "No capture device: the camera's pages cannot be shown", ctx);
        return E_FAIL;
    }
    const int32_t current = CameraPosition(ctx);
    const bool rtd = (static_cast<int32_t>(m_Module.Params(ctx)["ConfigMode"]) & 1) != 0;
    int32_t mode = rtd ? 1 : 0;
    m_nBuiltCamera = -1;
    if (FAILED(BuildForCamera(current, false, &mode, ctx)) || !m_Capture.IsOpen()) return E_FAIL;

    // The property pages: the stream's frame sizes (kind 0) or the camera's
    // controls (kind 1), which act on the camera as they change.
    kestrola::ui::CameraPropertyPages pages;
    pages.caption = Wide(Cameras(ctx)["Names"][current].GetString().c_str());
    std::vector<std::pair<int32_t, int32_t>> sizes;
    if (kind == 0) {
        sizes = m_Capture.FrameSizes();
        pages.sizes = sizes;
        pages.pixelFormat = FourCc(m_Capture.Format().pixelFormat);
        for (size_t i = 0; i < sizes.size(); ++i)
            if (sizes[i].first == m_Capture.Format().width && sizes[i].second == m_Capture.Format().height)
                pages.currentSize = static_cast<int32_t>(i);
    } else {
        for (const VQCameraControl& c : m_Capture.Controls()) {
            kestrola::ui::CameraControlRow row;
            row.id = c.id;
            row.name = Wide(c.name);
            row.kind = c.type == V4L2_CTRL_TYPE_BOOLEAN ? kestrola::ui::CameraControlRow::Switch
                       : c.type == V4L2_CTRL_TYPE_MENU  ? kestrola::ui::CameraControlRow::Choice
                                                        : kestrola::ui::CameraControlRow::Range;
            row.minimum = c.minimum, row.maximum = c.maximum, row.step = c.step;
            row.defaultValue = c.defaultValue, row.value = c.value;
            for (const auto& [value, text] : c.menu) row.choices.emplace_back(value, Wide(text));
            pages.controls.push_back(std::move(row));
        }
        pages.setControl = [this](uint32_t id, int32_t value) { return m_Capture.SetControl(id, value); };
    }
    const kestrola::ui::CameraPagesResult answer = kestrola::ui::RunCameraPropertyPages(pages);
    if (kind == 0 && answer.answer == 1 && answer.size >= 0 && answer.size < static_cast<int32_t>(sizes.size())) {
        const auto [w, h] = sizes[static_cast<size_t>(answer.size)];
        if (w != m_Capture.Format().width || h != m_Capture.Format().height) {
            VQVideoInfoHeader before;
            ReadFormat(rtd ? "WDM_RTD" : "WDM", current, &before, ctx);
            VQCaptureFormat chosen;
            if (!m_Capture.Configure(w, h, before.averageTimePerFrame, &chosen)) {
                Release(false);
                m_nBuiltCamera = -1;
                Report(11, "VIDIOC_S_FMT: the camera does not take the chosen size; the stored format stays", ctx);
                return E_FAIL;
            }
        }
    }

    // What the camera now delivers is the stored format of this camera.
    const VQCaptureFormat& format = m_Capture.Format();
    VQVideoInfoHeader info;
    ReadFormat(rtd ? "WDM_RTD" : "WDM", current, &info, ctx);
    info.bitmap.width = format.width;
    info.bitmap.height = format.height;
    info.bitmap.bitCount = format.bitCount;
    info.bitmap.imageSize = static_cast<uint32_t>(format.width * format.height * format.bitCount / 8);
    const int32_t slot = 2 * current + (rtd ? 1 : 0);
    Device(ctx)["width"][slot] = format.width;
    Device(ctx)["height"][slot] = format.height;
    const bool stored = WriteFormat(rtd ? "WDM_RTD" : "WDM", current, info, ctx);
    Release(false);
    m_nBuiltCamera = -1;  // the next request builds the capture again
    if (!stored) {
        // The next request would capture the old format as if this one were kept.
        Report(12, "The camera's format is not stored: VQVideo.ini cannot be written", ctx);
        return E_FAIL;
    }
    return 0;
}

int32_t CVQWDM::BuildConfigPanel(IVQWidger* widger, CVQStatus* ctx) {
    if (!widger) return 0;
    CVQPanelWriter w(widger, ctx, m_Module.Key(), this);
    const CVQVar state = w.WidgetState("Video");
    state.SetDefault(kFrameDefault);
    w.Add(VQW_KIND_FRAME, "Video", &state);
    OpenFoldableContent(w, state, ctx);
    const CVQVar c = Cameras(ctx);
    const int32_t n = c["Names"].GetSize();
    const int32_t skip = c["Skip"];
    w.Grid(1, 0, 7);
    for (const char* header : {"", "ID", "Name", "Value", "Main", "", ""})
        w.Add(VQW_KIND_SMALL_LABEL, header);
    for (int32_t j = 0; j < n; ++j) {
        const uint32_t disabled = Skipped(skip, j) ? 0x100 : 0;
        char number[16];
        std::snprintf(number, sizeof number, "%i.", j + 1);
        w.Add(VQW_KIND_LABEL, number, nullptr, disabled);
        const CVQVar id = c["IDs"][j], name = c["Names"][j], value = c["Values"][j];
        // The camera's ID opens its menu: remove (only an entry with a twin
        // or without a present device), duplicate, and the rows to skip.
        const std::string idText = id.GetString().c_str();
        bool twin = false, present = false;
        for (int32_t k = 0; k < n; ++k)
            twin = twin || (k != j && SameName(c["IDs"][k].GetString().c_str(), idText));
        for (const std::string& device : m_DeviceNames) present = present || SameName(device, idText);
        w.Add(VQW_KIND_LINK, idText.c_str(), nullptr, disabled | 0x200000);
        w.NoCommand();
        w.Open();
        w.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 4096, 1);
        w.Open();
        w.Add(VQW_KIND_MENU_ENTRY, "Remove", nullptr, twin || !present ? 0 : 0x100);
        w.Bind(Call<&CVQWDM::Oper>, 1, j, "&CVQWDM::Oper,GetParam_(VQI_CAMERA_REMOVE),GetParam_(j)");
        w.Add(VQW_KIND_MENU_ENTRY, "Duplicate");
        w.Bind(Call<&CVQWDM::Oper>, 0, j, "&CVQWDM::Oper,GetParam_(VQI_CAMERA_ADD),GetParam_(j)");
        w.Grid(2, 0, 3);
        w.Label("Skip");
        const CVQVar rows = c["Rows"][j];
        rows.SetDefault(StartsWithVideo(idText) ? 1 : 0);
        // Every field here takes an integer (type 4): a node without a value
        // yet has no kind of its own to parse by.
        w.Add(VQW_KIND_EDIT, nullptr, &rows, 0, 4);
        w.NoCommand();
        w.Label("rows");
        w.Close();
        w.Close();
        w.Close();
        w.Add(VQW_KIND_EDIT, nullptr, &name, disabled);
        w.NoCommand();
        w.Add(VQW_KIND_EDIT, nullptr, &value, disabled | 0, 4);
        w.NoCommand();
        const CVQVar main = c["Main"];
        w.Add(VQW_KIND_RADIO, nullptr, &main, disabled, -1, j);
        w.Bind(Call<&CVQWDM::SetTop>, j, n, "&CVQWDM::SetTop,GetParam_(j),GetParam_(Count)");
        const CVQVar skipNode = c["Skip"];
        if (j < kSkipBits) {
            w.Add(VQW_KIND_CHECK, nullptr, &skipNode, 0, static_cast<int32_t>(~(1u << j)), 0);
            w.NoCommand();
        } else {
            w.Label("");
        }
        w.Add(VQW_KIND_IMAGE, nullptr, nullptr, disabled, 0, 0, "Run", "Select camera");
        w.Bind(Call<&CVQWDM::Format>, 2, j, "&CVQWDM::Format,GetParam_(2),GetParam_(j)");
    }
    w.Close();
    w.Label("Mode");
    const CVQVar configMode = m_Module.Params(ctx)["ConfigMode"];
    w.Add(VQW_KIND_RADIO, "Normal", &configMode, 0, 1, 0);
    w.NoCommand();
    w.Add(VQW_KIND_RADIO, "RTD", &configMode, 0, 1, 1);
    w.NoCommand();
    const CVQVar convert = Device(ctx)["ConvertMode"];
    w.Add(VQW_KIND_CHECK, "Convert RTD to Normal", &convert, 0, 1, 0);
    w.NoCommand();
    const CVQVar reinit = Device(ctx)["Mode"];
    const char* const choices[] = {"No initialization", "Full initialization, when switch camera",
                                   "Full initialization, always"};
    for (int32_t i = 0; i < 3; ++i) {
        w.Add(VQW_KIND_RADIO, choices[i], &reinit, 0, 3, i);
        w.NoCommand();
    }
    // Service mode: the current camera's custom size and binning (format
    // slot of the mode chosen above), and whether the camera's picture
    // settings and its white balance are controlled.
    if (static_cast<int32_t>(CurrentRoot(ctx)["Info"]["Modules"]) & 2) {
        const auto selector = [&w](const CVQVar& node, int32_t mask, std::initializer_list<const char*> items) {
            w.Add(VQW_KIND_COMBO, nullptr, &node, 0x8000001, mask);
            w.NoCommand();
            w.Open();
            for (const char* item : items) w.Label(item);
            w.Close();
        };
        const int32_t camera = std::max(CameraPosition(ctx), 0);
        const int32_t slot = 2 * camera + (static_cast<int32_t>(m_Module.Params(ctx)["ConfigMode"]) & 1);
        const CVQVar device = Device(ctx);
        // The flips the build gives the camera: 0 its own state, 1 off, 2 on.
        w.Grid(7, 0, 4);
        w.Label("Orientation X");
        selector(device["FlipX"][camera], -1, {"Default", "Normal", "Invert"});
        w.Label(" Y");
        selector(device["FlipY"][camera], -1, {"Default", "Normal", "Invert"});
        w.Close();
        w.Grid(5, 0, 3);
        w.Label("Custom size");
        const CVQVar width = device["width"][slot], height = device["height"][slot];
        w.Add(VQW_KIND_EDIT, nullptr, &width, 0x8000000, 4);
        w.NoCommand();
        w.Add(VQW_KIND_EDIT, nullptr, &height, 0x8000000, 4);
        w.NoCommand();
        w.Close();
        w.Grid(6, 0, 2);
        w.Label(" binning");
        selector(device["bin"][slot], -1, {"1", "2", "3", "4"});
        w.Label(" expo ratio");
        selector(device["expo"][slot], -1, {"-", "1", "2", "3", "4", "5", "6", "7", "8", "9"});
        const CVQVar setControl = m_Module.Params(ctx)["SetControl"];
        w.Label("Camera settings control");
        selector(setControl, 3, {"Disable", "Enable", "Fixed"});
        w.Label(" WB");
        selector(setControl, 12, {"Disable", "Enable", "Fixed"});
        w.Close();
    }
    const bool rtdFiles = (static_cast<int32_t>(m_Module.Params(ctx)["ConfigMode"]) & 1) != 0;
    w.Grid(3, 0, 1);
    w.Label("Use uEye program to save");
    w.Label(rtdFiles ? "video1_RTD.ini video2_RTD.ini ... files" : "video1.ini video2.ini ... files");
    w.Close();
    w.Grid(4, 0, 3);
    w.Add(VQW_KIND_BUTTON, "Format");
    w.Bind(Call<&CVQWDM::Format>, 0, 0, "&CVQWDM::Format,GetParam_(0),GetParam_()");
    w.Add(VQW_KIND_BUTTON, "Source");
    w.Bind(Call<&CVQWDM::Format>, 1, 0, "&CVQWDM::Format,GetParam_(1),GetParam_()");
    w.Add(VQW_KIND_BUTTON, "uEye program");
    w.Bind(Call<&CVQWDM::Format>, 3, 0, "&CVQWDM::Format,GetParam_(3),GetParam_()");
    w.Close();
    w.Close();
    return 0;
}

// The camera maker's program: the command configured under "Hardware"/
// "Devices"/"VQVideo"/"CameraProgram" (the program's path, then its
// arguments, one a line) runs as a process of its own, never through a
// shell, once the capture has let the camera go. Nothing configured, or a
// program that does not start, is reported.
int32_t CVQWDM::RunCameraProgram(CVQStatus* ctx) {
    Release(false);
    m_nBuiltCamera = -1;
    const std::string command = Device(ctx)["CameraProgram"].GetString().c_str();
    std::vector<std::string> words;
    for (size_t at = 0; at <= command.size();) {
        size_t end = command.find('\n', at);
        if (end == std::string::npos) end = command.size();
        std::string word = command.substr(at, end - at);
        if (!word.empty() && word.back() == '\r') word.pop_back();
        if (!word.empty()) words.push_back(word);
        at = end + 1;
    }
    if (words.empty()) {
        Report(12, "No camera program is configured (Hardware/Devices/VQVideo/CameraProgram)", ctx);
        return 0;
    }
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        Report(12, ("The camera program does not start: " + words[0]).c_str(), ctx);
        return 0;
    }
    // Reaped when it ends; the module does not wait for it.
    std::thread([pid] {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }).detach();
    return 0;
}

int32_t CVQWDM::BuildVideoPanel(IVQWidger* widger, CVQStatus* ctx) {
    if (!widger) return 0;
    CVQParList list("pWidger", CVQPar(static_cast<void*>(widger)));
    m_Module.Root()->CallModule("VQVideoTreatment", "Gui", &list, ctx, 0);

    // The camera's picture settings and white balance, each when its control
    // is on ("Fixed" counts as on in service mode).
    const CVQVar params = m_Module.Params(ctx);
    int32_t setControl = params["SetControl"];
    if (static_cast<int32_t>(CurrentRoot(ctx)["Info"]["Modules"]) & 2) {
        if (setControl & 2) setControl |= 1;
        if (setControl & 8) setControl |= 4;
    }
    const int32_t camera = std::max(CameraPosition(ctx), 0);
    if (!(setControl & 5)) {
        KeepCameraSettings(ctx, camera);
        return 0;
    }
    const CVQVar setup = params["Setup"][camera];
    CVQPanelWriter w(widger, ctx, m_Module.Key(), this);
    const CVQVar state = w.WidgetState("VideoSettings");
    state.SetDefault(kFrameDefault);
    // The settings act on the camera of the built capture: without one the
    // frame is disabled.
    w.Add(VQW_KIND_FRAME, "Camera settings", &state, m_nInterface != VQCI_NOT_BUILT ? 0 : 0x100);
    OpenFoldableContent(w, state, ctx);
    w.Grid(1, 0, 3);
    w.Label("Mode");
    const CVQVar mode = setup["Mode"];
    w.Add(VQW_KIND_COMBO, nullptr, &mode, 0x8000001, -1);
    w.NoCommand();
    w.Open();
    w.Label("Default");
    w.Label("Custom");
    w.Close();
    w.Label("");
    const CVQVar flags = setup["Flags"];
    const int32_t manual = flags;
    const auto property = [&](const char* name, int32_t bit) {
        w.Add(VQW_KIND_LINK, name, nullptr, 0x200000);
        w.NoCommand();
        w.Add(VQW_KIND_CHECK, "Automatic control", &flags, 0, ~(1 << bit), 0);
        w.NoCommand();
        const CVQVar value = setup[name];
        w.Add(VQW_KIND_SLIDER, nullptr, &value, 0x8000001 | ((manual >> bit) & 1 ? 0 : 0x100), 0, 100000);
        w.NoCommand();
    };
    if (setControl & 1)
        for (int32_t bit = 0; bit < kPicturePropertyCount; ++bit) property(PicturePropertyName(bit), bit);
    // One automatic white balance (bit 5) for the colours a V4L2 camera
    // balances (it has no green control).
    if (setControl & 4)
        for (const char* colour : {"Red", "Blue"}) property(colour, 5);
    w.Close();
    w.Close();

    KeepCameraSettings(ctx, camera);
    return 0;
}

// A built capture gets the set at once when the custom set changed since it
// was last applied, and at least every 2 s.
void CVQWDM::KeepCameraSettings(CVQStatus* ctx, int32_t camera) {
    if (m_nInterface == VQCI_NOT_BUILT) return;
    const auto now = kestrola::os::currentClock().now();
    const int32_t applied = m_Module.Locals(ctx)["SetupDirty"][camera];
    if (applied != m_Module.Params(ctx)["Setup"][camera].GetStamp() || now >= m_NextSettingsCheck) {
        SynchroniseCameraSettings(ctx, 0);
        m_NextSettingsCheck = now + std::chrono::milliseconds(2000);
    }
}
