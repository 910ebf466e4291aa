// The camera list of the configuration tree, the capture build for one
// camera (device choice, stored format, custom size and binning) and its
// release. C is Hardware/Motors/Camera/VQVideo, D Hardware/Devices/VQVideo.

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/os/text.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_root.h"
#include "video_state.h"

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool StartsWithVideo(const std::string& id) {
    return id.size() >= 5 && SameName(id.substr(0, 5), "video");
}

namespace {

std::string TextOf(const CVQVar& node) {
    return node.GetString().c_str();
}

}  // namespace

CVQVar CVQWDM::Cameras(CVQStatus* ctx) const {
    return ConfigRoot(ctx)["Hardware"]["Motors"]["Camera"][m_Module.Key()];
}

CVQVar CVQWDM::Device(CVQStatus* ctx) const {
    return ConfigRoot(ctx)["Hardware"]["Devices"][m_Module.Key()];
}

void CVQWDM::Report(int32_t id, const char* text, CVQStatus* ctx) {
    m_Module.Root()->ReportError("Video", id, text, 0, E_FAIL, ctx, 0);
}

void CVQWDM::EnumerateDevices() {
    m_DeviceNames.clear();
    m_DevicePaths.clear();
    m_DeviceLetters.clear();
    for (const VQCaptureDevice& device : CVQCaptureBackend::Enumerate()) {
        std::string name = device.card;
        if (name.empty()) continue;
        for (bool clash = true; clash;) {
            clash = std::any_of(m_DeviceNames.begin(), m_DeviceNames.end(),
                                [&](const std::string& earlier) { return SameName(earlier, name); });
            if (clash) name += "_A";
        }
        if (m_nDefaultDevice < 0 && (name[0] == 'v' || name[0] == 'V'))
            m_nDefaultDevice = static_cast<int32_t>(m_DeviceNames.size());
        m_DeviceNames.push_back(name);
        m_DevicePaths.push_back(device.path);
        m_DeviceLetters.push_back(static_cast<char>('A' + m_DeviceLetters.size()));
    }
    // Without any capture device the status keeps the failure and every
    // request simulates.
    m_nGraphStatus = m_DeviceNames.empty() ? E_FAIL : 0;
}

void CVQWDM::StartUp(CVQStatus* ctx) {
    EnumerateDevices();
    const CVQVar c = Cameras(ctx);
    c["Name"] = "Camera";
    c["Mode"] = 0x100080;
    // Entries without a device ID go, from every list of the same length.
    const CVQVar names = c["Names"];
    for (int32_t j = names.GetSize() - 1; j >= 0; --j) {
        if (!TextOf(c["IDs"][j]).empty()) continue;
        const int32_t n = names.GetSize();
        for (int32_t k = c.GetSize() - 1; k >= 0; --k)
            if (c[k].GetSize() == n) c[k][j].Remove(1);
    }
    const int32_t defaultDevice = m_nDefaultDevice;
    m_nDefaultDevice = -1;
    for (size_t device = 0; device < m_DeviceNames.size(); ++device) {
        int32_t match = -1;
        for (int32_t i = 0; i < c["IDs"].GetSize() && match < 0; ++i)
            if (SameName(TextOf(c["IDs"][i]), m_DeviceNames[device])) match = i;
        if (match >= 0) {
            // Skip has a bit for the first 32 cameras; one past them is never skipped.
            const bool skipped =
                match < 32 && ((static_cast<uint32_t>(static_cast<int32_t>(c["Skip"])) >> match) & 1u);
            if (static_cast<int32_t>(device) == defaultDevice && !skipped) m_nDefaultDevice = match;
            continue;
        }
        const int32_t n = c["IDs"].GetSize();
        c["IDs"][n] = m_DeviceNames[device].c_str();
        const char letter[2] = {m_DeviceLetters[device], 0};
        if (TextOf(c["Names"][n]).empty()) c["Names"][n] = letter;
        if (!c["Values"][n].Exists()) c["Values"][n] = n;
    }
    const CVQVar binCodes = Device(ctx)["bin_code"];
    const int32_t binCodeDefaults[3] = {0x10001, 0x1020102, 0x1030103};
    for (int32_t b = 0; b < 3; ++b) binCodes[b].SetDefault(binCodeDefaults[b]);
}

bool CVQWDM::ReadFormat(const char* section, int32_t camera, VQVideoInfoHeader* info,
                        CVQStatus* ctx) {
    char key[32];
    std::snprintf(key, sizeof key, "Format[%i]", camera);
    const std::u16string wideSection = kestrola::os::utf8ToUtf16(section);
    const std::u16string wideKey = kestrola::os::utf8ToUtf16(key);
    uint8_t bytes[kVideoInfoBytes] = {};
    const int32_t read = m_Module.Root()->RootCall(
        VQR_VIDEO_INI_STRUCT, ctx, 0, kVideoInfoBytes, const_cast<char16_t*>(wideSection.c_str()),
        const_cast<char16_t*>(wideKey.c_str()), bytes, nullptr);
    *info = read > 0 ? UnpackVideoInfo(bytes) : VQVideoInfoHeader{};
    return read > 0;
}

bool CVQWDM::WriteFormat(const char* section, int32_t camera, const VQVideoInfoHeader& info,
                         CVQStatus* ctx) {
    char key[32];
    std::snprintf(key, sizeof key, "Format[%i]", camera);
    const std::u16string wideSection = kestrola::os::utf8ToUtf16(section);
    const std::u16string wideKey = kestrola::os::utf8ToUtf16(key);
    auto bytes = PackVideoInfo(info);
    return m_Module.Root()->RootCall(VQR_VIDEO_INI_STRUCT, ctx, 1, kVideoInfoBytes,
                                     const_cast<char16_t*>(wideSection.c_str()),
                                     const_cast<char16_t*>(wideKey.c_str()), bytes.data(),
                                     nullptr) > 0;
}

