// The extended-focus scan's driver: start, one frame, stop, the stored-image
// road, and the results (the topography document in um linked to the video,
// and the hand-over to the 3-D view when that module is loaded).

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>

#include "extended_focus.h"
#include "platform/os/clock.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "sdk/module_request.h"
#include "sdk/module_utils.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_max_row.h"
#include "video_treatment.h"

namespace {

// Carried by each MoveStage call here. None of these calls is followed by a wait: ScanFrame finds
// out through MotorsMoving, frame by frame, whether the stage is still travelling.
constexpr uint32_t kMoveAtOnce = 0x100;

// Replaces the node's values with a block of exactly values.size() floats. False means that the
// node granted another count or no block, and nothing was written. The block goes back with the
// same VQT_NEW_BLOCK it was obtained with.
bool NewFloats(const CVQVar& node, const std::vector<float>& values) {
    void* block = nullptr;
    const auto n = static_cast<int32_t>(values.size());
    if (node.Call(VQ_FLOAT, &block, n, VQT_NEW_BLOCK) != n || !block) return false;
    std::memcpy(block, values.data(), values.size() * sizeof(float));
    node.Release(block, VQT_NEW_BLOCK);
    return true;
}

}  // namespace

// Opens a scan but allocates nothing: the buffers wait for the first frame, which brings the image
// size. StopScan takes m_ScanLock again on this thread, so the mutex has to be a recursive one.
int32_t CVQManager::StartScan(CVQStatus* ctx, int32_t motorMode, double range, double step) {
    std::lock_guard guard(m_ScanLock);
    IVQRoot* root = Root();
    // Read for every start: the stop below sends Z of a scan still open back
    // here, and a stored stack's heights are centred on it.
    const double origin = root->MoveMotor("Z", ctx, 0, nullptr, nullptr);
    m_Scan.origin = origin;
    StopScan(ctx);
    m_Scan.startTicks = kestrola::os::tickCount();
    // Zero in startTicks means that the duration has already been reported, so a clock that
    // happens to read 0 is moved to 1.
    if (m_Scan.startTicks == 0) m_Scan.startTicks = 1;
    const CVQVar p = Params(ctx);
    const int32_t level = p["FCset"];
    // Bits of the mode read in this driver: 0-1 cell size less 2, 2-3 preprocessing level, 4-5
    // despike passes as a power of two, 0x800 early end once focus is passed, 0x4000 no preview,
    // 0x8000 heights in whole steps, 0x10000 no frame dropped after a move, 0x20000 save the
    // frames. For example 0x25 gives cells of 3 pixels, level 1 and 4 passes.
    m_Scan.mode = p["FCmode"][level];
    m_Scan.cell = (m_Scan.mode & 3) + 2;
    m_Scan.count = extended_focus::FrameCount(range, step);
    m_Scan.step = step;
    m_Scan.motorMode = motorMode;
    // Centres the stack on the origin: with origin 100, step 2 and 11 frames the scan starts at 90
    // and its last frame lies at 110.
    m_Scan.start = origin - (m_Scan.count - 1) * step * 0.5;
    // The first frame after the move to the start is dropped, as after every move.
    m_Scan.skip = motorMode >= 0 && !(m_Scan.mode & 0x10000) ? 1 : 0;
    m_Scan.base = m_Scan.peak = m_Scan.previous = 0;
    m_Scan.saveFailed = false;
    if (motorMode >= 0) {
        m_Scan.stageX = root->MoveMotor("X", ctx, 0, nullptr, nullptr);
        m_Scan.stageY = root->MoveMotor("Y", ctx, 0, nullptr, nullptr);
        m_Scan.objective = VQMotorEntryIndex(root, "Objective", ctx);
        root->MoveStage("Z", m_Scan.start, ctx, kMoveAtOnce, nullptr, 0, 0, 0);
    }
    m_Scan.index = 0;
    p["FCinfo"] = "";
    return 0;
}

