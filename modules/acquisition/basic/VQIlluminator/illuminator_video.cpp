// The multi-channel colour video: the channel table's commands and the
// acquisition. The live video runs as a "Video" request of the acquisition
// sequencer on the module's "RunVideo" worker; the acquisition waits for its
// data ID (bounded), then takes one channel image per channel at the
// channel's illuminator position and stops the video on every path.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "channel_image.h"
#include "illuminator.h"
#include "platform/os/text.h"
#include "sdk/module_request.h"
#include "sdk/module_worker.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"

namespace {

constexpr int32_t kPalette[] = {0x0000FF, 0x00FF00, 0xFF0000, 0xFFFF00, 0xFF00FF, 0xFFFFFF};
constexpr auto kVideoPoll = std::chrono::milliseconds(100);
// How long the live video may take to report its data.
constexpr auto kVideoDeadline = std::chrono::seconds(30);
constexpr auto kStopLimit = std::chrono::seconds(10);

// The sequencer writes the ID through the address it is handed.
static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t) &&
              std::atomic<int32_t>::is_always_lock_free);

CVQModuleWorker& Worker() {
    static CVQModuleWorker worker;
    return worker;
}

// The settling wait of a time in seconds: taken as a float, the product cut
// to whole milliseconds; none for a negative time or one that is no number,
// at most 2^31 - 1 ms.
int64_t SettleMs(double seconds) {
    if (!(seconds > 0)) return 0;
    if (seconds >= 2147483.647) return INT32_MAX;
    return static_cast<int64_t>(static_cast<float>(seconds) * 1000.0f);
}

int32_t CallMode(IVQRoot* root, const char* module, const char* command, int32_t mode, CVQStatus* ctx) {
    CVQParList list("Mode", CVQPar(mode));
    return root->CallModule(module, command, &list, ctx, 0);
}

void WriteWide(const CVQVar& node, const char* narrow) {
    const std::u16string wide = kestrola::os::cp1252ToUtf16(narrow);
    node = wide.c_str();
}

}  // namespace

int32_t RunVideoJob(CVQInstrument& object, int32_t mode, CVQStatus* ctx) {
    struct Running {
        std::atomic<bool>& flag;
        ~Running() { flag = false; }
    } running{object.m_bVideoJob};
    CVQParList list("Mode", CVQPar(mode), "DataID",
                    CVQPar::ByPointer(VQ_INT, reinterpret_cast<int32_t*>(&object.m_nVideoID)));
    object.m_pRoot->CallModule("VQAcquisition", "Video", &list, ctx, 0);
    return 0;
}

int32_t CVQInstrument::PickChannelColor(const CVQStatus* ctx) const {
    const CVQVar colours = Imaging(ctx)["Color"];
    const int32_t n = colours.GetSize();
    for (const int32_t colour : kPalette) {
        bool used = false;
        for (int32_t i = 0; i < n && !used; ++i) used = static_cast<int32_t>(colours[i]) == colour;
        if (!used) return colour;
    }
    return kPalette[0];
}

int32_t CVQInstrument::PositionOfItem(const CVQStatus* ctx, int32_t item) const {
    const CVQVar record = Motor(ctx, "VideoIlluminator");
    const auto skip = static_cast<uint32_t>(static_cast<int32_t>(record["Skip"]));
    const int32_t count = record["Names"].GetSize();
    for (int32_t j = 0, seen = 0; j < count; ++j) {
        if (j < 32 && (skip & (1u << j))) continue;
        if (seen++ == item) return j;
    }
    return -1;
}

int32_t CVQInstrument::Oper(void* object, int32_t p1, int32_t p2, CVQStatus* ctx) {
    auto& self = *static_cast<CVQInstrument*>(object);
    const CVQVar imaging = self.Imaging(ctx);
    if (p1 == DEF_OP_CHANNEL_DEL) {
        if (p2 >= 0 && p2 < imaging["IlluminatorIDs"].GetSize()) {
            imaging["IlluminatorIDs"][p2].Remove(1);
            imaging["Color"][p2].Remove(1);
        }
    } else if (p1 == DEF_OP_CHANNEL_ADD) {
        const int32_t n = imaging["IlluminatorIDs"].GetSize();
        const int32_t colour = self.PickChannelColor(ctx);
        imaging["IlluminatorIDs"][n] = n;
        imaging["Color"][n] = colour;
    } else if (p1 == START_COLORED_VIDEO_ACQ) {
        self.AcquireMultiChannelImage(ctx);
    }
    return 0;
}

