// Simulated video (frames from pictures, with noise on request) and what
// every request keeps up to date: the input frame rate and the spatial axes
// of the video data in micrometres.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "sdk/module_utils.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_motor_codes.h"
#include "sdk/vq_root.h"
#include "video_jpeg.h"
#include "video_noise.h"
#include "video_state.h"

namespace {

constexpr size_t kPathChars = 260;

std::u16string ProgramFolder(IVQRoot* root, CVQStatus* ctx) {
    char16_t buffer[kPathChars] = {};
    root->RootCall(VQR_GET_FOLDER, ctx, 0, 0, buffer, nullptr, nullptr, nullptr);
    return buffer;
}

}  // namespace

int32_t CVQWDM::SimulatedFrame(CVQStatus* ctx, bool noise) {
    IVQRoot* root = m_Module.Root();
    m_nPicture = (m_nPicture + 1) % 32;
    m_Header = VQBitmapHeader{};
    const std::u16string folder = ProgramFolder(root, ctx);
    std::u16string file;
    if (noise) {
        // The objective's file, while its position is an index a node path
        // can take (0 to 4095): a turret without a table answers its step
        // count, which names no objective, and then the pictures run in turn.
        const int32_t objective = VQMotorEntryIndex(root, "Objective", ctx);
        if (objective >= 0) file = m_Module.Params(ctx)["RunFile"][objective].GetWString().c_str();
    }
    std::filesystem::path path;
    if (file.empty()) {
        char name[64];
        std::snprintf(name, sizeof name, "RamanImages\\%i.jpg", m_nPicture);
        path = kestrola::os::findCaseInsensitive(kestrola::os::utf16ToUtf8(folder),
                                                 kestrola::os::utf8ToUtf16(name));
    } else {
        path = kestrola::os::utf16ToUtf8(file);
    }
    VQPicture& picture = m_Picture;  // its rows kept from frame to frame
    if (path.empty() || !DecodeJpegFile(path, &picture)) return E_FAIL;

    if (!m_bJog) {
        const CVQVar data = DataNode(ctx, m_nDataId);
        const CVQVar node = data["Matrix"]["Axis"][0]["Values"];
        const int32_t count = static_cast<int32_t>(picture.bgr.size() / 3);
        uint8_t* block = nullptr;
        if (node.Call(VQ_RGB, &block, count, VQT_NEW_BLOCK) != count || !block) return E_FAIL;
        if (noise) {
            const int32_t v = m_Module.Params(ctx)["RunNoise"];
            // A shift of v * w / 32767 - v / 2 for each noise word w, the
            // words made a piece at a time.
            thread_local VQNoiseSource threadSource;
            VQNoiseSource& source = threadSource;
            constexpr size_t kPiece = 4096;  // a multiple of VQNoiseSource::kStep
            alignas(16) uint16_t words[kPiece];
            const uint8_t* from = picture.bgr.data();
            const size_t n = picture.bgr.size();
            for (size_t at = 0; at < n; at += kPiece) {
                const size_t m = std::min(kPiece, n - at);
                source.Fill(words, (m + VQNoiseSource::kStep - 1) / VQNoiseSource::kStep * VQNoiseSource::kStep);
                VQAddNoise(from + at, words, block + at, m, v);
            }
        } else {
            std::copy(picture.bgr.begin(), picture.bgr.end(), block);
        }
        if (const int32_t k = m_Module.Locals(ctx)["Temp"]["CallBack"]) {
            CVQParList list("DataID", CVQPar(m_nDataId.load()));
            root->CallModule(VQKeyAsText(static_cast<uint32_t>(k)), "Video", &list, ctx,
                             VQM_NAME_IS_KEY);
        }
        node.Release(block, VQT_NEW_BLOCK);
    }
    m_Header.width = picture.width;
    m_Header.height = -picture.height;  // rows top-down
    m_Header.bitCount = 24;
    NoteFrameTime();
    DataNode(ctx, m_nDataId)["Frame"] = ++m_nFrame;
    return 0;
}

