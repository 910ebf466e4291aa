// The navigation map: taken from the video area, merged with live frames by
// stage position, laid out around the field cursor, and painted with the
// cursor's off-screen marks or the zoom zone.

#include <algorithm>
#include <cmath>
#include <vector>

#include "mover.h"
#include "sdk/vq_block.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_draw_codes.h"

namespace mover {

// Every zoom used for layout passes through here, so a stored FieldZoom of 0 counts as 1 and one
// of 50 counts as 20.
double ClampZoom(double zoom) { return std::clamp(zoom, 1.0, 20.0); }
// How many times larger than the map the zone is, growing with the square of the zoom above 1:
// zoom 1 gives 1, zoom 4 gives 1 + 9/12 = 1.75, zoom 20 about 31.1.
double ZoneFactor(double zoom) {
    // Clamped again so a raw zoom may be passed; without it the square would make values below 1
    // widen the zone too.
    const double z = ClampZoom(zoom);
    return 1 + (z - 1) * (z - 1) / 12;
}

}  // namespace mover

namespace {

CVQVar Field(const CVQStatus* ctx) { return CurrentRoot(ctx)["Areas"]["Field"]; }
// Entry 1 holds the field rectangle as two edges per axis, X[0], X[1], Y[0] and Y[1]. The edges
// may stand in either order, so users of low and high sort them first.
CVQVar Cursor(const CVQStatus* ctx) { return CurrentRoot(ctx)["Cursors"]["Field"]["Values"][1]; }

void Ordered(double& a, double& b) {
    if (a > b) std::swap(a, b);
}

// The limits of a data's axis, ordered.
void Limits(IVQRoot* root, const CVQVar& data, int32_t axis, double& lo, double& hi) {
    CVQVar path = data;
    double span = 0;
    // Cleared first, so the limits are 0 and 0 if GetLimits writes nothing. LayOutZone checks for
    // such an empty span before it divides by it.
    lo = hi = 0;
    root->GetLimits(&path, axis, &lo, &hi, &span, 8);
    Ordered(lo, hi);
}

// Rewrites a float axis as n even values from a to b (n from the axis itself).
void EvenAxis(const CVQVar& values, double a, double b, bool keepDirection) {
    // The block is written through a float pointer, so an axis of another kind is left as it is.
    if ((values.GetKind() & VQ_KIND_MASK) != VQ_FLOAT) return;
    float* v = nullptr;
    const int32_t n = values.Call(VQ_FLOAT, &v, 0, VQT_EDIT_BLOCK);
    if (!v) return;
    if (n >= 1) {
        // A negative product means the axis runs against a to b. An axis from 5 down to 1 given 0
        // and 10 yields (5 - 1) * (0 - 10) = -40, so the ends swap and it runs from 10 down to 0.
        if (keepDirection && (v[0] - v[n - 1]) * (a - b) < 0) std::swap(a, b);
        // Five values from 0 to 10 become 0, 2.5, 5, 7.5, 10. The divisor is at least 1, so an
        // axis of one value gets a and no division by zero.
        for (int32_t i = 0; i < n; ++i) v[i] = static_cast<float>(a + (b - a) * i / std::max(n - 1, 1));
    }
    // Reached for an empty axis as well: once a block was handed out it has to be released with
    // the code it was taken with.
    values.Release(v, VQT_EDIT_BLOCK);
}

// An image's values as numbers per channel: floats, or the bytes of grey,
// colour or 32-bit pixels.
class Pixels {
public:
    // Takes the block for the object's lifetime. A node of another kind takes none, which leaves
    // Ok() false and Count() at 0; callers test Ok() before Get or Set, since neither checks the
    // pointer or the index.
    Pixels(const CVQVar& node, int32_t code) : m_Node(node), m_nCode(code) {
        m_nKind = node.GetKind() & VQ_KIND_MASK;
        m_nChannels = m_nKind == VQ_RGB ? 3 : m_nKind == VQ_PIXEL ? 4 : 1;
        if (m_nKind != VQ_FLOAT && m_nKind != VQ_GRAY && m_nKind != VQ_RGB && m_nKind != VQ_PIXEL) return;
        m_nCount = node.Call(m_nKind, &m_pBlock, 0, code);
        // A count without a block would let the range checks in Merge pass for pixels that cannot
        // be read.
        if (!m_pBlock) m_nCount = 0;
    }
    ~Pixels() {
        if (m_pBlock) m_Node.Release(m_pBlock, m_nCode);
    }
    // Two copies would release the same block twice.
    Pixels(const Pixels&) = delete;
    Pixels& operator=(const Pixels&) = delete;
    bool Ok() const { return m_pBlock != nullptr; }
    int32_t Count() const { return m_nCount; }  // pixels
    int32_t Channels() const { return m_nChannels; }
    int32_t Kind() const { return m_nKind; }
    double Get(int32_t pixel, int32_t channel) const {
        if (m_nKind == VQ_FLOAT) return static_cast<float*>(m_pBlock)[pixel];
        // Channels lie interleaved: channel 2 of pixel 10 in a three-channel image is byte 32. The
        // index is widened before the product so large images do not overflow an int.
        return static_cast<uint8_t*>(m_pBlock)[static_cast<size_t>(pixel) * m_nChannels + channel];
    }
    // Floats are stored unbounded. Bytes are limited to 0 to 255 and lose their fraction, so 254.9
    // is stored as 254 and 300 as 255.
    void Set(int32_t pixel, int32_t channel, double value) {
        if (m_nKind == VQ_FLOAT) {
            static_cast<float*>(m_pBlock)[pixel] = static_cast<float>(value);
        } else {
            static_cast<uint8_t*>(m_pBlock)[static_cast<size_t>(pixel) * m_nChannels + channel] =
                static_cast<uint8_t>(std::clamp(value, 0.0, 255.0));
        }
    }

private:
    // A member of its own rather than a reference, because Merge passes temporaries and the
    // destructor still needs the node.
    CVQVar m_Node;
    int32_t m_nCode, m_nKind = 0, m_nChannels = 1, m_nCount = 0;
    void* m_pBlock = nullptr;
};

}  // namespace