void CVQInstrument::QueueVideoJob(CVQStatus* ctx) {
    CVQModuleWorker& w = Worker();
    if (w.OnWorkerThread()) return;
    w.queue.m_pOwner = this;
    m_bVideoJob = true;
    CVQPar job(0);
    if (!w.queue.Push(&job, 1)) {
        m_bVideoJob = false;
        return;
    }
    w.StartOnce(m_pRoot, "RunVideo", ctx, [this](const CVQPar* record, int32_t n) {
        const int32_t mode = n > 0 ? record[0].GetInt() : 0;
        RunVideoJob(*this, mode, &m_SavedCtx);
    });
}

void CVQInstrument::StopLiveVideo(CVQStatus* ctx) {
    // A stop that comes before the live request began would be lost: it is
    // sent again until the request has ended, within a bound.
    const auto limit = std::chrono::steady_clock::now() + kStopLimit;
    do {
        CallMode(m_pRoot, "VQVideo", "Run", 2, ctx);
        if (!m_bVideoJob.load()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < limit);
}

void CVQInstrument::StopWorker() {
    Worker().End();
}

int32_t CVQInstrument::AcquireMultiChannelImage(CVQStatus* ctx) {
    if (CallMode(m_pRoot, "VQAcquisition", "Setup", 264, ctx) < 0) return E_FAIL;
    CVQOperationLog log("Acquisition", "RGB multi-channel image", nullptr, ctx);
    const CVQVar state = Locals(ctx)["Imaging"];
    state["started"] = 1;
    state["InitVideo"] = 1;
    m_nVideoID = -1;
    m_SavedCtx = *ctx;
    QueueVideoJob(ctx);

    const CVQVar datas = CurrentRoot(ctx)["Datas"];
    kestrola::os::Clock& clock = VQProcessClock(m_pRoot, ctx);
    const auto deadline = clock.now() + kVideoDeadline;
    bool ready = false;
    while (!(ready = m_nVideoID.load() > 0 && datas[m_nVideoID.load()].Exists())) {
        if (ctx->IsStopped() || clock.now() >= deadline) break;
        clock.sleepFor(kVideoPoll);
    }
    state["InitVideo"] = 0;
    if (!ready) {
        StopLiveVideo(ctx);
        state["started"] = 0;
        m_pRoot->ReportError("Illuminator", 0, "The live video did not start", 0, 0, ctx, 0);
        // The entry ends as not done, not with the scope's "OK".
        log.EndNotDone();
        return E_FAIL;
    }
    const int32_t video = m_nVideoID.load();

    const CVQVar imaging = Imaging(ctx);
    const CVQVar positions = Motor(ctx, "VideoIlluminator");
    std::vector<int32_t> images;
    for (int32_t i = 0; i < imaging["IlluminatorIDs"].GetSize(); ++i) {
        const int32_t p = PositionOfItem(ctx, imaging["IlluminatorIDs"][i]);
        const int32_t steps = positions["Steps"][p];
        m_pRoot->MoveStage("VideoIlluminator", steps, ctx, 0, nullptr, 0, 0, 0);
        VQPause(m_pRoot, SettleMs(imaging["StabilizationTime"].Get(0.0)), ctx);
        const int32_t id = BuildChannelImage(m_pRoot, video, imaging["Color"][i], ctx);
        images.push_back(id);
        if (id < 0) continue;  // no image: the channel is left out of both passes
        const CVQString name = positions["Names"][p].GetString();
        WriteWide(datas[id]["Title"], name.c_str());
        m_pRoot->DataOperation(VQD_SHOW, id, ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
        if (m_nMainTab.load() > -1) CurrentRoot(ctx)["Widgets"]["VQPlayer"]["MainTab"] = m_nMainTab.load();
        Locals(ctx)["VideoID"][i] = id;
    }
    StopLiveVideo(ctx);
    for (size_t i = 0; i < images.size(); ++i) {
        if (images[i] < 0) continue;
        const int32_t p = PositionOfItem(ctx, imaging["IlluminatorIDs"][static_cast<int32_t>(i)]);
        const CVQVar tables = datas[images[i]]["Tables"];
        tables.CopyFrom(datas[video]["Tables"]);
        const CVQString name = positions["Names"][p].GetString();
        WriteWide(tables["Acq"]["VideoIlluminator"]["Value"], name.c_str());
        tables["Acq"]["VideoIlluminator"]["Pos"] = p;
    }
    state["started"] = 0;
    return 0;
}