bool CVQManager::ScanFieldChanged(CVQStatus* ctx) {
    std::lock_guard guard(m_ScanLock);
    // Stored images have no stage to compare, and without an open scan the start position is
    // stale.
    if (m_Scan.index < 0 || m_Scan.motorMode < 0) return false;
    IVQRoot* root = Root();
    // The stage moved when it left the "XY Sensibility" of the focus tracking
    // around where the scan started (a position that is no number has left it).
    const double dx = root->MoveMotor("X", ctx, 0, nullptr, nullptr) - m_Scan.stageX;
    const double dy = root->MoveMotor("Y", ctx, 0, nullptr, nullptr) - m_Scan.stageY;
    // Compares squares, so m_fDxy2 has to hold the squared distance: dx = 3 and dy = 4 are tested
    // as 25. Another objective counts as a change even when the stage stood still.
    return !(dx * dx + dy * dy <= m_fDxy2) || VQMotorEntryIndex(root, "Objective", ctx) != m_Scan.objective;
}

// Discards a scan, also a completed one, whose index stays at count until it is closed: Z returns
// to the origin, the buffers go, and after a motor scan the topography linked to the active video
// is closed too. FinishScan is the way to close a scan and keep its result.
int32_t CVQManager::StopScan(CVQStatus* ctx) {
    std::lock_guard guard(m_ScanLock);
    if (m_Scan.index < 0) return 0;
    m_Scan.index = -1;
    IVQRoot* root = Root();
    if (m_Scan.motorMode >= 0) root->MoveStage("Z", m_Scan.origin, ctx, kMoveAtOnce, nullptr, 0, 0, 0);
    m_Scan.Free();
    if (m_Scan.motorMode < 0) return 0;
    const CVQVar current = CurrentRoot(ctx);
    const int32_t video = current["ActDataType"]["Video"].Get(-1);
    if (video == -1 || video == 0) return 0;
    // WriteScanResults enters the topography here under the video's ID. Its first entry is
    // followed, and it is removed after the document it names has been closed.
    const CVQVar link = current["Depends"][video]["Topo"];
    const int32_t topo = link[0].Get(0);
    if (topo == 0 || !DataNode(ctx, topo).Exists()) return 0;
    root->DataOperation(VQD_CLOSE, topo, ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    link[0].Remove(1);
    return 0;
}

int32_t CVQManager::FinishScan(CVQStatus* ctx) {
    std::lock_guard guard(m_ScanLock);
    if (m_Scan.index < 0) return 0;
    // Once index has reached count, ScanFrame has already sent Z back to the origin, with the last
    // frame or at the early end, so the move is needed just for a scan broken off midway.
    if (m_Scan.motorMode >= 0 && m_Scan.index < m_Scan.count)
        Root()->MoveStage("Z", m_Scan.origin, ctx, kMoveAtOnce, nullptr, 0, 0, 0);
    m_Scan.index = -1;
    m_Scan.Free();
    return 0;
}

// Takes one frame and says how the scan stands: 1 means more frames are wanted, -1 that the frame
// was refused, 0 that the scan is complete; the call that completes it can also return E_FAIL from
// the results. pixels is input and output: previews and the final texture overwrite it, so a
// caller that needs the original must pass a copy.
int32_t CVQManager::ScanFrame(uint8_t* pixels, int32_t w, int32_t h, int32_t bpp, int32_t documentId,
                              CVQStatus* ctx) {
    std::lock_guard guard(m_ScanLock);
    focus_scan::ScanState& s = m_Scan;
    IVQRoot* root = Root();
    const int32_t i = s.index;
    if (i < 0 || s.count <= 3 || !pixels) return -1;
    auto showTexture = [&] {
        if (!s.texture.empty() && w == s.width && h == s.height && bpp == s.bpp)
            std::memcpy(pixels, s.texture.data(), s.texture.size());
    };
    // A completed scan stays open and keeps replacing incoming frames by the finished texture
    // until StopScan or FinishScan closes it. The first such call also reports the duration,
    // rounded by the added 500: 12600 ticks give "13 sec".
    if (i >= s.count) {
        showTexture();
        if (s.startTicks != 0) {
            char text[32];
            std::snprintf(text, sizeof text, "%i sec", static_cast<int32_t>((kestrola::os::tickCount() - s.startTicks + 500u) / 1000u));
            Params(ctx)["FCinfo"] = text;
            s.startTicks = 0;
        }
        return 0;
    }
    // A frame of another size is refused even while frames are being dropped.
    if (i > 0 && (w != s.width || h != s.height || bpp != s.bpp)) return -1;
    if (s.motorMode >= 0) {
        const bool busy = video_treatment::MotorsMoving(root, ctx);
        if (s.skip || busy) {
            if (i > 2 && !(s.mode & 0x4000)) showTexture();
            // A frame seen during movement arms one more drop, because the next one may have been
            // exposed partly before the stage stood still. Sequence: busy drops and sets skip, the
            // first idle frame is dropped and clears skip, the second idle frame is stored.
            s.skip = busy ? 1 : 0;
            return 1;
        }
    }
    if (i == 0 && (s.motorMode <= 0 || s.maps.empty())) {
        s.Free();
        s.cell = std::max(s.cell, 2);
        if (bpp != 1 && bpp != 3 && bpp != 4) return -1;
        // Two pixels per axis are kept out of the cells before dividing: 640 pixels in cells of 2
        // give 319 cells. The minimum of 10 cells then asks for at least 22 pixels at that cell
        // size.
        const int32_t nx = (w - 2) / s.cell, ny = (h - 2) / s.cell;
        if (nx < 10 || ny < 10) return -1;
        // Closed while the buffers are being allocated: if memory runs out, index stays -1 and
        // later frames are refused instead of reaching a partly built stack. The refusals above
        // leave index at 0, so there the next frame may try again.
        s.index = -1;
        try {
            s.maps.assign(static_cast<size_t>(nx) * (static_cast<size_t>(s.count) * ny + 4), 0);
            s.texture.assign(static_cast<size_t>(w) * h * bpp, 0);
            s.work.assign(static_cast<size_t>(w) * h, 0);
            s.topography.assign(static_cast<size_t>(nx) * (ny + 2), 0);
            s.frames.resize(static_cast<size_t>(s.count));
            for (auto& slot : s.frames) slot.assign(focus_scan::SlotBytes(w, h, bpp), 0);
        } catch (const std::bad_alloc&) {
            s.Free();
            root->ReportError("Focura", 0, "Not enough memory", 0, 0, ctx, 0);
            return -1;
        }
        s.index = 0;
        s.width = w;
        s.height = h;
        s.bpp = bpp;
        s.cellsX = nx;
        s.cellsY = ny;
        s.textureSize = int64_t{w} * h * bpp;
    } else if (w != s.width || h != s.height || bpp != s.bpp || s.maps.empty()) {
        return -1;
    }
    if (s.motorMode >= 0) {
        // The next move is requested before this frame is processed, so the stage travels during
        // the computation. With start 90, step 2, 11 frames and origin 100, frame 0 sends it to
        // 92, frame 9 to 110 and frame 10 back to 100.
        const double target = i < s.count - 1 ? s.start + (i + 1) * s.step : s.origin;
        root->MoveStage("Z", target, ctx, kMoveAtOnce, nullptr, 0, 0, 0);
        s.skip = (s.mode & 0x10000) ? 0 : 1;
        // A frame that could not be saved is said once and fails the scan's
        // result; the scan itself goes on.
        if ((s.mode & 0x20000) && !SaveScanFrame(i, documentId, ctx)) s.saveFailed = true;
    }
    // Grey pixels are packed at width w, while SlotBytes rounds the width up to even: for an odd w
    // the last h bytes of the slot stay zero.
    uint8_t* slot = s.frames[static_cast<size_t>(i)].data();
    if (bpp == 1)
        std::memcpy(slot, pixels, static_cast<size_t>(w) * h);
    else
        extended_focus::ConvertFrameToYuy2(slot, pixels, w, h, bpp);
    // The first frame has no neighbour yet, so it is just stored. From here on measuring lags one
    // frame behind storing: frame i completes plane i - 1. At i = 5, frames 3, 4 and 5 fill plane
    // 4; plane 0 has frame 1 as its one neighbour.
    if (i == 0) {
        s.index = 1;
        return 1;
    }
    const int32_t level = (s.mode >> 2) & 3;
    auto frame = [&](int32_t k) { return s.frames[static_cast<size_t>(k)].data(); };
    if (i == 1)
        focus_scan::PreprocessFrame(w, h, bpp, level, frame(1), frame(0), nullptr, s.work.data());
    else
        focus_scan::PreprocessFrame(w, h, bpp, level, frame(i - 2), frame(i - 1), frame(i), s.work.data());
    const int32_t f = focus_scan::MeasureFocus(w, h, s.cell, s.work.data(), s.maps.data(), i - 1, s.mode);
    if (s.mode & 0x800) {
        if (i == 1) {
            // The reference level is 90 percent of the first plane's measure: 1000 gives 900.
            s.base = f * 9 / 10;
            s.peak = f;
        } else if (3 * i > 2 * s.count) {
            // The early end is considered after two thirds of the planned frames: with 30 planned,
            // from i = 21 on, as 63 > 60.
            const CVQVar ratioNode = Params(ctx)["FCfratio"];
            ratioNode.SetDefault(5);
            const int32_t ratio = ratioNode;
            if (extended_focus::PassedFocus(s.peak, s.base, f, s.previous, ratio)) {
                // Makes this frame the last one. j then equals count below, so the preview is
                // skipped and the final pass runs in this same call. The stage, already sent
                // towards the next position, is redirected to the origin.
                s.count = i + 1;
                if (s.motorMode >= 0) root->MoveStage("Z", s.origin, ctx, kMoveAtOnce, nullptr, 0, 0, 0);
            }
        }
        // Updated after the test, so that PassedFocus compares f with the peak and the value of
        // the frames before it.
        s.peak = std::max(s.peak, f);
        s.previous = f;
    }
    const int32_t j = i + 1;
    s.index = j;
    if (!(s.mode & 0x4000) && j > 2 && j < s.count) {
        // The preview is rebuilt at odd j and shown again unchanged at even j, which halves its
        // cost. At that point j - 1 planes are measured: j = 5 uses planes 0 to 3. Bit 15 makes
        // the cells hold frame indexes, and ComposeTexture must get the same bit to read them so.
        if (j & 1) {
            focus_scan::BuildTopography(s.maps.data(), s.cellsX, s.cellsY, j - 1, (s.mode & ~0x700) | 0x8000,
                                        s.topography.data());
            focus_scan::ComposeTexture(s.texture.data(), s.frames, w, h, bpp, s.topography.data(), j - 1, s.cell,
                                       s.mode | 0x8000);
        }
        showTexture();
        return 1;
    }
    if (j < s.count) return 1;
    // The final pass.
    const int32_t n = s.count;
    // The last plane has no following frame, so it takes the two-frame form like plane 0. Its
    // measure is no longer needed for the early end, hence bit 0x800 is cleared for the call
    // below.
    focus_scan::PreprocessFrame(w, h, bpp, level, frame(n - 2), frame(n - 1), nullptr, s.work.data());
    focus_scan::MeasureFocus(w, h, s.cell, s.work.data(), s.maps.data(), n - 1, s.mode & ~0x800);
    focus_scan::BuildTopography(s.maps.data(), s.cellsX, s.cellsY, n, s.mode | 0x4000, s.topography.data());
    if (s.motorMode <= 0) s.maps.clear();
    // Bits 4-5 give 1, 2, 4 or 8 passes; there is no setting for none. Despiking comes before the
    // fill, so that outliers are not spread into the cells without confidence.
    for (int32_t pass = 0; pass < (1 << ((s.mode >> 4) & 3)); ++pass)
        focus_scan::DespikeTopography(s.topography.data(), s.cellsX, s.cellsY);
    const int32_t rows = s.cellsY;
    focus_scan::InterpolateTopography(s.topography.data(), s.cellsX, s.cellsY, [&](int32_t y) {
        if (y < 0) {
            root->RootCall(VQR_PROGRESS, ctx, -1, -1, nullptr, nullptr, nullptr, nullptr);
            return true;
        }
        if (y >= rows) return true;
        // A stop ends just the filling. The texture and the results are still made from the cells
        // as they stand.
        if (ctx && ctx->IsStopped()) return false;
        root->RootCall(VQR_PROGRESS, ctx, y + 1, rows, const_cast<char*>("Omni-focus interpolation"), nullptr, nullptr,
                       nullptr);
        return true;
    });
    focus_scan::ComposeTexture(s.texture.data(), s.frames, w, h, bpp, s.topography.data(), n, s.cell, s.mode);
    if (s.motorMode <= 0) s.frames.clear();
    showTexture();
    const int32_t written = WriteScanResults(documentId, ctx);
    // An unsaved frame turns a success into E_FAIL although the texture and the topography have
    // been written; a failure of the results themselves passes through unchanged.
    return written == 0 && s.saveFailed ? E_FAIL : written;
}

std::u16string video_treatment::DefaultScanImageFolder() {
    // The closing slash is needed because SaveScanFrame appends the file name directly to this
    // text.
    return kestrola::os::utf8ToUtf16((kestrola::os::userDataFolder() / "Focura").string() + "/");
}

// "Save images": the frame's document as "<FCsave><i>.k6i" (two digits, three
// from 100 on); an empty folder setting means the default folder. A failed
// save is said to the user, the first of a scan only; false then.
bool CVQManager::SaveScanFrame(int32_t i, int32_t documentId, CVQStatus* ctx) {
    const CVQVar folderNode = Params(ctx)["FCsave"];
    std::u16string folder = folderNode.GetWString().c_str();
    if (folder.empty()) folder = video_treatment::DefaultScanImageFolder();
    char name[16];
    // Sixteen characters hold even the longest int32_t with the extension and the final zero.
    std::snprintf(name, sizeof name, "%02i.k6i", i);
    const std::filesystem::path target =
        kestrola::os::mapPath(folder + kestrola::os::utf8ToUtf16(name), kestrola::os::PathAccess::write);
    std::error_code ignored;
    // An error here is not reported by itself: without the folder the save below is expected to
    // fail and give the message.
    std::filesystem::create_directories(target.parent_path(), ignored);
    const std::u16string path = kestrola::os::utf8ToUtf16(target.string());
    const int32_t saved = Root()->DataOperation(VQD_SAVE, documentId, ctx, nullptr, nullptr, VQ_SAVE_NO_BACKUPS,
                                                path.c_str(), nullptr, nullptr);
    if (SUCCEEDED(saved)) return true;
    // ScanFrame sets saveFailed after this function returns, so the first failure still finds it
    // false and later ones stay silent.
    if (!m_Scan.saveFailed) {
        const std::string text = "Cannot save the scan image " + target.string() + ": the scan's images are not all saved.";
        Root()->ReportError("Focura", 0, text.c_str(), 0, 0, ctx, 0);
    }
    return false;
}

int32_t CVQManager::WriteScanResults(int32_t documentId, CVQStatus* ctx) {
    IVQRoot* root = Root();
    const focus_scan::ScanState& s = m_Scan;
    const CVQVar current = CurrentRoot(ctx);
    const int32_t videoData = documentId != 0 ? documentId : current["ActDataType"]["Video"].Get(-1);
    const CVQVar video = DataNode(ctx, videoData);
    if (!video.Exists()) return E_FAIL;
    // ScanStoredImages leaves out documents with this entry, which keeps a finished texture from
    // being taken as an image of a later stack. It is set before the copy below, so the topography
    // carries it as well.
    const CVQVar mark = video["Tables"]["Acq"]["Focura"];
    mark["Name"].Set("Focura", VQT_OPT_QUIET);
    mark["Value"].Set("On", VQT_OPT_QUIET);
    const int32_t videoId = video.GetID();
    int32_t topoId = 0;
    root->DataOperation(VQD_NEW_ID, 0, ctx, nullptr, &topoId, 0, nullptr, nullptr, nullptr);
    const CVQVar topo = DataNode(ctx, topoId);
    if (topoId == 0 || topoId == -1) return E_FAIL;
    topo.CopyFrom(video);
    topo["Type"] = "Topo";
    topo["Title"] = "Topo";
    topo["Color"] = 0xFAC832;
    const CVQVar axes = topo["Matrix"]["Axis"];
    for (int32_t axis = 1; axis <= 2; ++axis) {
        const std::vector<float> a = FloatsOf(axes[axis]["Values"]);
        const int32_t cells = axis == 1 ? s.cellsX : s.cellsY;
        const auto n = static_cast<int32_t>(a.size());
        if (n < 2 || (n - 2) / s.cell < 1) return E_FAIL;
        // Splits the pixels that fill no whole cell between both ends. For 640 pixels and cells of
        // 3 there are 212 cells covering 636 pixels, so o = 2. The first centre is the mean of
        // pixels 2 and 4, and the pitch is three mean pixel distances.
        const int32_t o = (n - ((n - 2) / s.cell) * s.cell) / 2;
        if (o + s.cell - 1 >= n) return E_FAIL;
        const double first = (a[static_cast<size_t>(o + s.cell - 1)] + a[static_cast<size_t>(o)]) * 0.5;
        const double pitch = (a[static_cast<size_t>(n - 1)] - a[0]) * s.cell / std::max(n - 1, 1);
        std::vector<float> values(static_cast<size_t>(cells));
        for (int32_t k = 0; k < cells; ++k) values[static_cast<size_t>(k)] = static_cast<float>(first + k * pitch);
        if (!NewFloats(axes[axis]["Values"], values)) return E_FAIL;
    }
    // The low ten bits of a cell are its position, in eighths of a step unless bit 0x8000 is set;
    // the confidence above them is masked off. With start 90 and step 2, a cell of 2068 = 2 x 1024
    // + 20 gives 90 + 20 x 0.25 = 95.
    const double heightStep = (s.mode & 0x8000) ? s.step : s.step / 8;
    std::vector<float> heights(static_cast<size_t>(s.cellsX) * s.cellsY);
    // Rows beyond this limit keep the height 0 they were created with.
    const int32_t rows = VQLinesUpToMaxRow(s.cellsY, topo["Temp"]["MaxRow"]);
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t x = 0; x < s.cellsX; ++x) {
            const size_t at = static_cast<size_t>(r) * s.cellsX + x;
            heights[at] = static_cast<float>(s.start + (s.topography[at] & 0x3FF) * heightStep);
        }
    if (!NewFloats(axes[0]["Values"], heights)) return E_FAIL;
    axes[0]["Type"] = "Z";
    axes[0]["Unit"] = "\xB5m";
    if (s.motorMode <= 0) m_Scan.topography.clear();
    topo["XYZ"][0] = root->MoveMotor("X", ctx, 0, nullptr, nullptr);
    topo["XYZ"][1] = root->MoveMotor("Y", ctx, 0, nullptr, nullptr);
    // The origin and not the motor's reading: the move back was requested without waiting, so Z
    // may still be on its way.
    topo["XYZ"][2] = s.origin;
    current["Depends"][videoId]["Topo"][topoId] = topoId;
    if (VQIsModuleLoaded(root, "VQ3D", ctx)) {
        // Without its list the view has nothing to show: no call.
        CVQParList params = video_treatment::BuildOmnifocusParams(topoId, videoId);
        if (params.m_nCount == 3) root->CallModule("VQ3D", "AutoLoadOmnifocus", &params, ctx, 0);
    }
    // The interpolation left its last step showing.
    root->RootCall(VQR_PROGRESS, ctx, -1, -1, nullptr, nullptr, nullptr, nullptr);
    return 0;
}

