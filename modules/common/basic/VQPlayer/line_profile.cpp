// The line intensity profile along the length cursor of an image area: a
// curve lifted off the line, averaged over a band of parallel lines, one
// curve per colour channel, and on request written to "Profile" data.
//
// The painting thread only draws and computes. Making, filling, showing and
// closing the "Profile" documents is posted to the module's own call thread,
// so no document appears or goes while an area is being painted.

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "declare.h"
#include "platform/os/wide_format.h"
#include "sdk/module_utils.h"
#include "sdk/vq_block.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_drawer.h"
#include "sdk/vq_matrix_access.h"
#include "sdk/vq_max_row.h"

namespace {

// Reads the values under a line across an image, draws them as a curve beside that line and passes
// copies to a worker thread that stores them. PaintAfter leads to PaintProfile, which makes one
// CVQProfilePaint per painting; its Run settles ends, tab, band and limits, then takes the band
// line by line through PaintLine and SampleRows. A single line is drawn while it is sampled,
// whereas a band is summed first and drawn by DrawBandMeans. PostProfile comes last, when the
// curves are complete. The menu of AddProfileOptions sets the cursor values that a painting reads.
constexpr int32_t kTrialPositions = 1024;
constexpr int32_t kMaxBand = 15;
constexpr int32_t kTabKey = static_cast<int32_t>(0xd8e54756);  // the area a profile tab follows
constexpr uint32_t kChannelColours[3] = {0xff0000, 0x00ff00, 0x0000ff};

// What the call thread makes of one painted profile.
struct ProfileJob {
    CVQVar tab;                              // the profile tab's area
    CVQVar source;                           // the painted data
    std::vector<std::vector<float>> curves;  // one per channel
    double length = 0;                       // between the output ends
    CVQStatus* ctx = nullptr;
};

// One queue and one thread, which starts with the first job. m_Lock guards the queue, both flags
// and the start of the thread; Write runs without it, so that Post need not wait for a document to
// be filled.
class CVQProfileWriter {
public:
    // The flag is set under the lock so that the worker cannot miss it between its test and its
    // sleep. A job being written is finished before join returns; jobs still queued are dropped,
    // as Loop looks at the flag first.
    ~CVQProfileWriter() {
        {
            std::lock_guard guard(m_Lock);
            m_bQuit = true;
        }
        m_Wake.notify_all();
        if (m_Thread.joinable()) m_Thread.join();
    }
    void Post(ProfileJob job) {
        {
            std::lock_guard guard(m_Lock);
            // Only the latest profile of a tab matters: it replaces a waiting one.
            std::erase_if(m_Jobs,
                          [&](const ProfileJob& j) { return j.tab.GetID() == job.tab.GetID(); });
            m_Jobs.push_back(std::move(job));
            // Started under the lock, so that two posting threads cannot both find it missing. The
            // new thread waits in Loop until the lock is free.
            if (!m_Thread.joinable()) m_Thread = std::thread([this] { Loop(); });
        }
        m_Wake.notify_all();
    }
    // Returns once no profile waits and none is being written.
    void WaitUntilWritten() {
        std::unique_lock guard(m_Lock);
        // Both tests are needed: Loop takes a job out of the queue before writing it, so an empty
        // queue may still have a document in the making.
        m_Idle.wait(guard, [this] { return m_Jobs.empty() && !m_bWriting; });
    }

private:
    void Loop() {
        std::unique_lock guard(m_Lock);
        for (;;) {
            m_Wake.wait(guard, [this] { return m_bQuit || !m_Jobs.empty(); });
            if (m_bQuit) return;
            ProfileJob job = std::move(m_Jobs.front());
            m_Jobs.pop_front();
            m_bWriting = true;
            guard.unlock();
            Write(job);
            guard.lock();
            m_bWriting = false;
            if (m_Jobs.empty()) m_Idle.notify_all();
        }
    }
    static void Write(const ProfileJob& job);