void CVQWDM::UpdateRateAndGeometry(CVQStatus* ctx, int32_t dataId) {
    IVQRoot* root = m_Module.Root();
    if (m_nFileWidth && m_nFileHeight) {
        m_Header.width = m_nFileWidth;
        m_Header.height = m_nFileHeight;
    }
    // Frame rate over the ring of the last 32 arrival times.
    const uint32_t received = m_nReceived;
    const int64_t newest = m_Arrivals[received % 32];
    int64_t oldest = newest;
    int32_t intervals = 0;
    for (int32_t back = 1; back < 32; ++back) {
        const int64_t t = m_Arrivals[(received - static_cast<uint32_t>(back)) % 32];
        if (t == 0) break;
        oldest = t;
        ++intervals;
    }
    if (newest - oldest > 0 && intervals > 0) {
        char text[64];
        std::snprintf(text, sizeof text, "Input video rate %.1f f/s.",
                      intervals * 1000.0 / static_cast<double>(newest - oldest));
        CurrentRoot(ctx)["Info"]["Pane"][0] = text;
    }

    double sx = 1.0, sy = 1.0;
    CVQParList scale("ScaleX", CVQPar(static_cast<void*>(&sx)), "ScaleY",
                     CVQPar(static_cast<void*>(&sy)));
    root->CallModule("VQService", "OperScale", &scale, ctx, 0);
    if (!(m_nFileWidth && m_nFileHeight) && m_Header.height > 0) sy = -sy;

    // The rows left as the frames trim them; none when the trim takes them all.
    const uint64_t allRows = Magnitude(m_Header.height), trim = 2 * Magnitude(m_nRowsToSkip);
    int32_t sizes[2] = {static_cast<int32_t>(std::min<uint64_t>(Magnitude(m_Header.width), INT32_MAX)),
                        static_cast<int32_t>(trim < allRows ? allRows - trim : 0)};
    double rect[4] = {-sx / 2, -sy / 2, sx / 2, sy / 2};
    m_nTransformed = 0;
    if (VQIsModuleLoaded(root, "VQVRM", ctx)) {
        // What a failing call left in the lists is not taken.
        int32_t asked[2] = {sizes[0], sizes[1]};
        double extents[4] = {rect[0], rect[1], rect[2], rect[3]};
        CVQParList frame("pSizes", CVQPar(static_cast<void*>(asked)), "pScale",
                         CVQPar(static_cast<void*>(extents)));
        // Sizes no frame can have (not above 0, more pixels than a block
        // counts) count as a failed call.
        const bool answered = root->CallModule("VQVRM", "FrameSizes", &frame, ctx, 0) >= 0;
        if (answered && asked[0] > 0 && asked[1] > 0 && int64_t{asked[0]} * asked[1] <= INT32_MAX) {
            std::copy(asked, asked + 2, sizes);
            std::copy(extents, extents + 4, rect);
            sx = rect[2] - rect[0];
            sy = rect[3] - rect[1];
            m_nTransformed = sizes[0] * sizes[1];
        }
    }
    const double geometry[6] = {rect[0], rect[1], rect[2], rect[3], double(sizes[0]), double(sizes[1])};
    if (!std::equal(geometry, geometry + 6, m_adGeometry) || dataId != m_nGeometryData) {
        WriteAxes(ctx, dataId, rect, sizes[0], sizes[1]);
        std::copy(geometry, geometry + 6, m_adGeometry);
        m_nGeometryData = dataId;
    }
    m_Module.Params(ctx)["X"] = std::fabs(sx);
    m_Module.Params(ctx)["Y"] = std::fabs(sy);
}

// Axes 1 (X) and 2 (Y) rebuilt in place; the pixels of axis 0 stay.
void CVQWDM::WriteAxes(CVQStatus* ctx, int32_t dataId, const double rect[4], int32_t w,
                       int32_t h) {
    const CVQVar axes = DataNode(ctx, dataId)["Matrix"]["Axis"];
    const struct {
        int32_t index, count;
        double from, to;
        const char* type;
    } specs[] = {{1, w, rect[0], rect[2], "X"}, {2, h, rect[1], rect[3], "Y"}};
    for (const auto& s : specs) {
        if (s.count <= 0) continue;
        const CVQVar axis = axes[s.index];
        float* values = nullptr;
        if (axis["Values"].Call(VQ_FLOAT, &values, s.count, VQT_NEW_BLOCK) != s.count || !values)
            continue;
        const double step = (s.to - s.from) / std::max(s.count - 1, 1);
        for (int32_t i = 0; i < s.count; ++i) values[i] = static_cast<float>(s.from + i * step);
        axis["Values"].Release(values, VQT_NEW_BLOCK);
        axis["Type"] = s.type;
        axis["Unit"] = "\xB5m";  // narrow, in the Western code page, as every axis unit
    }
}