int32_t CVQManager::ScanStoredImages(CVQStatus* ctx) {
    const CVQVar items = CurrentRoot(ctx)["Areas"]["Video"]["Datas"];
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < items.GetSize(); ++i) {
        const int32_t id = items[i]["ID"].Get(0);
        const CVQVar item = DataNode(ctx, id);
        if (item.Exists() && !item["Tables"]["Acq"]["Focura"].Exists()) ids.push_back(id);
    }
    if (ids.size() < 5) return E_FAIL;
    // With at most 127 images the highest position in eighths is 126 x 8 = 1008, which fits the
    // ten bits a cell has for it.
    const auto n = static_cast<int32_t>(std::min<size_t>(ids.size(), 127));
    // Motor mode -1 keeps the scan off the stage. Step 1 over a range of n - 1 makes the heights
    // count in images.
    StartScan(ctx, -1, n - 1, 1);
    // The scan runs in a new document, a copy of the first image that takes
    // each image's pixels in turn and ends with the texture: the stored
    // images stay as they are.
    IVQRoot* root = Root();
    int32_t target = 0;
    root->DataOperation(VQD_NEW_ID, 0, ctx, nullptr, &target, 0, nullptr, nullptr, nullptr);
    const CVQVar scan = DataNode(ctx, target);
    if (target == 0 || target == -1) return E_FAIL;
    scan.CopyFrom(DataNode(ctx, ids[0]));
    root->DataOperation(VQD_SHOW, target, ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    int32_t result = -1;
    std::vector<uint8_t> pixels;
    for (int32_t k = 0; k < n; ++k) {
        // A stop leaves the frames handed so far with the scan.
        if (ctx && ctx->IsStopped()) return 0;
        const CVQVar values = DataNode(ctx, ids[static_cast<size_t>(k)])["Matrix"]["Axis"][0]["Values"];
        const int32_t type = values.GetKind() & VQ_KIND_MASK;
        int32_t highest = 0, lengths[16] = {}, kind = 0, p2 = 0, p3 = 0;
        CVQVar path = DataNode(ctx, ids[static_cast<size_t>(k)]);
        root->GetMatrixSize(&path, &highest, lengths, &kind, &p2, &p3);
        if (highest != 2) return 0;
        // Another pixel type gives 0; no block is then requested and the image fails as one
        // without pixels.
        const int32_t bpp = type == VQ_GRAY ? 1 : type == VQ_RGB ? 3 : type == VQ_PIXEL ? 4 : 0;
        void* block = nullptr;
        const int32_t count = bpp == 0 ? 0 : values.Call(type, &block, 0, VQT_GET_BLOCK);
        // Counted in 64 bits: axes from a file may multiply past any block.
        const int64_t points = int64_t{lengths[0]} * lengths[1];
        const size_t bytes = static_cast<size_t>(points) * static_cast<size_t>(bpp);
        const bool whole = block && points >= 0 && count >= points;
        // A private copy, because ScanFrame writes the preview or the texture into the buffer it
        // gets. bytes is used after the whole test, which bounds points by the block's 32-bit
        // count.
        if (whole) pixels.assign(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + bytes);
        if (block) values.Release(block, VQT_GET_BLOCK);
        if (!whole) {
            // An image without its pixels fails the build, whatever was taken before it.
            if (result == -1) StopScan(ctx);
            return E_FAIL;
        }
        result = ScanFrame(pixels.data(), lengths[0], lengths[1], bpp, target, ctx);
        // The scan document shows the frame as the scan left it (the preview, at the end the texture).
        root->RootCall(VQR_AREA_LOCK, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr);
        const CVQVar own = scan["Matrix"]["Axis"][0]["Values"];
        own.Remove(1);
        void* copy = nullptr;
        const auto elements = static_cast<int32_t>(points);  // at most the block's count
        const bool room = own.Call(type, &copy, elements, VQT_NEW_BLOCK) == elements && copy;
        if (room) std::memcpy(copy, pixels.data(), bytes);
        if (copy) own.Release(copy, VQT_NEW_BLOCK);
        root->RootCall(VQR_AREA_LOCK, ctx, 1, 0, nullptr, nullptr, nullptr, nullptr);
        if (!room) {
            // Without room for the frame the scan document has no image left: the build fails.
            if (result == -1) StopScan(ctx);
            return E_FAIL;
        }
        root->DataOperation(VQD_REDRAW, target, ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
        // Tested after the pixels were handed over, so the document also receives the final
        // texture. An early end of the scan leaves the remaining images unread.
        if (result != 1) break;
    }
    if (result == -1) {
        StopScan(ctx);
        return E_FAIL;
    }
    return result;
}

bool video_treatment::MotorsMoving(IVQRoot* root, CVQStatus* ctx) {
    // Bit 0 is read as movement. A call that leaves state untouched therefore counts as standing
    // still.
    int32_t state = 0;
    root->MoveMotor(nullptr, ctx, 0, &state, nullptr);
    return (state & 1) != 0;
}