void CVQManager::FieldSize(CVQStatus* ctx, double& width, double& height) const {
    // The service writes through the two pointers; 100 by 100 stands if it writes nothing, as its
    // result is not looked at.
    width = height = 100.0;
    CVQParList scale("ScaleX", CVQPar::ByPointer(VQ_DOUBLE, &width), "ScaleY", CVQPar::ByPointer(VQ_DOUBLE, &height));
    Root()->CallModule("VQService", "OperScale", &scale, ctx, 0);
}

// Centres the field rectangle on x, y, given as offsets from the map centre. With x = 10 and a
// width of 4 the edges become 8 and 12.
void CVQManager::SetFieldCursor(CVQStatus* ctx, double x, double y) {
    double w = 0, h = 0;
    FieldSize(ctx, w, h);
    const CVQVar c = Cursor(ctx);
    c["X"][0] = x - w / 2;
    c["Y"][0] = y - h / 2;
    c["X"][1] = x + w / 2;
    c["Y"][1] = y + h / 2;
    // Read back from the nodes with the same formula FieldPass uses, so a rounding in the nodes is
    // not mistaken for a cursor moved by the user.
    m_CursorCenterX = (c["X"][0].Get(0.0) + c["X"][1].Get(0.0)) / 2;
    m_CursorCenterY = (c["Y"][0].Get(0.0) + c["Y"][1].Get(0.0)) / 2;
}

// The copy counts only if the operation succeeded and returned a key above VQ_FIRST_KEY; on false
// the value in copy must not be used.
bool CVQManager::DuplicateData(int32_t source, CVQStatus* ctx, int32_t& copy) const {
    copy = 0;
    return Root()->DataOperation(VQD_DUPLICATE, source, ctx, nullptr, &copy, 0, nullptr, nullptr, nullptr) == S_OK &&
           copy > VQ_FIRST_KEY;
}

// Makes the active video image the map and gives the field area the video area's look. Bit 0 of p2
// asks for a move, which deletes the source once it is copied. Returns 0 on every path, so a
// caller cannot tell a refused update from a done one.
int32_t CVQManager::AddMap(int32_t p2, CVQStatus* ctx) {
    IVQRoot* root = Root();
    const CVQVar current = CurrentRoot(ctx);
    const CVQVar field = Field(ctx);
    const CVQVar video = current["Areas"][m_VideoAreaKey.load()];
    // An empty field area is filled without asking; with a map present, any answer but 6 leaves
    // everything unchanged.
    if (field["Datas"].GetSize() > 0 &&
        root->ShowMessage("Do you want to update NavMap?", ctx, nullptr, 0x34, 0, 0, 0, 0) != 6)
        return 0;
    if (video["Datas"].GetSize() == 0) return 0;
    const int32_t source = video["Datas"][static_cast<int32_t>(video["ActData"])]["ID"].Get(-1);
    // A copy that cannot be made (the active entry names no data) keeps the
    // map and the active image.
    const bool stopped = ctx && ctx->IsStopped();
    int32_t copy = 0;
    // The copy is made before the old map is deleted, so a failure here loses nothing.
    if (!stopped && !DuplicateData(source, ctx, copy)) return 0;
    if (!stopped) {
        // Both 0 and -1 stand for an entry that names no data.
        const int32_t old = field["Datas"][0]["ID"].Get(-1);
        if (old != 0 && old != -1) DataNode(ctx, old).Remove(1);
        field["Datas"].Remove(1);
        // The entry is filed under the copy's own key and names it in ID as well, which is what
        // the other methods read through Datas[0].
        field["Datas"][copy]["ID"] = copy;
        // The stage position at this moment becomes the map's origin; the cursor offsets in
        // FieldPass are measured from it.
        m_MapCenterX = root->MoveMotor("X", ctx, 0, nullptr, nullptr);
        m_MapCenterY = root->MoveMotor("Y", ctx, 0, nullptr, nullptr);
        // Brought up to date with the new centre, or the next FieldPass could take an older change
        // for a new one and shift the centre wrongly.
        m_LastXYZ = ParamRoot(ctx)["Params"]["VQAcquisition"]["Temp"]["XYZ"];
        // Merge sets bit 0 here to note that the map has been merged into. A new map has no empty
        // pixels yet, so the mark must go.
        field["BackWhite"].Remove(1);
    }
    // The image is moved into the map only when it became the map: a stopped
    // update leaves it in the video area.
    if ((p2 & 1) && !stopped) DataNode(ctx, source).Remove(1);
    // Only the bits in 0x700 come from the video area: a field style of 0xF001 and a video style
    // of 0x300 give 0xF301. From here on the look is copied even for a stopped update.
    field["Style"] = (static_cast<int32_t>(field["Style"]) & ~0x700) | (static_cast<int32_t>(video["Style"]) & 0x700);
    for (const char* node : {"Bright", "Contr"}) {
        field[node].Remove(1);
        if (video[node].Exists()) field[node].CopyFrom(video[node]);
    }
    for (const char* node : {"Hue", "Light", "Satur"}) {
        if (video[node].Exists())
            field[node] = static_cast<int32_t>(video[node]);
        else
            field[node].Remove(1);
    }
    field["ImageMode"] = static_cast<int32_t>(video["ImageMode"]);
    // Only the value axis is copied; the limits of axes 1 and 2 belong to LayOutZone.
    field["Limits"][0].Remove(1);
    field["Limits"][0].CopyFrom(video["Limits"][0]);
    // Bit 0 alone is matched. Bits 1 and 2 of the same node are set and cleared by LayOutZone and
    // must survive.
    const int32_t videoAxis = video["Axis"]["Mode"], fieldAxis = field["Axis"]["Mode"];
    if ((videoAxis & 1) != (fieldAxis & 1)) {
        if (videoAxis & 1)
            field["Axis"]["Mode"] |= 1;
        else
            field["Axis"]["Mode"] &= -2;
    }
    return 0;
}