    std::mutex m_Lock;
    std::condition_variable m_Wake, m_Idle;
    std::deque<ProfileJob> m_Jobs;
    bool m_bQuit = false;
    bool m_bWriting = false;
    std::thread m_Thread;
};

CVQProfileWriter& Writer() {
    static CVQProfileWriter writer;
    return writer;
}

// Curve p goes into the tab's data at position p, which is made if missing. A failure ends the job
// at once, before surplus data are closed and colours set.
void CVQProfileWriter::Write(const ProfileJob& job) {
    IVQRoot* root = PlayerRoot();
    if (!root) return;
    const CVQVar datas = job.tab["Datas"];
    const int32_t channels = static_cast<int32_t>(job.curves.size());
    for (int32_t p = 0; p < channels && p < 3; ++p) {
        const std::vector<float>& curve = job.curves[static_cast<size_t>(p)];
        const int32_t n = static_cast<int32_t>(curve.size());
        int32_t id = datas[p]["ID"].Get(-1);
        CVQVar P;
        if (FAILED(root->DataOperation(VQD_NEW_ID_IF_MISSING, id, job.ctx, &P, &id, 0, nullptr,
                                       nullptr, nullptr)))
            return;
        P = Cur(job.ctx)["Datas"][id];
        const CVQVar axis = P["Matrix"]["Axis"];
        float* block = nullptr;
        // Asks for a new block of n floats; another count or no block ends the job. Once filled,
        // the block is handed back with Release under the same flag.
        if (axis[0]["Values"].Call(VQ_FLOAT, &block, n, VQT_NEW_BLOCK) != n || !block) return;
        std::copy(curve.begin(), curve.end(), block);
        axis[0]["Values"].Release(block, VQT_NEW_BLOCK);
        axis[1]["Type"] = "Distance";
        if (job.source["Matrix"]["Axis"][1]["Unit"].Exists())
            axis[1]["Unit"].CopyFrom(job.source["Matrix"]["Axis"][1]["Unit"]);
        else
            axis[1]["Unit"] = "\xB5m";
        block = nullptr;
        if (axis[1]["Values"].Call(VQ_FLOAT, &block, n, VQT_NEW_BLOCK) != n || !block) return;
        // Spaces the positions evenly from 0 to the full length: length 10 and 5 samples give 0,
        // 2.5, 5, 7.5 and 10. The divisor stays at least 1 for a curve of one sample.
        for (int32_t k = 0; k < n; ++k)
            block[k] = static_cast<float>(job.length * k / std::max(n - 1, 1));
        axis[1]["Values"].Release(block, VQT_NEW_BLOCK);
        P["Type"] = "Profile";
        P["Title"] = u"Profile";
        root->DataOperation(VQD_SHOW, id, job.ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
        // The tab holds this data at position p from now on.
        if (!datas[id].Exists()) datas[id]["ID"] = id;
    }
    // Surplus profiles of an earlier colour image go.
    for (int32_t i = datas.GetSize() - 1; i >= channels; --i) {
        const int32_t id = datas[i]["ID"];
        root->DataOperation(VQD_CLOSE, id, job.ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    }
    // The channel colours come last: a profile with its colour is complete.
    for (int32_t p = 0; p < channels && p < 3; ++p)
        Cur(job.ctx)["Datas"][static_cast<int32_t>(datas[p]["ID"])]["Color"] =
            static_cast<int32_t>(kChannelColours[p]);
}

struct Line {
    double xs, ys, xe, ye;
};

// The borders count as inside. lo must not exceed hi, or no point would pass; Run swaps the limits
// for this.
bool Inside(double x, double y, const double* lo, const double* hi) {
    return x >= lo[0] && x <= hi[0] && y >= lo[1] && y <= hi[1];
}

}  // namespace

int32_t CVQManager::PaintAfter(CVQVar* dataPath, IVQDrawer* drawer, CVQStatus* ctx) {
    return m_Beter.PaintProfile(dataPath, drawer, ctx);
}

int32_t CVQBeter::AddProfileOptions(IVQWidger* widger, CVQStatus* ctx) {
    if (RootCall(VQR_VERSION, ctx) < 1) return 0;
    CVQDecl d(widger, ctx);
    const CVQVar C = Cur(ctx)["Cursors"]["Length"];
    const uint32_t g = (C["Prof"].Get(0) & 1) ? 0 : 0x100;
    d.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0, 0, 0, "Option", "Profile");
    d.NoCommand();
    // Each Open needs its Close: eight pairs nest here, and a lost one would put the later entries
    // under another parent.
    d.Open();
    d.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 0x101000, 1);
    d.Open();
    d.NextFlags(4194304);
    d.NextFlags(0x800000);
    const CVQVar prof = C["Prof"];
    d.WholeEntry(VQW_KIND_CHECK_ENTRY, "Show profile", &prof, 0, 1, 0, 604, [&] { d.NoCommand(); });