int32_t CVQWDM::BuildForCamera(int32_t camera, bool render, int32_t* mode, CVQStatus* ctx) {
    if (m_nDefaultDevice >= 0) {
        const int32_t first = m_nDefaultDevice;
        m_nDefaultDevice = -1;
        int32_t copy = *mode;
        BuildForCamera(first, render, &copy, ctx);
    }
    const CVQVar c = Cameras(ctx);
    const std::string id = TextOf(c["IDs"][camera]);
    const CVQVar rows = c["Rows"][camera];
    m_nRowsToSkip = rows.Exists() ? static_cast<int32_t>(rows) : (StartsWithVideo(id) ? 1 : 0);
    if (camera == m_nBuiltCamera && (*mode == m_nRequestedMode || *mode == m_nCompletedMode)) {
        *mode = m_nCompletedMode;
        return 0;
    }
    m_nRequestedMode = *mode;
    m_nFileWidth = m_nFileHeight = 0;
    Release(false);

    // Without any capture device every request simulates, unreported.
    if (m_nGraphStatus != 0) return E_FAIL;
    int32_t device = camera;
    for (size_t i = 0; i < m_DeviceNames.size(); ++i)
        if (SameName(m_DeviceNames[i], id)) {
            device = static_cast<int32_t>(i);
            break;
        }
    if (device < 0 || device >= static_cast<int32_t>(m_DevicePaths.size()) ||
        !m_Capture.Open(m_DevicePaths[static_cast<size_t>(device)])) {
        Report(8, "open: no capture device for the camera", ctx);
        return E_FAIL;
    }
    // Flips: 0 leaves the camera's own state, 1 turns the flip off, 2 on.
    const CVQVar d = Device(ctx);
    const struct {
        const char* setting;
        uint32_t control;
    } flips[] = {{"FlipX", V4L2_CID_HFLIP}, {"FlipY", V4L2_CID_VFLIP}};
    for (const auto& flip : flips) {
        const int32_t setting = d[flip.setting][camera];
        if (setting == 1 || setting == 2) m_Capture.SetControl(flip.control, setting == 2 ? 1 : 0);
    }
    m_nInterface = VQCI_PLAIN;
    if (FAILED(ApplyStoredFormat(camera, mode, ctx))) return E_FAIL;
    if (render && m_Header.bitCount == 0) {
        Report(11, "VIDIOC_S_FMT: no pixel format the renderer takes", ctx);
        return E_FAIL;
    }
    m_nBuiltCamera = camera;
    m_nCompletedMode = *mode;
    // The camera's values read back; the normal format leaves the exposure alone.
    SynchroniseCameraSettings(ctx, (*mode & 1) ? 2 : 3);
    return 0;
}

int32_t CVQWDM::ApplyStoredFormat(int32_t camera, int32_t* mode, CVQStatus* ctx) {
    bool rtd = (*mode & 1) != 0;
    VQVideoInfoHeader stored;
    if (rtd) {
        ReadFormat("WDM_RTD", camera, &stored, ctx);
        if (stored.bitmap.width == 0 || stored.bitmap.height == 0) {
            rtd = false;
            *mode &= ~1;
        }
    }
    if (!rtd) ReadFormat("WDM", camera, &stored, ctx);
    const int32_t slot = 2 * camera + (rtd ? 1 : 0);
    const CVQVar d = Device(ctx);
    // Sizes and binning come from the tree as the user typed them: products
    // are taken in 64 bits so that a large entry is cut back, not wrapped.
    const int64_t binning =
        std::max<int64_t>(static_cast<int64_t>(static_cast<int32_t>(d["bin"][slot])) + 1, 1);

    int32_t sensorW = 0, sensorH = 0;
    m_Capture.SensorSize(&sensorW, &sensorH);
    if (sensorW > 0 && sensorH > 0) {
        // A custom size beyond the sensor is cut back to sensor / binning.
        if (sensorW - binning * static_cast<int32_t>(d["width"][slot]) < 0)
            d["width"][slot] = static_cast<int32_t>(sensorW / binning);
        if (sensorH - binning * static_cast<int32_t>(d["height"][slot]) < 0)
            d["height"][slot] = static_cast<int32_t>(sensorH / binning);
    }
    int32_t width = 0, height = 0;
    int64_t frameTime = 0;
    // A damaged record whose height cannot be made positive counts as none.
    if (stored.bitmap.width != 0 && stored.bitmap.height != 0 && stored.bitmap.height != INT32_MIN) {
        width = stored.bitmap.width;
        height = std::abs(stored.bitmap.height);
        frameTime = stored.averageTimePerFrame;
        const int32_t customW = d["width"][slot], customH = d["height"][slot];
        // A custom size of 99 or less keeps the stored one.
        if (customW > 99 && customH > 99 && (customW != width || customH != height))
            width = customW, height = customH;
    }
    VQCaptureFormat format;
    m_Capture.Configure(width, height, frameTime, &format);
    m_Header = VQBitmapHeader{};
    m_Header.width = format.width;
    m_Header.height = -format.height;  // V4L2 rows are top-down
    m_Header.bitCount = format.bitCount;
    m_Header.imageSize = static_cast<uint32_t>(format.width * format.height * format.bitCount / 8);
    return 0;
}

void CVQWDM::Release(bool full) {
    m_nBuiltCamera = -1;
    m_Capture.Close();
    m_bRtdActive = false;
    m_nInterface = VQCI_NOT_BUILT;
    if (full) m_nGraphStatus = -1;
}