// Takes the map again at its old centre with the objective recorded in its own tables. It borrows
// the objective and the video extents, starts live video, waits until the user has focused, takes
// an image, restores what it borrowed and hands the image to AddMap.
int32_t CVQManager::RenewMap(CVQStatus* ctx) {
    IVQRoot* root = Root();
    const CVQVar field = Field(ctx);
    const CVQVar map = DataNode(ctx, field["Datas"][0]["ID"].Get(-1));
    if (!map.Exists()) return 0;
    const double position = map["Tables"]["Acq"]["Objective"]["Pos"].Get(0.0);
    const double number = map["Tables"]["Acq"]["Objective"]["Number"].Get(0.0);
    // Kept to drive the objective back after the image is taken.
    const double raw = root->MoveMotor("Objective", ctx, 1, nullptr, nullptr);
    double target = number;
    const double index = root->MoveMotor("Objective", ctx, 0xc0002, nullptr, &target);
    const CVQVar acq = ParamRoot(ctx)["Params"]["VQAcquisition"];
    const int32_t objective = acq["Setup"]["Objective"];
    // Keeps FieldPass from laying out the zone while the extents and objective are borrowed; it is
    // cleared only after AddMap has run.
    m_Renewing = 1;
    root->MoveStage("X", m_MapCenterX, ctx, 0, "Y", m_MapCenterY, 0, 0);
    acq["Setup"]["Objective"] = static_cast<int32_t>(index);
    root->MoveStage("Objective", position, ctx, 0, nullptr, 0, 0, 0);
    const double videoX = acq["VideoX"].Get(0.0), videoY = acq["VideoY"].Get(0.0);
    const CVQVar limits = Locals(ctx)["Limits"];
    // Locals hold the limits as low X, low Y, high X, high Y, so -50, -40, 50, 40 asks for an
    // image 100 wide and 80 high. The previous extents were saved just above.
    acq["VideoX"] = std::fabs(limits[2].Get(0.0) - limits[0].Get(0.0));
    acq["VideoY"] = std::fabs(limits[3].Get(0.0) - limits[1].Get(0.0));
    // Set before the video starts. FieldPass answers it from the background pass with the focus
    // message and clears it afterwards, which ends the wait below.
    m_WaitFocus = 1;
    auto state = [&] {
        return static_cast<uint32_t>(root->RootCall(VQR_STATE_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr));
    };
    if (!(state() & 0x20)) {
        CVQParList live("Mode", CVQPar(0));
        root->CallModule("VQAcquisition", "Video", &live, ctx, 0);
    }
    // The wait also ends when the status is stopped or state bit 0x20 drops. None of these exits
    // returns early, so the settings below are restored in each case.
    while (m_WaitFocus.load() && !(ctx && ctx->IsStopped())) {
        if (!(state() & 0x20)) break;
        VQPause(root, 100, ctx);
    }
    // After an exit other than the user's answer the flag is still set, and the next FieldPass
    // would ask for focus again.
    m_WaitFocus = 0;
    CVQParList take("Mode", CVQPar(1));
    root->CallModule("VQAcquisition", "Video", &take, ctx, 0);
    acq["VideoX"] = videoX;
    acq["VideoY"] = videoY;
    Params(ctx)["FieldZoom"] = 1.0;
    root->MoveStage("Objective", raw, ctx, 1, nullptr, 0, 0, 0);
    acq["Setup"]["Objective"] = objective;
    // Runs after the restore, so refusing the update in AddMap still leaves the objective and the
    // extents as they were.
    AddMap(1, ctx);
    m_Renewing = 0;
    return 0;
}