    const CVQVar width = C["ProfW"];
    d.Add(VQW_KIND_MENU_ENTRY, "Width", nullptr, g);
    d.NoCommand();
    d.Open();
    d.Identity(605);
    d.Add(VQW_KIND_GRID, nullptr, nullptr, g | 2 | 1073741824, 100);
    d.Open();
    d.Add(VQW_KIND_LABEL, nullptr, nullptr, 0x200000);
    d.Add(VQW_KIND_SEPARATOR, nullptr, nullptr, 2);
    d.Close();
    d.Add(VQW_KIND_LABEL, "Width", nullptr, 0x10000);
    d.Identity(605);
    d.Add(VQW_KIND_GRID, nullptr, nullptr, 1073741825, 100);
    d.Open();
    d.NextFlags(1024);
    d.Identity(605);
    d.Add(VQW_KIND_GRID, nullptr, nullptr, 1 | 1073741824, 100);
    d.Open();
    d.Add(VQW_KIND_EDIT, nullptr, &width, 0x8100001, 4);
    d.NoCommand();
    d.Size(3.5, 0);
    d.Add(VQW_KIND_SPINNER, nullptr, &width, 0x100000);
    d.NoCommand();
    d.Close();
    d.Close();
    d.Close();

    d.Add(VQW_KIND_MENU_ENTRY, nullptr, nullptr, g);
    d.NoCommand();
    d.Open();
    d.Identity(606);
    d.Add(VQW_KIND_GRID, nullptr, nullptr, g | 1073741824, 100);
    d.Open();
    d.Add(VQW_KIND_LABEL, nullptr, nullptr, 0x200000);
    d.Add(VQW_KIND_SEPARATOR, nullptr, nullptr, 2);
    d.Add(VQW_KIND_LABEL, "Height");
    const CVQVar height = C["ProfH"];
    // Run falls back on the same 30 for a painting that comes before this default is stored; the
    // two should change together.
    height.SetDefault(30.0);
    d.Add(VQW_KIND_SLIDER, nullptr, &height, 0x8000001, ToSliderUnits(0), ToSliderUnits(100));
    d.NoCommand();
    d.Close();
    d.Close();

    d.WholeEntry(VQW_KIND_MENU_ENTRY, "Open profile in Tab", nullptr, g, 0, 0, 607, [&] {
        d.Beter("&CVQBeter::Oper,GetParam_(VQI_PL_PROFILE),GetParam_()", VQI_PL_PROFILE, 0);
    });
    d.Close();
    d.Close();
    const int32_t w = width;
    // Brings the stored width into 1 to 15: 40 becomes 15 and 0 becomes 1. Run does the same, as a
    // painting may come first.
    if (w < 1 || w > kMaxBand) width = std::clamp(w, 1, kMaxBand);
    return 0;
}

namespace {

// One painting of the profile: the steps share the line, the band and the
// curves made so far.
class CVQProfilePaint {
public:
    CVQProfilePaint(const CVQVar& data, IVQDrawer* drawer, CVQStatus* ctx)
        : drawer(drawer), ctx(ctx), data(data) {}
    int32_t Run();

private:
    void FindTab();
    // One line of the band (pass h); a result when painting ends there.
    std::optional<int32_t> PaintLine(int32_t h, const float* xData, const float* yData);
    // The data line by line along one line of the band.
    std::optional<int32_t> SampleRows(int32_t h, const Line& line, double F, double G, int32_t ix0,
                                      int32_t ix1, int32_t iy0, int32_t iy1);
    void DrawBandMeans();
    void PostProfile();
    // Moves a point off the line by o pixels at right angles; F and G are the line's unit
    // direction in pixels. For a line running right, F = 1 and G = 0, the point goes up by o,
    // since pixel rows count downwards. The first point only places the pen.
    void PixelPoint(double x, double y, double o, double F, double G, bool first) const {
        const double px = drawer->ValueToPixel(x, VQ_AXIS_X) + o * G;
        const double py = drawer->ValueToPixel(y, VQ_AXIS_Y) - o * F;
        drawer->DrawBox(px, py, 0, 0, VQDB_PIXELS | (first ? VQDB_MOVE : VQDB_LINE_TO));
    }
    // Turns a value into a height through its colour index, so the curve is cut off at the ends of
    // the colour scale. With a longest plot side of 1000 and a height setting of 30, scale is
    // about 0.588: index 0 lies 10 pixels from the line and index 255 lies 160.
    double Offset(double v) const {
        const int32_t index = std::clamp(drawer->ValueToPixel(v, VQ_AXIS_COLOUR), 0, 255);
        return index * scale + 10;
    }