int32_t CVQManager::OnBackground(CVQStatus* ctx) {
    m_Spectrum.OnBackground(ctx);
    return FieldPass(ctx);
}

// The periodic step of the navigator: it keeps cursor and stage together, lays out the view, shows
// the live frame inside the cursor and merges it into the map once the stage has rested.
int32_t CVQManager::FieldPass(CVQStatus* ctx) {
    IVQRoot* root = Root();
    const int32_t mode = Params(ctx)["FieldMode"];
    // Nothing is done while the navigator is off (bit 0 clear) or minimized (0x80).
    if (!(mode & 1) || (mode & 0x80)) return 0;
    if (m_WaitFocus.load()) {
        root->ShowMessage("Please make focus", ctx, "Navigator", 0, 0, 0, 0, 0);
        CVQParList stop("Mode", CVQPar(2));
        root->CallModule("VQVideo", "Run", &stop, ctx, 0);
        m_WaitFocus = 0;
    }
    const int32_t xyz = ParamRoot(ctx)["Params"]["VQAcquisition"]["Temp"]["XYZ"];
    // A changed XYZ value means the stage coordinates were set anew, so the centre is shifted by
    // the last position seen. With the stage at 30 and the centre at 10, the centre becomes -20; a
    // stage now reading 0 is still 20 away from it.
    if (xyz != m_LastXYZ) {
        m_LastXYZ = xyz;
        m_MapCenterX -= m_LastStageX;
        m_MapCenterY -= m_LastStageY;
    }
    // Refreshed only after the check above, which needs the position from before the change.
    m_LastStageX = root->MoveMotor("X", ctx, 0, nullptr, nullptr);
    m_LastStageY = root->MoveMotor("Y", ctx, 0, nullptr, nullptr);
    const CVQVar field = Field(ctx);
    // OnPaint sets the flag while the cursor lies outside the plot; here the phase flips about
    // once a second and a redraw is requested to show it.
    if (m_CursorOffscreen.load() && NowMs() > m_nNextBlink) {
        m_Blink ^= 1;
        m_nNextBlink = NowMs() + 1000;
        field["Redraw"] += 1;
    }
    const int32_t fid = field["Datas"][0]["ID"].Get(-1);
    double w = 0, h = 0;
    FieldSize(ctx, w, h);
    double dx = root->MoveMotor("X", ctx, 0, nullptr, nullptr) - m_MapCenterX;
    double dy = root->MoveMotor("Y", ctx, 0, nullptr, nullptr) - m_MapCenterY;
    const CVQVar cursor = Cursor(ctx);
    double cx = (cursor["X"][0].Get(0.0) + cursor["X"][1].Get(0.0)) / 2;
    double cy = (cursor["Y"][0].Get(0.0) + cursor["Y"][1].Get(0.0)) / 2;
    // Exact comparison is intended: these are the readings stored by the last pass. If none
    // changed, a shifted cursor can only have been moved from outside this method.
    const bool still = !m_bFirstPass && dx == m_aLast[0] && dy == m_aLast[1] && w == m_aLast[2] &&
                       h == m_aLast[3] && fid == m_nLastMap;
    if (still) {
        // The stage moves by the cursor's shift: centre 100, offset 10 and a cursor dragged from
        // 10 to 15 give a target of 10 + 100 + 15 - 10 = 115.
        if (cx != m_CursorCenterX || cy != m_CursorCenterY) {
            // The user moved the cursor: the stage follows it.
            root->MoveStage("X", dx + m_MapCenterX + cx - m_CursorCenterX, ctx, 0x1000000, "Y",
                            dy + m_MapCenterY + cy - m_CursorCenterY, 0, 0);
            // Read again so the stored offsets include this move; otherwise the next pass would
            // see the stage as moved and reposition the cursor.
            dx = root->MoveMotor("X", ctx, 0, nullptr, nullptr) - m_MapCenterX;
            dy = root->MoveMotor("Y", ctx, 0, nullptr, nullptr) - m_MapCenterY;
        }
    } else {
        // Stage, field size or map changed, so the cursor follows the stage; a drag made during
        // the same pass is overridden.
        SetFieldCursor(ctx, dx, dy);
        cx = (cursor["X"][0].Get(0.0) + cursor["X"][1].Get(0.0)) / 2;
        cy = (cursor["Y"][0].Get(0.0) + cursor["Y"][1].Get(0.0)) / 2;
    }
    m_aLast[0] = dx;
    m_aLast[1] = dy;
    m_aLast[2] = w;
    m_aLast[3] = h;
    m_nLastMap = fid;
    m_bFirstPass = false;
    m_CursorCenterX = cx;
    m_CursorCenterY = cy;

    int32_t delay[2] = {0, 0};
    root->RootCall(VQR_DELAY_REFRESH, ctx, 0, 0, &delay[0], &delay[1], nullptr, nullptr);
    if (!m_Renewing.load() && !((delay[0] & 1) && (delay[1] & 1)) && DataNode(ctx, fid).Exists())
        LayOutZone(ctx, fid, cx, cy, w);

    const auto state =
        static_cast<uint32_t>(root->RootCall(VQR_STATE_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr));
    // Without inserting (0x20) or state bit 0 the timer is disarmed and the live frame's entry
    // taken off the map.
    if (!(mode & 0x20) || !(state & 1)) {
        m_InsertNow = 0;
        m_nInsertDeadline = 0;
        field["Datas"][1].Remove(1);
        return 0;
    }
    // The deadline has three states: 0 is disarmed, 1 means merged and waiting for the next move,
    // anything larger is the tick at which to merge. A move restarts the rest time unless
    // disarmed.
    if (dx == m_aTimerOffset[0] && dy == m_aTimerOffset[1]) {
        if (m_nInsertDeadline > 1 && static_cast<int32_t>(Ticks() - m_nInsertDeadline) > 0) m_InsertNow = 1;
    } else if (m_nInsertDeadline != 0) {
        // The rest asked for: none when negative or not a number, at most the
        // longest span the tick comparison tells apart.
        const double rest = Params(ctx)["FieldInsert"].Get(0.0) * 1000;
        // FieldInsert is in seconds, so 0.5 waits 500 ticks.
        const uint32_t wait = rest > 0 ? static_cast<uint32_t>(std::min(rest, 2147483647.0)) : 0;
        m_nInsertDeadline = Ticks() + wait;
    }
    m_aTimerOffset[0] = dx;
    m_aTimerOffset[1] = dy;
    field["Style"] |= 0x10;

    const int32_t vid = ParamRoot(ctx)["Params"]["VQAcquisition"]["VideoID"].Get(-1);
    const CVQVar videoData = DataNode(ctx, vid);
    const int32_t vstamp = videoData.GetStamp();
    // Makes the stamps differ, so a due merge goes ahead even when the frame has already been
    // shown.
    if (m_InsertNow.load()) m_nInsertedStamp = vstamp - 1;
    // A missing frame or map, or a frame already inserted, ends the pass and drops the merge
    // request.
    if (!videoData.Exists() || !DataNode(ctx, field["Datas"][0]["ID"].Get(-1)).Exists() ||
        vstamp == m_nInsertedStamp) {
        m_InsertNow = 0;
        return 0;
    }
    int32_t insert = field["Datas"][1]["ID"].Get(-1);
    m_nInsertedStamp = vstamp;
    const bool existed = insert > 0 && DataNode(ctx, insert).Exists();
    root->DataOperation(VQD_NEW_ID_IF_MISSING, insert, ctx, nullptr, &insert, 0, nullptr, nullptr, nullptr);
    const CVQVar insertData = DataNode(ctx, insert);
    // An existing insert only needs fresh pixel values; a new one takes the whole frame and is
    // entered after the map, where Merge finds it as Datas[1].
    if (existed) {
        insertData["Matrix"]["Axis"][0].CopyFrom(videoData["Matrix"]["Axis"][0]);
    } else {
        insertData.CopyFrom(videoData);
        field["Datas"][1].Remove(1);
        field["Datas"][insert]["ID"] = insert;
    }
    // Stretches the frame over the cursor rectangle. Its axis directions are kept, or the picture
    // would be mirrored.
    EvenAxis(insertData["Matrix"]["Axis"][1]["Values"], cursor["X"][0].Get(0.0), cursor["X"][1].Get(0.0), true);
    EvenAxis(insertData["Matrix"]["Axis"][2]["Values"], cursor["Y"][0].Get(0.0), cursor["Y"][1].Get(0.0), true);
    if (!m_InsertNow.load()) return 0;
    return Merge(ctx, vid);
}

// Works out the zoom zone around the map and, unless mode bit 4 is set, view limits that also take
// in the cursor. The results go to Locals for OnPaint, RenewMap and the panel.
void CVQManager::LayOutZone(CVQStatus* ctx, int32_t fid, double cx, double cy, double width) {
    IVQRoot* root = Root();
    const CVQVar map = DataNode(ctx, fid);
    const int32_t stamp = map.GetStamp();
    const int32_t mode = Params(ctx)["FieldMode"];
    const double zoom = mover::ClampZoom(Params(ctx)["FieldZoom"].Get(1.0));
    // Anything the result depends on and that can change must be part of this comparison, or the
    // layout goes stale.
    if (cx == m_aZone[0] && cy == m_aZone[1] && stamp == m_nZoneStamp && width == m_aZone[2] &&
        mode == m_nZoneMode && zoom == m_aZone[3])
        return;
    m_aZone[0] = cx;
    m_aZone[1] = cy;
    m_aZone[2] = width;
    m_aZone[3] = zoom;
    m_nZoneStamp = stamp;
    m_nZoneMode = mode;
    const CVQVar cursor = Cursor(ctx);
    double x0 = cursor["X"][0].Get(0.0), x1 = cursor["X"][1].Get(0.0);
    double y0 = cursor["Y"][0].Get(0.0), y1 = cursor["Y"][1].Get(0.0);
    Ordered(x0, x1);
    Ordered(y0, y1);
    double xl = 0, xh = 0, yl = 0, yh = 0;
    Limits(root, map, 1, xl, xh);
    Limits(root, map, 2, yl, yh);
    const CVQVar locals = Locals(ctx);
    // Width over height of the map, which the panel uses for its own proportions; a map without
    // height keeps the earlier value.
    if (yh != yl) locals["Range"] = (xh - xl) / (yh - yl);
    const double f = mover::ZoneFactor(zoom);
    const double xc = (xl + xh) / 2, yc = (yl + yh) / 2, hx = (xh - xl) / 2, hy = (yh - yl) / 2;
    // Low X, low Y, high X, high Y. A map from -50 to 50 at zoom 4 gives -87.5 to 87.5.
    double zone[4] = {xc - hx * f, yc - hy * f, xc + hx * f, yc + hy * f};
    for (int32_t i = 0; i < 4; ++i) locals["Zone"][i] = zone[i];
    const CVQVar field = Field(ctx);
    if (mode & 4) {
        // -7 clears bits 1 and 2 and leaves the rest, so the limits written below are neither set
        // nor renewed in this mode.
        field["Axis"]["Mode"] &= -7;
    } else {
        const double mx = 0.05 * (x1 - x0), my = 0.05 * (y1 - y0);
        const double a = (x1 - x0) / 2 + mx, b = (y1 - y0) / 2 + my;
        const double ux = (x0 + x1) / 2, uy = (y0 + y1) / 2;
        // How far the cursor centre lies beyond the nearest zone edge, the worst of the four
        // sides; zero or less means it is inside.
        const double over = std::max({zone[0] - ux, ux - zone[2], zone[1] - uy, uy - zone[3]});
        // All sides grow alike, so the map stays in the middle. With a zone of -50 to 50 and a
        // cursor 20 wide centred at 70, over is 20 and a is 11, giving -81 to 81: the cursor's
        // edge at 80 fits with its margin.
        if (over > 0) {
            zone[0] -= a + over;
            zone[2] += a + over;
            zone[1] -= b + over;
            zone[3] += b + over;
        }
        field["Limits"][1][0] = zone[0];
        field["Limits"][1][1] = zone[2];
        field["Limits"][2][0] = zone[1];
        field["Limits"][2][1] = zone[3];
        // Unlike Zone, these include the growth for the cursor; RenewMap takes the size of the new
        // map from them.
        for (int32_t i = 0; i < 4; ++i) locals["Limits"][i] = zone[i];
        field["Axis"]["Mode"] |= 6;
    }
    CurrentRoot(ctx)["Cursors"]["Field"]["Values"][1]["Color"].SetDefault(0x0A1EFF);
}