    IVQDrawer* drawer;
    CVQStatus* ctx;
    CVQVar data;
    IVQRoot* root = PlayerRoot();
    CVQVar cur, C, area, axes, ends, valuesNode;
    double xA = 0, xB = 0, yA = 0, yB = 0;
    double outA[2] = {}, outB[2] = {};
    // Nonzero when the curves are to be stored as well as drawn; T is filled only then.
    int32_t want = 0;
    CVQVar tab;
    bool haveTab = false;
    int32_t W = 1;
    double scale = 0;
    int32_t nx = 0, ny = 0, kind = 0, channels = 1, firstLine = 0;
    bool colour = false;
    double lo[2] = {}, hi[2] = {};
    double ux = 0, uy = 0, step = 0;
    const uint32_t defaultColour = 0xfa6e;
    // T, U and N hold the channels one after the other: sample k of channel c lies at c * n + k
    // for a single line and at c * m + k for a band. X and Y have one place per slot, shared by
    // the channels.
    std::vector<float> T, U, X, Y;
    std::vector<int32_t> N;
    // n is the sample count of the line taken last and may change with each pass; m is fixed by
    // the middle line and sizes the band's arrays; bandLength counts the slots that line really
    // reached.
    int32_t n = 0, m = 0, bandLength = 0, lastChannel = 0;
    double keptF = 0, keptG = 0, d0 = 0, dl = 1;
    bool bandReversed = false;  // the middle line read from its end
    Line second{};
};

int32_t CVQProfilePaint::Run() {
    cur = Cur(ctx);
    C = cur["Cursors"]["Length"];
    area = drawer->m_Area;
    const uint32_t style = drawer->m_nStyle;
    if (!(C["Prof"].Get(0) & 1) || static_cast<int32_t>(area["ActTool"]) != NameKey("Length") ||
        !(style & 1) || (style & 0x200000))
        return 0;
    axes = data["Matrix"]["Axis"];

    // 2. The line's ends in data values, kept as the output ends.
    ends = C["Values"][13];
    // The ends are kept by axis type, so each axis of the data looks up its own pair, start in [0]
    // and end in [1].
    const CVQVar t1 = ends[static_cast<int32_t>(axes[1]["Type"])];
    const CVQVar t2 = ends[static_cast<int32_t>(axes[2]["Type"])];
    xA = t1[0], xB = t1[1], yA = t2[0], yB = t2[1];
    outA[0] = xA, outA[1] = yA;
    outB[0] = xB, outB[1] = yB;

    FindTab();

    // 4. Band width and height.
    W = C["ProfW"];
    if (W < 1 || W > kMaxBand) {
        W = std::clamp(W, 1, kMaxBand);
        C["ProfW"].Exchange(W, VQT_OPT_QUIET);
    }
    const RECT& plot = drawer->m_rcPlot;
    scale =
        std::max(plot.right - plot.left, plot.bottom - plot.top) * C["ProfH"].Get(30.0) / 51000.0;

    // 5. Sizes.
    int32_t highest = 0, lengths[16] = {}, product2 = 0, product3 = 0;
    root->GetMatrixSize(&data, &highest, lengths, &kind, &product2, &product3);
    nx = lengths[0], ny = lengths[1];
    const int32_t planes = product3 > 0 ? product3 : 1;
    kind &= VQ_KIND_MASK;
    colour = kind == VQ_RGB || kind == VQ_PIXEL;
    channels = colour ? 3 : 1;
    if (planes > 1 && highest >= 3)
        firstLine = std::clamp(static_cast<int32_t>(area["Depth"]), 0, planes - 1) * ny;
    if (nx <= 0 || ny <= 0) return 0;

    // 6. Limits, each ordered.
    double span = 0;
    for (int32_t a = 0; a < 2; ++a) {
        root->GetLimits(&data, a + 1, &lo[a], &hi[a], &span, 0);
        if (lo[a] > hi[a]) std::swap(lo[a], hi[a]);
    }

    // The coordinates as the numbers they are stored as (floats, doubles,
    // integers or bytes).
    const std::vector<float> xValues = NumbersOf(axes[1]["Values"]);
    const std::vector<float> yValues = NumbersOf(axes[2]["Values"]);
    // FindNearest is given nx and ny as lengths later on, so shorter coordinate lists must not get
    // that far.
    if (xValues.size() < static_cast<size_t>(nx) || yValues.size() < static_cast<size_t>(ny))
        return E_FAIL;

    // 7. Direction and step.
    double length = std::hypot(xB - xA, yB - yA);
    // Keeps the division below defined for a line of no length; its direction is then 0, 0.
    if (length == 0) length = 1;
    ux = (xB - xA) / length, uy = (yB - yA) / length;
    // The mean size of a data point in x and y sets the spacing of the band: 100 units over 200
    // columns and 50 over 100 rows give 0.5.
    step = ((hi[0] - lo[0]) / nx + (hi[1] - lo[1]) / ny) / 2;

    valuesNode = axes[0]["Values"];
    // A result from one line ends the whole painting: no means are drawn and nothing is posted.
    for (int32_t h = 0; h < W; ++h)
        if (const auto stop = PaintLine(h, xValues.data(), yValues.data())) return *stop;

    DrawBandMeans();
    PostProfile();
    return 0;
}

// 3. The profile tab that follows this area.
void CVQProfilePaint::FindTab() {
    want = area["Temp"]["Profile"];
    for (int32_t i = 0; i < 8 && !haveTab; ++i) {
        const std::string name = kestrola::os::formatA("CustAr%i", i);
        const CVQVar A = cur["Areas"][name.c_str()];
        if (static_cast<int32_t>(A["Type"]) != NameKey("Profile")) continue;
        // A tab tied to another area is passed over unless item bit 8 is set; the tab that is
        // taken is then tied to this area.
        if (static_cast<int32_t>(A[kTabKey]) != area.GetID() && !(drawer->m_nItem & 8)) continue;
        tab = A;
        haveTab = true;
        A[kTabKey].Exchange(area.GetID(), VQT_OPT_QUIET);
    }
    // Without an explicit request, a tab that already holds profiles is kept up to date, while an
    // empty one gets none.
    if (want == 0 && haveTab) want = tab["Datas"].GetSize();
    if (!haveTab) want = 0;  // nowhere to show it
}

std::optional<int32_t> CVQProfilePaint::PaintLine(int32_t h, const float* xData,
                                                  const float* yData) {
    // 8.1, 8.2: the shifted line of this pass; the middle line first.
    double dshift = 0;
    if (W > 1) {
        const int32_t mid = (W - 1) / 2;
        // For W = 5 the passes take k = 2, 0, 1, 3, 4, with shifts of 0, -2.5, -1.25, 1.25 and 2.5
        // steps. The middle has to come first because it lays out the slots to which the other
        // lines are matched.
        const int32_t k = h == 0 ? mid : (h <= mid ? h - 1 : h);
        dshift = (-W / 2.0 + static_cast<double>(k) * W / std::max(W - 1, 1)) * step;
    }
    Line line{xA + uy * dshift, yA - ux * dshift, xB + uy * dshift, yB - ux * dshift};
    // 8.3: the band's outline between the second and the last line.
    if (W > 1) {
        // Keeps the line at one edge of the band, k = 0, which is pass 1, or pass 0 if W is 2. The
        // last pass is the other edge. Neither is clipped yet, so the outline has the cursor's
        // full length.
        if (W == 2 ? h == 0 : h == 1) second = line;
        if (h == W - 1) {
            CVQDrawScope pen(*drawer, VQST_DOTTED, ends["Color"], ends["Pen"], defaultColour, 1);
            drawer->DrawBox(line.xs, line.ys, line.xe, line.ye, VQDB_LINE);
            drawer->DrawBox(second.xe, second.ye, 0, 0, VQDB_LINE_TO);
            drawer->DrawBox(second.xs, second.ys, 0, 0, VQDB_LINE_TO);
            drawer->DrawBox(line.xs, line.ys, 0, 0, VQDB_LINE_TO);
        }
    }
    // 8.4: clipped to the data.
    const int32_t P = h == 0 ? kTrialPositions : std::max(n, 2);
    // A copy, because the new end is still computed from the unclipped line after the start may
    // have moved.
    const Line whole = line;
    auto at = [&whole, P](int32_t p, double* x, double* y) {
        const double f = static_cast<double>(p) / (P - 1);
        *x = whole.xs + (whole.xe - whole.xs) * f;
        *y = whole.ys + (whole.ye - whole.ys) * f;
    };
    int32_t first = -1, last = -1;
    double x = 0, y = 0;
    for (int32_t p = 0; p < P && first < 0; ++p) {
        at(p, &x, &y);
        if (Inside(x, y, lo, hi)) first = p;
    }
    for (int32_t p = P - 1; p >= 0 && last < 0; --p) {
        at(p, &x, &y);
        if (Inside(x, y, lo, hi)) last = p;
    }
    if (first < 0 || last < 0) return 0;
    if (first != 0) at(first, &line.xs, &line.ys);
    if (last != P - 1) at(last, &line.xe, &line.ye);
    // 8.5: indexes, pixel direction and samples.
    const int32_t ix0 = root->FindNearest(xData, nx, line.xs);
    const int32_t ix1 = root->FindNearest(xData, nx, line.xe);
    const int32_t iy0 = root->FindNearest(yData, ny, line.ys);
    const int32_t iy1 = root->FindNearest(yData, ny, line.ye);
    double F = drawer->ValueToPixel(line.xe, VQ_AXIS_X) - drawer->ValueToPixel(line.xs, VQ_AXIS_X);
    double G = drawer->ValueToPixel(line.ye, VQ_AXIS_Y) - drawer->ValueToPixel(line.ys, VQ_AXIS_Y);
    const double norm = std::hypot(F, G);
    if (norm == 0) return 0;
    F /= norm;
    G /= norm;
    // One sample per column or per row, whichever the line crosses more of: columns 10 to 30 and
    // rows 5 to 12 give 21.
    n = std::max(std::abs(ix1 - ix0), std::abs(iy1 - iy0)) + 1;
    // 8.6
    if (drawer->m_nItem & 4) area["Temp"]["Profile"].Exchange(0, VQT_OPT_QUIET);
    if (want && W == 1) T.assign(static_cast<size_t>(channels * n), 0.0f);

    if (const auto stop = SampleRows(h, line, F, G, ix0, ix1, iy0, iy1)) return stop;
    // 8.8: the middle line's reach, for the other passes.
    if (W > 1 && h == 0 && bandLength > 0) {
        // Distances of the first and last filled slot from the line's start. If the rows were read
        // from the line's end, d0 is the far distance and dl is negative, which turns the slot
        // order round in SampleRows.
        d0 = std::hypot(X[0] - line.xs, Y[0] - line.ys);
        dl = std::hypot(X[static_cast<size_t>(bandLength - 1)] - line.xs,
                        Y[static_cast<size_t>(bandLength - 1)] - line.ys) -
             d0;
        if (dl == 0) dl = 1;
    }
    return std::nullopt;
}

// 8.7: the data line by line.
std::optional<int32_t> CVQProfilePaint::SampleRows(int32_t h, const Line& line, double F, double G,
                                                   int32_t ix0, int32_t ix1, int32_t iy0,
                                                   int32_t iy1) {
    const int32_t rows = iy1 - iy0 != 0 ? iy1 - iy0 : 1;
    int32_t points = nx;
    void* block = nullptr;
    const int32_t count = valuesNode.Call(VQ_FLOAT, &block, 0, VQT_GET_BLOCK);
    if (!block || count <= 0) {
        if (block) valuesNode.Release(block, VQT_GET_BLOCK);
        return E_FAIL;
    }
    const CVQVar mask = axes[0]["Mask"], real = axes[0]["Real"], lookUp = axes[0]["LookUp"];
    CVQMatrixAccess access(&valuesNode, static_cast<float*>(block), VQT_GET_BLOCK,
                           kind ? kind : VQ_FLOAT, &points, &mask, &real, &lookUp);
    // Colour channels follow each other as full sets of rows: 100 rows give 300 lines, with 0 to
    // 99 for the first channel and 100 to 199 for the second.
    int32_t lines = (colour ? count * 3 : count) / nx;
    const int32_t maxRow = data["Temp"]["MaxRow"];
    lines = VQLinesUpToMaxRow(lines, maxRow);
    int32_t K = 0, c = -1;
    std::unique_ptr<CVQDrawScope> channelPen;
    for (int32_t a = firstLine; a < lines; ++a) {
        const int32_t yRow = a % ny;
        if (!colour && a - firstLine >= ny) break;
        if (yRow == 0 || a == firstLine) {
            K = 0;
            if (++c > 2) break;
            if (colour && W == 1) {
                // The old pen goes before the new one is made; assignment alone would build the
                // new scope first and end the old one inside it.
                channelPen.reset();
                const CVQVar params = Par(ctx);
                channelPen = std::make_unique<CVQDrawScope>(
                    *drawer, VQST_PEN, params["ProfileColor"], params["ProfilePen"],
                    static_cast<int32_t>(kChannelColours[c]), 1);
            }
        }
        if (yRow < std::min(iy0, iy1) || yRow > std::max(iy0, iy1)) continue;
        int32_t total = lines;
        const float* values = access.GetLine(a, nullptr, nullptr, nx, &total, nullptr, nullptr);
        if (!values || !data.Exists()) break;
        // The columns the line crosses in this row. For columns 10 to 20 and rows 0 to 5, row 2
        // gives b = 14 and e = 16, so columns 14 and 15.
        int32_t b = (yRow - iy0) * (ix1 - ix0) / rows + ix0;
        int32_t e = (yRow - iy0 + 1) * (ix1 - ix0) / rows + ix0;
        // A line along one row takes its last column too: n samples.
        if (iy1 == iy0) e = ix1 + (ix1 < ix0 ? -1 : 1);
        // A steep line may advance less than one column per row; the row still gives a sample.
        if (e == b) e = b + 1;
        const int32_t dir = e > b ? 1 : -1;
        for (int32_t col = b; col != e && K < n; col += dir) {
            if (col < 0 || col >= nx) continue;
            // Rows are read in rising order, so a line that runs to a lower row is met from its
            // end: with n = 21, K = 0 is sample 20.
            const int32_t Kp = iy1 < iy0 ? n - 1 - K : K;
            const double f = static_cast<double>(Kp) / std::max(n - 1, 1);
            const double sx = line.xs + (line.xe - line.xs) * f;
            const double sy = line.ys + (line.ye - line.ys) * f;
            const double v = values[col];
            if (W == 1) {
                // The profile runs from the line's start, as the curve does.
                if (want) T[static_cast<size_t>(c * n + Kp)] = static_cast<float>(v);
                PixelPoint(sx, sy, Offset(v), F, G, K == 0);
            } else {
                int32_t M = -1;
                if (h == 0) {
                    // Once for the band: every channel of the middle line adds to it.
                    if (m == 0) {
                        m = n;
                        U.assign(static_cast<size_t>(channels * m), 0.0f);
                        N.assign(static_cast<size_t>(channels * m), 0);
                        X.assign(static_cast<size_t>(m), 0.0f);
                        Y.assign(static_cast<size_t>(m), 0.0f);
                        keptF = F;
                        keptG = G;
                        bandReversed = iy1 < iy0;
                        outA[0] = line.xs, outA[1] = line.ys;
                        outB[0] = line.xe, outB[1] = line.ye;
                    }
                    M = K;
                    bandLength = std::max(bandLength, K + 1);
                } else {
                    const double dist = std::hypot(sx - line.xs, sy - line.ys);
                    // Matches by distance from the line's start, as the lines may differ in sample
                    // count. With 11 slots, d0 = 0 and dl = 10, distance 4 goes to slot 4; read
                    // from the end, d0 = 10 and dl = -10 give slot 6.
                    M = Round((dist - d0) * (bandLength - 1) / dl);
                }
                if (M >= 0 && M < m) {
                    U[static_cast<size_t>(c * m + M)] += static_cast<float>(v);
                    N[static_cast<size_t>(c * m + M)] += 1;
                    X[static_cast<size_t>(M)] = static_cast<float>(sx);
                    Y[static_cast<size_t>(M)] = static_cast<float>(sy);
                }
            }
            ++K;
        }
    }
    lastChannel = std::max(lastChannel, c);
    return std::nullopt;
}

// 9. The band's mean curves.
void CVQProfilePaint::DrawBandMeans() {
    // A band that found no samples (its rows not read yet) has a profile of
    // zeros, as a single line has.
    if (W > 1 && m == 0 && want) T.assign(static_cast<size_t>(channels * n), 0.0f);
    if (W > 1 && m > 0) {
        if (want) T.assign(static_cast<size_t>(channels * m), 0.0f);
        for (int32_t c = 0; c < channels; ++c) {
            std::unique_ptr<CVQDrawScope> channelPen;
            if (colour) {
                const CVQVar params = Par(ctx);
                channelPen = std::make_unique<CVQDrawScope>(
                    *drawer, VQST_PEN, params["ProfileColor"], params["ProfilePen"],
                    static_cast<int32_t>(kChannelColours[c]), 1);
            }
            bool first = true;
            for (int32_t M = 0; M < bandLength; ++M) {
                const int32_t hits = N[static_cast<size_t>(c * m + M)];
                // A slot that no sample fell into is bridged by the drawing and stays 0 in the
                // stored curve.
                if (hits == 0) continue;
                const double mean = U[static_cast<size_t>(c * m + M)] / hits;
                // Slot M holds sample K of the middle line: in the profile, from
                // the line's start.
                const int32_t at = bandReversed ? m - 1 - M : M;
                if (want) T[static_cast<size_t>(c * m + at)] = static_cast<float>(mean);
                PixelPoint(X[static_cast<size_t>(M)], Y[static_cast<size_t>(M)], Offset(mean),
                           keptF, keptG, first);
                first = false;
            }
        }
        // n still has the last pass's count, but PostProfile cuts T by n and needs the band's.
        n = m;
    }
}

// 10. The profile's data, made on the call thread.
void CVQProfilePaint::PostProfile() {
    if (want && haveTab && n > 0) {
        ProfileJob job;
        job.tab = tab;
        job.source = data;
        job.length = std::hypot(outB[0] - outA[0], outB[1] - outA[1]);
        job.ctx = ctx;
        // SampleRows raises its channel counter before it tests the limit, so lastChannel can
        // reach 3; the minimum brings that back to three curves.
        const int32_t made = std::min(lastChannel, 2) + 1;
        // Cutting curves from a shorter T would read past its end; in that case nothing is posted
        // and the tab keeps what it has.
        if (T.size() < static_cast<size_t>(std::min(made, channels)) * static_cast<size_t>(n)) return;
        for (int32_t p = 0; p < made && p < channels; ++p)
            job.curves.emplace_back(T.begin() + p * n, T.begin() + (p + 1) * n);
        Writer().Post(std::move(job));
    }
}

}  // namespace

// All working state lives in a local object for this one painting. The posted job holds its own
// copies of the curves, so it does not depend on that object.
int32_t CVQBeter::PaintProfile(CVQVar* dataPath, IVQDrawer* drawer, CVQStatus* ctx) {
    if (!dataPath || !drawer || RootCall(VQR_VERSION, ctx) < 1) return 0;
    CVQProfilePaint paint(*dataPath, drawer, ctx);
    return paint.Run();
}

// Returns once the "Profile" data posted by the paintings so far are written
// (they are made on the module's call thread): tests wait here.
VQ_MODULE_EXPORT void VQPlayerWaitForProfileDataForTests() {
    Writer().WaitUntilWritten();
}