// Builds a new map in a scratch node from the old map and the live frame in the field area, then
// replaces the map. The frame named by vid only decides whether merging applies; the pixels come
// from Datas[1].
int32_t CVQManager::Merge(CVQStatus* ctx, int32_t vid) {
    IVQRoot* root = Root();
    // Cleared before anything can fail, so a failed merge is not repeated on each pass.
    m_InsertNow = 0;
    CVQVar video = DataNode(ctx, vid);
    int32_t highest = 0;
    root->GetMatrixSize(&video, &highest, nullptr, nullptr, nullptr, nullptr);
    if (highest != 2) return 0;
    const CVQVar field = Field(ctx);
    const CVQVar res = Locals(ctx)["Temp"]["Res"];
    // Read before the bit is set: it tells whether the old map may already hold empty pixels from
    // an earlier merge.
    const bool bw = (static_cast<int32_t>(field["BackWhite"]) & 1) != 0;
    field["BackWhite"] |= 1;
    const CVQVar map = DataNode(ctx, field["Datas"][0]["ID"].Get(-1));
    res.Remove(1);
    res.CopyFrom(map);
    double mxl = 0, mxh = 0, myl = 0, myh = 0;
    Limits(root, map, 1, mxl, mxh);
    Limits(root, map, 2, myl, myh);
    const CVQVar cursor = Cursor(ctx);
    double x0 = cursor["X"][0].Get(0.0), x1 = cursor["X"][1].Get(0.0);
    double y0 = cursor["Y"][0].Get(0.0), y1 = cursor["Y"][1].Get(0.0);
    Ordered(x0, x1);
    Ordered(y0, y1);
    // The result covers both map and cursor but keeps the map's number of points, so it gets
    // coarser as it grows: 101 points over 0 to 100, joined by a cursor reaching 150, step by 1.5
    // instead of 1. The axes now ascend.
    EvenAxis(res["Matrix"]["Axis"][1]["Values"], std::min(mxl, x0), std::max(mxh, x1), false);
    EvenAxis(res["Matrix"]["Axis"][2]["Values"], std::min(myl, y0), std::max(myh, y1), false);
    const std::vector<float> rx = FloatsOf(res["Matrix"]["Axis"][1]["Values"]);
    const std::vector<float> ry = FloatsOf(res["Matrix"]["Axis"][2]["Values"]);
    // Also protects the division by n and the remainder by ny2 below.
    if (rx.empty() || ry.empty()) return E_FAIL;
    const int32_t n = static_cast<int32_t>(rx.size()), ny2 = static_cast<int32_t>(ry.size());

    // One input of the merge with its axes: index 0 is the old map, index 1 the live frame. xa to
    // xb and ya to yb are first and last values and may descend; ok stays false for an input to be
    // skipped.
    struct Source {
        CVQVar data;
        std::vector<float> x, y;
        double xa = 0, xb = 0, ya = 0, yb = 0;
        int32_t nx = 0, ny = 0;
        bool ok = false;
    };
    Source sources[2];
    for (int32_t k = 0; k < 2; ++k) {
        Source& s = sources[k];
        s.data = DataNode(ctx, field["Datas"][k]["ID"].Get(-1));
        if (!s.data.Exists()) continue;
        int32_t dims = 0, lengths[16] = {};
        CVQVar path = s.data;
        root->GetMatrixSize(&path, &dims, lengths, nullptr, nullptr, nullptr);
        if (dims != 2) continue;
        s.nx = lengths[0];
        s.ny = lengths[1];
        s.x = FloatsOf(s.data["Matrix"]["Axis"][1]["Values"]);
        s.y = FloatsOf(s.data["Matrix"]["Axis"][2]["Values"]);
        if (s.x.empty() || s.y.empty()) return E_FAIL;
        s.xa = s.x.front();
        s.xb = s.x.back();
        s.ya = s.y.front();
        s.yb = s.y.back();
        s.ok = true;
    }
    {
        // The inner scope releases all three blocks before the result is copied over the map and
        // removed.
        Pixels out(res["Matrix"]["Axis"][0]["Values"], VQT_EDIT_BLOCK);
        if (!out.Ok()) return E_FAIL;
        Pixels in0(sources[0].data["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
        Pixels in1(sources[1].data["Matrix"]["Axis"][0]["Values"], VQT_GET_BLOCK);
        Pixels* in[2] = {&in0, &in1};
        int32_t rows = out.Count() / n;
        // A row limit of -1 leaves no row, as any limit below 0; the largest
        // one limits nothing (the sum is taken wide).
        const int32_t maxRow = res["Temp"]["MaxRow"];
        if (maxRow != 0) rows = static_cast<int32_t>(std::min<int64_t>(rows, std::max<int64_t>(int64_t{maxRow} + 1, 0)));
        const int32_t channels = out.Channels();
        for (int32_t r = 0; r < rows; ++r) {
            // Further planes follow one another as rows: with ny2 = 100, row 250 is row 50 of
            // plane 2.
            const double y = ry[r % ny2];
            const int32_t plane = r / ny2;
            // The value 1 marks a pixel no input has covered; image data is kept at 2 or more so
            // the two stay apart.
            for (int32_t i = 0; i < n; ++i)
                for (int32_t c = 0; c < channels; ++c) out.Set(r * n + i, c, 1.0);
            // The map has to go first, because the live frame is blended with what the map left in
            // the output.
            for (int32_t k = 0; k < 2; ++k) {
                const Source& s = sources[k];
                if (!s.ok) continue;
                if (!in[k]->Ok() || in[k]->Channels() != channels) return E_FAIL;
                const double ylo = std::min(s.ya, s.yb), yhi = std::max(s.ya, s.yb);
                if (y < ylo || y > yhi) continue;
                // Maps the position to an index, also for a descending axis: from 10 to 0 with 11
                // rows, y = 3 gives -7 * 10 / -10 = 7. An axis whose ends are equal would divide
                // by zero and uses the last row.
                const int32_t cz = s.yb == s.ya ? s.ny - 1 : mover::Nearest((y - s.ya) * (s.ny - 1) / (s.yb - s.ya));
                // Taken wide: a frame's axes may claim more pixels than an
                // int holds, its image only what it has.
                const int64_t wideRow = int64_t{cz} + int64_t{s.ny} * plane;
                if (wideRow < 0 || (wideRow + 1) * s.nx > in[k]->Count()) continue;
                const auto row = static_cast<int32_t>(wideRow);
                const double xlo = std::min(s.xa, s.xb), xhi = std::max(s.xa, s.xb);
                const int32_t hx = s.nx / 2, hy = s.ny / 2;
                for (int32_t i = 0; i < n; ++i) {
                    const double x = rx[i];
                    if (x < xlo || x > xhi) continue;
                    const int32_t z = s.xb == s.xa ? s.nx - 1 : mover::Nearest((x - s.xa) * (s.nx - 1) / (s.xb - s.xa));
                    if (z < 0 || z >= s.nx) continue;
                    for (int32_t c = 0; c < channels; ++c) {
                        const double sv = in[k]->Get(row * s.nx + z, c);
                        double d = out.Get(r * n + i, c);
                        if (k == 0) {
                            // In a map already merged, values below 2 are empty and stay 1; in a
                            // fresh one they are real dark pixels and are raised to 2.
                            d = (bw && sv < 2.0) ? 1.0 : std::max(sv, 2.0);  // its whole part below 2
                        } else if (d < 2.0) {
                            // Nothing from the map here, so the frame is taken at full strength.
                            d = std::max(sv, 2.0);
                        } else {
                            // The frame's weight falls from 1 in its middle to 0.05 at the edges,
                            // which softens the seams. In a frame 100 wide, column 50 weighs 1,
                            // column 25 weighs 0.5 and column 0 the minimum.
                            const double wx = std::max(0.05, (hx - std::abs(z - hx)) / static_cast<double>(std::max(hx, 1)));
                            const double wy = std::max(0.05, (hy - std::abs(cz - hy)) / static_cast<double>(std::max(hy, 1)));
                            const double weight = wx * wy;
                            // With a weight of 0.5, a frame value of 200 over 100 gives 150. The
                            // floor of 2 keeps the pixel from counting as empty in the next merge.
                            d = std::max(weight * sv + (1 - weight) * d, 2.0);
                        }
                        out.Set(r * n + i, c, d);
                    }
                }
            }
        }
    }
    // The map changes only here, so each failure above leaves its image and axes as they were.
    map.CopyFrom(res);
    res.Remove(1);
    // Armed but idle: FieldPass does not merge again until the stage has moved and rested.
    m_nInsertDeadline = 1;
    return 0;
}

int32_t CVQManager::OnPaint(IVQDrawer* drawer, CVQStatus* ctx) {
    if (!drawer || !(drawer->m_nPaint & 1) || !(drawer->m_nStyle & 1) || (drawer->m_nStyle & 0x200000))
        return 0;
    const CVQVar& area = drawer->m_Area;
    // The count is tested first, as an empty path has no last key to compare.
    if (area.m_nCount == 0 || area.m_aKeys[area.m_nCount - 1] != static_cast<int32_t>(GetHash("Field"))) return 0;
    const int32_t mode = Params(ctx)["FieldMode"];
    if (mode & 4) {
        const CVQVar c = Cursor(ctx);
        // Pixel edges can come in either order when an axis is reversed, hence the min and max
        // below.
        const int32_t px0 = drawer->ValueToPixel(c["X"][0].Get(0.0), 0), px1 = drawer->ValueToPixel(c["X"][1].Get(0.0), 0);
        const int32_t py0 = drawer->ValueToPixel(c["Y"][0].Get(0.0), 1), py1 = drawer->ValueToPixel(c["Y"][1].Get(0.0), 1);
        area["Field"]["Pen"]["Width"] = 3;
        CVQVar colour = area["Field"]["Color"], pen = area["Field"]["Pen"];
        void* saved = nullptr;
        HGDIOBJ made = drawer->SelectStyle(&colour, &pen, (m_Blink.load() & 1) ? 0x191EFF : 0x199BFF, 3, 0,
                                           VQST_PEN, &saved);
        const RECT& plot = drawer->m_rcPlot;
        // The cursor must stick out by more than 5 pixels: with the plot starting at 100, an edge
        // at 94 sets the mark and one at 95 does not.
        const bool left = std::min(px0, px1) + 5 < plot.left, top = std::min(py0, py1) + 5 < plot.top;
        const bool right = plot.right < std::max(px0, px1) - 5, bottom = plot.bottom < std::max(py0, py1) - 5;
        if (m_Blink.load() & 1) {
            if (left) drawer->DrawBox(plot.left + 1, plot.top, plot.left + 1, plot.bottom, VQDB_LINE | VQDB_PIXELS);
            if (top) drawer->DrawBox(plot.left, plot.top + 1, plot.right, plot.top + 1, VQDB_LINE | VQDB_PIXELS);
            if (right) drawer->DrawBox(plot.right - 2, plot.top, plot.right - 2, plot.bottom, VQDB_LINE | VQDB_PIXELS);
            if (bottom) drawer->DrawBox(plot.left, plot.bottom - 2, plot.right, plot.bottom - 2, VQDB_LINE | VQDB_PIXELS);
        }
        drawer->RestoreStyle(VQST_PEN, made, saved);
        // Set in both blink phases. If it depended on the marks being drawn, the dark phase would
        // clear it and FieldPass would stop blinking.
        m_CursorOffscreen = (left || top || right || bottom) ? 1 : 0;
    } else if (Params(ctx)["FieldZoom"].Get(1.0) > 1.05) {
        CVQVar colour = area["FieldZone"]["Color"], pen = area["FieldZone"]["Pen"];
        void* saved = nullptr;
        HGDIOBJ made = drawer->SelectStyle(&colour, &pen, 16751385, 1, 0, VQST_PEN, &saved);
        // The zone without the growth for the cursor, as LayOutZone stored it, in axis values
        // rather than pixels.
        const CVQVar zone = Locals(ctx)["Zone"];
        drawer->DrawBox(zone[0].Get(0.0), zone[1].Get(0.0), zone[2].Get(0.0), zone[3].Get(0.0), VQDB_OUTLINE);
        drawer->RestoreStyle(VQST_PEN, made, saved);
        m_CursorOffscreen = 0;
    }
    return 0;
}
