// Focus tracking on live video: the sharpness of each frame's central third,
// a history of samples by stage position, and the next Z target from the
// samples around the present position.

#include <algorithm>
#include <cmath>

#include <cstdio>
#include <cstring>
#include <exception>

#include "extended_focus.h"
#include "platform/os/folders.h"
#include "sdk/module_utils.h"
#include "sdk/vq_clock.h"
#include "video_treatment.h"


namespace {

// Each call turns one video frame into at most one Z move. TrackFocus reads the stage and leaves
// early while a move is pending or the position has just changed; otherwise it measures the frame,
// files the sample in the history and picks the next target from the samples nearby. Everything
// carried between frames sits in m_Focus: range centre, history, last Z and the five-frame display
// stack. Measuring has to come before ShowFromStack, which may overwrite the live frame.
// DebugFocusScan replaces the search with a plain sweep of the range.
constexpr float kSpan[4] = {14, 24, 50, 100};
// Both tables are indexed by "WYrange" and multiplied by half the objective factor. With a factor
// of 2, entry 0 gives a range of 14 to either side of the centre and a step h of 0.4.
constexpr float kStep[4] = {0.4f, 0.4f, 0.4f, 0.8f};

// One history sample as the search sees it: z is relative to the present position and rounded to
// quarter steps, f is sharpness, b brightness, and weight falls with lateral distance.
struct Copy {
    float z, f, b, weight;
};

}  // namespace

// Returns 0 also for frames that are only shown or skipped; E_FAIL means no step could be worked
// out. Bits of "WYmode" used here: 1 keeps measuring across a lateral move, 4 shows the composite
// instead of the sharpest frame, 8 runs the debug scan.
int32_t CVQManager::TrackFocus(uint8_t* frame, int32_t width, int32_t height, int32_t bpp, int32_t dataId,
                               CVQStatus* ctx) {
    // A side of 100 gives a central third of 33 pixels, enough for the 16-pixel diagonals of
    // MeasureSharpness.
    if (bpp <= 0 || width < 100 || height < 100) return E_FAIL;
    IVQRoot* root = Root();
    VQFocusState& s = m_Focus;
    // The objective in place (-1 when the motor answers no index) and the one
    // whose range applies.
    const int32_t selected = VQMotorEntryIndex(root, "Objective", ctx);
    // Held at 0 or above because it indexes "WYrange"; the raw value is what s.objective keeps for
    // the change test.
    const int32_t objective = std::max(0, selected);
    const CVQVar p = Params(ctx);
    const int32_t mode = p["WYmode"];
    const auto stageX = static_cast<float>(root->MoveMotor("X", ctx, 0, nullptr, nullptr));
    const auto stageY = static_cast<float>(root->MoveMotor("Y", ctx, 0, nullptr, nullptr));
    if (m_run.load() & TOPO_RUN) return 0;  // the extended-focus scan has Z while it runs
    // The mask keeps the index inside the four-entry tables whatever is stored; 5 selects entry 1.
    const int32_t r = static_cast<int32_t>(p["WYrange"][objective]) & 3;
    int32_t motorState = 0;
    const auto z = static_cast<float>(root->MoveMotor("Z", ctx, 0, &motorState, nullptr));
    // A restart centres the range on the present Z. A factor of 0 repeats this on each frame until
    // the objective yields one, since a zero step could not be used.
    if (s.restart || s.halfFactor == 0) {
        s.centre = z;
        s.restart = false;
        s.objective = selected;
        s.halfFactor = static_cast<float>(GetObjectiveFactor(objective, ctx) * 0.5);
        s.history.clear();
        s.stackCount = 0;
    } else if (selected != s.objective) {
        // Range and step were derived from the former objective's factor, so nothing further is
        // computed from them for this frame.
        Oper(FOCUS, 0, ctx);
        return 0;
    }
    const uint32_t now = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
        VQProcessClock(root, ctx).now().time_since_epoch()).count());
    // A manual target takes precedence: while the motor is idle and Z is more than 0.1 away from
    // it, the move is sent again and the frame is not measured.
    if (!(motorState & 1) && s.manualTick != 0 && std::fabs(s.target - z) > 0.1f) {
        root->MoveStage("Z", s.target, ctx, 0x1000000, nullptr, 0, 0, 0);
        s.manualTick = now;
        return 0;
    }
    const float hs = s.halfFactor * kSpan[r], h = s.halfFactor * kStep[r];
    const float lo = s.centre - hs, hi = s.centre + hs;
    if (z < lo - 1 || z > hi + 1) return E_FAIL;
    // This also refuses a negative factor, so lo < hi holds for the clamp further down and h can
    // be divided by.
    if (hi - lo < 3 * h || h <= 0.01f) return E_FAIL;
    // Squared distance from the reference position; m_fDxy2 is compared with it directly and so is
    // a squared limit too.
    auto dxy2 = [&](float x, float y) { return (x - s.refX) * (x - s.refX) + (y - s.refY) * (y - s.refY); };
    const size_t frameBytes = static_cast<size_t>(width) * height * bpp;
    const int32_t extra = p["Focus"]["Extra"].SetDefault(10).Get(10);
    // The composite of the stacked frames into the live frame.
    auto composite = [&] {
        extended_focus::MergeFocusStack(frame, s.stack.data(), width, height, bpp, s.stackCount,
                                        static_cast<int64_t>(extra) * 25, s.newest);
    };
    // While Z moves the display shows what the stack holds.
    auto showStack = [&] {
        // The size test keeps the copy within bounds when the frame format has changed since the
        // stack was allocated. The count is negative in the sharpest-frame display, hence the test
        // against 0 rather than above it.
        if (s.stack.size() == 5 * frameBytes && s.stackCount != 0) {
            if (!(mode & 4)) std::memcpy(frame, s.stack.data(), frameBytes);
            else if (s.stackCount >= 2) composite();
        }
    };
    // A move still queued or running: the position read is not yet the one
    // the last target asked for, so the frame is neither measured nor
    // stepped from (a step from it would go out from the old Z and turn the
    // move that is on its way); the frame after the move sees it as usual.
    if ((motorState & 1) && !(mode & 8)) {
        showStack();
        return 0;
    }
    // After a jump of more than two steps the first frame only records the new Z. The next one at
    // that place finds no difference and is measured, so the averaged position below never spans a
    // long move.
    if (std::fabs(z - s.lastZ) > 2 * h) {
        s.lastZ = z;
        if (dxy2(stageX, stageY) > m_fDxy2) {
            s.refX = stageX;
            s.refY = stageY;
            s.stackCount = 0;
        }
        showStack();
        return 0;
    }
    float f = 0, b = 0;
    video_treatment::MeasureSharpness(frame, width, height, bpp, m_Grey, f, b);
    if (f < 0) return E_FAIL;  // no sample to step from
    // The sample is filed halfway between the previous and the present Z: 10.0 then 10.4 gives
    // 10.2.
    const float zm = (z + s.lastZ) / 2;
    if (mode & 8) return DebugFocusScan(zm, f, b, lo, hi, h, motorState, ctx);
    if (s.stack.size() != 5 * frameBytes) {
        s.stackCount = 0;
        // Without room for the stack the display shows the live frames.
        try {
            s.stack.assign(5 * frameBytes, 0);
        } catch (const std::exception&) {
            // An empty stack fails each later size test, so tracking goes on without the display
            // copies.
            s.stack.clear();
        }
    }
    // The image scale from the data's x axis.
    float scale = 1;
    {
        const CVQVar axis = DataNode(ctx, dataId)["Matrix"]["Axis"][1]["Values"];
        void* block = nullptr;
        const int32_t n = axis.Call(VQ_FLOAT, &block, 0, VQT_GET_BLOCK);
        if (block && n > 1) {
            const auto* v = static_cast<const float*>(block);
            scale = std::fabs(v[n - 1] - v[0]) / 400;
        }
        if (block) axis.Release(block, VQT_GET_BLOCK);
        // Written as a negation so that a scale that is no number also falls back to 1, like a
        // constant axis.
        if (!(scale > 0)) scale = 1;
    }
    // Samples from another image scale, or from before a pause of over 3 seconds, are not
    // comparable. The unsigned subtraction stays right when the millisecond count wraps.
    if (scale != s.imageScale || now - s.lastTime > 3000) {
        s.history.clear();
        s.stackCount = 0;
    }
    s.imageScale = scale;
    s.lastTime = now;
    // A lateral move beyond the limit makes this frame the new reference only; the search resumes
    // with the next one.
    if (dxy2(stageX, stageY) > m_fDxy2 && !(mode & 1)) {
        s.refX = stageX;
        s.refY = stageY;
        s.stackCount = 0;
        s.lastZ = z;
        return 0;
    }
    // History: replace a matching sample or append; the one refreshed or
    // appended is the present sample, which the probe rule leaves out.
    bool appended = false;
    size_t present = 0;
    for (size_t i = s.history.size(); i-- > 0;) {
        XYZF& e = s.history[i];
        if (e.x == stageX && e.y == stageY && std::fabs(e.z - zm) < h / 3) {
            // The old sample is refreshed only if the scene looks unchanged: sharpness within a
            // factor of two (or at most 1) and brightness between 4/5 and 5/4. A stored f of 10
            // and b of 4 accept f between 5 and 20 and b from 3.2 to 5.
            const bool fits = (f <= 1 || (f > e.f / 2 && f < 2 * e.f)) && 5 * b >= 4 * e.b && 4 * b <= 5 * e.b;
            if (fits) {
                e.f = f;
                e.b = b;
                present = i;
            } else {
                // A sample that disagrees at the same place puts the whole history in doubt. The
                // new one becomes its only entry, which is why present can stay 0.
                s.history.clear();
                s.stackCount = 0;
                s.history.push_back({stageX, stageY, zm, f, b});
            }
            appended = true;
            break;
        }
    }
    if (!appended) {
        s.history.push_back({stageX, stageY, zm, f, b});
        present = s.history.size() - 1;
    }
    float target = zm;
    if (s.history.size() == 1) {
        // With nothing to compare, the first step goes towards Z 0: down from a positive Z,
        // otherwise up.
        s.direction = z > 0 ? -1 : 1;
        target = z + static_cast<float>(s.direction) * h;
    } else {
        std::vector<Copy> copies;
        // The squared search radius doubles from 1 to 8 times the scale and stops as soon as a
        // second sample is inside. The present sample is at distance 0 and is found in each round.
        for (int32_t k : {1, 2, 4, 8}) {
            copies.clear();
            for (const XYZF& e : s.history) {
                const float d2 = (e.x - stageX) * (e.x - stageX) + (e.y - stageY) * (e.y - stageY);
                if (d2 < k * scale) {
                    const float q = h / 4;
                    // Rounds to the nearest quarter step; the added 1000 keeps the truncated
                    // number positive so negative offsets round alike. With h 0.4, an offset of
                    // -0.26 becomes -2.6 + 1000.5 = 997.9, then -3 quarters, or -0.3.
                    const float rel = static_cast<float>(static_cast<int32_t>((e.z - zm) / q + 1000.5f) - 1000) * q;
                    copies.push_back({rel, e.f, e.b, 1.f / std::max(1.f, d2 / scale)});
                }
            }
            if (copies.size() > 1) break;
        }
        // Levels are at least a quarter step apart, and h is above 0.01, so different levels
        // differ by more than two thousandths and are still ordered after the truncation.
        std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& c) {
            return static_cast<int32_t>((a.z - c.z) * 1000) < 0;
        });
        std::vector<Copy> merged;
        for (const Copy& c : copies) {
            // Exact comparison works because equal levels come from the same integer times the
            // same q. Merging is a weighted mean: f 10 at weight 1 with f 20 at weight 0.25 gives
            // 15 / 1.25 = 12.
            if (!merged.empty() && merged.back().z == c.z) {
                Copy& m = merged.back();
                const float w = m.weight + c.weight;
                m.f = (m.f * m.weight + c.f * c.weight) / w;
                m.b = (m.b * m.weight + c.b * c.weight) / w;
                m.weight = w;
            } else {
                merged.push_back(c);
            }
        }
        if (merged.size() <= 1) {
            s.direction = z > 0 ? -1 : 1;
            target = z + static_cast<float>(s.direction) * h;
        } else {
            const int32_t last = static_cast<int32_t>(merged.size()) - 1, first = 0;
            int32_t m = last;
            // Walking down with a strict comparison leaves ties with the highest Z.
            for (int32_t i = last; i >= 0; --i)
                if (merged[i].f > merged[m].f) m = i;
            const auto& Z = merged;
            const float span = Z[last].z - Z[first].z, range = hi - lo;
            auto probe = [&]() -> float {
                // When the sharpest level is half a step or more away, going there comes before
                // sampling its neighbours.
                if (2 * std::fabs(z - (zm + Z[m].z)) >= h) return zm + Z[m].z;
                int32_t marks = 0;
                for (size_t i = 0; i < s.history.size(); ++i) {
                    const XYZF& e = s.history[i];
                    if (i == present || e.x != stageX || e.y != stageY) continue;
                    // The marks record which neighbours were already sampled at this exact stage
                    // position: 1 and 4 below, 2 and 8 above, where 1 and 2 mean closer than a
                    // step. With h 0.4, an offset of -0.2 sets 1 and 4, while -0.5 sets only 4.
                    const float d = e.z - zm, q = h / 4;
                    if (d > -h && d < -q) marks |= 1 | 4;
                    else if (d > -2 * h && d <= -h) marks |= 4;
                    else if (d > q && d < h) marks |= 2 | 8;
                    else if (d >= h && d < 2 * h) marks |= 8;
                }
                // Both sides are sampled near and far and the peak is still here, so Z stays.
                if (marks == 15) return z;
                // Sides alternate from probe to probe. A full step on the preferred side is tried
                // first, then one on the other, then half steps; as the marks are not all set, a
                // gap remains to be filled.
                s.direction = -s.direction;
                if (s.direction > 0) {
                    if (!(marks & 8)) return zm + h;
                    if (!(marks & 4)) return zm - h;
                    if (!(marks & 2)) return zm + h / 2;
                    return zm - h / 2;
                }
                if (!(marks & 4)) return zm - h;
                if (!(marks & 8)) return zm + h;
                if (marks & 1) return zm + h / 2;
                return zm - h / 2;
            };
            auto general = [&]() -> float {
                if (last <= 2) return probe();
                // A clear peak goes to the fine probe: the mean of the two ends is under 90 % of
                // its sharpness, and the upper end is at most about 5 % brighter. Ends of 8 and 9
                // against a peak of 10 qualify, 85 < 90.
                if (5 * (Z[first].f + Z[last].f) < 9 * Z[m].f && 19 * Z[last].b < 20 * Z[m].b) return probe();
                if (dxy2(stageX, stageY) > m_fDxy2) return probe();
                if (span >= 10 * h) {
                    // Samples already spread over ten steps without a clear peak: the search grows
                    // by ten steps, upwards first when the top is at least as bright, then
                    // downwards, and returns to the sharpest level once both limits are reached.
                    if (Z[first].b <= Z[last].b) {
                        if (zm + Z[last].z < hi) return zm + Z[last].z + 10 * h;
                        if (zm + Z[first].z > lo) return zm + Z[first].z - 10 * h;
                        return zm + Z[m].z;
                    }
                    if (span < 20 * h) return zm + Z[first].z > lo ? zm + Z[first].z - 10 * h : zm + Z[last].z + 10 * h;
                    // Brightness slope search.
                    float best = 0;
                    int32_t chosen = -1, a = 0;
                    // Compares brightness over windows of roughly 7 to 12 steps; slope is positive
                    // where brightness falls with rising Z. A gap wider than 20 steps is sampled
                    // in its lower part before slopes are trusted.
                    while (a < last - 1) {
                        int32_t j = a + 1;
                        while (j <= last && Z[j].z - Z[a].z < 7 * h) ++j;
                        if (j > last) break;
                        if (Z[j].z - Z[a].z > 20 * h) return zm + Z[a].z + 10 * h;
                        while (j + 1 < last && Z[j + 1].z - Z[a].z < 12 * h) ++j;
                        const float slope = (Z[a].b - Z[j].b) / (Z[j].z - Z[a].z);
                        if (a == 0) {
                            if (slope > 0) {
                                best = slope;
                                chosen = 0;
                            }
                        } else if (slope > 0) {
                            if (slope > best) {
                                best = slope;
                                chosen = j;
                            } else if (chosen == 0) {
                                // A later fall no steeper than the one at the bottom suggests the
                                // steepest part lies lower still, so the search goes below the
                                // samples.
                                return zm + Z[first].z - 10 * h;
                            }
                        }
                        // Moves on by about half a window so that windows overlap: from a = 0 and
                        // j = 8 to a = 5.
                        a = a + 1 + (j - a) / 2;
                    }
                    if (chosen <= 0) return zm;
                    if (zm + Z[last].z < hi) return zm + Z[last].z + 10 * h;
                    if (zm + Z[first].z > lo) return zm + Z[first].z - 10 * h;
                    return zm + Z[m].z + 10 * h;
                }
                if (range > 20 * h) {
                    // A short run of samples without a clear peak is left by ten steps on the side
                    // of its brighter end.
                    s.direction = Z[last].b >= Z[first].b ? 1 : -1;
                    float t = s.direction > 0 ? zm + Z[last].z + 10 * h : zm + Z[first].z - 10 * h;
                    if (static_cast<float>(s.direction) * t > hi + 5 * h) t -= static_cast<float>(s.direction) * (span + 20 * h);
                    return t;
                }
                s.direction = zm <= 0 ? 1 : -1;
                const float t = s.direction > 0 ? zm + Z[last].z + 5 * h : zm + Z[first].z - 5 * h;
                if (static_cast<float>(s.direction) * t <= hi + 2 * h) return t;
                const float t2 = t - static_cast<float>(s.direction) * (span + 10 * h);
                if (static_cast<float>(s.direction) * t2 >= lo - 2 * h) return t2;
                for (int32_t i = 0; i + 1 <= last - 1; ++i)
                    if (Z[i + 1].z - Z[i].z > 4 * h) return zm + (Z[i].z + Z[i + 1].z) / 2;
                return zm + Z[m].z;
            };
            // The sharpest level lies at an end and the opposite end is under 95 % of it, so the
            // peak is probably beyond: go three steps past that end. A peak of 20 against 18
            // qualifies, 360 < 380.
            if (m == first && 20 * Z[last].f < 19 * Z[m].f && 19 * Z[last].b < 20 * Z[first].b)
                target = zm + Z[first].z - 3 * h;
            else if (m == last && 20 * Z[first].f < 19 * Z[m].f && 19 * Z[last].b < 20 * Z[first].b)
                target = zm + Z[last].z + 3 * h;
            else
                target = general();
        }
    }
    // A move is sent only once Z has settled to within half a step of the previous frame;
    // otherwise the sample is kept and the target dropped.
    if (std::fabs(z - s.lastZ) < h / 2) {
        target = std::clamp(target, lo, hi);
        // The outer 5 % at either end counts as over range: 1.4 for a range of -14 to 14.
        const float edge = (hi - lo) / 20;
        if (target <= lo + edge || target >= hi - edge)
            m_run |= FOCUS_OVER_RANGE;
        else
            m_run &= ~FOCUS_OVER_RANGE;
        // Getting the same target twice running is what marks the focus as settled.
        if (target != s.lastTarget) {
            m_run |= FOCUS_MOVING;
            s.lastTarget = target;
        } else {
            m_run &= ~FOCUS_MOVING;
        }
        root->MoveStage("Z", target, ctx, 0x1000100, nullptr, 0, 0, 0);
    }
    s.lastZ = z;
    if (dxy2(stageX, stageY) > m_fDxy2) {
        s.refX = stageX;
        s.refY = stageY;
        s.stackCount = 0;
    }
    ShowFromStack(frame, frameBytes, f, zm, h, mode, composite);
    return 0;
}

// The sign of stackCount tells the two displays apart: negative counts the showings of the held
// frame, zero or more counts the filled places. Each display discards a count left by the other.
void CVQManager::ShowFromStack(uint8_t* frame, size_t bytes, float f, float z, float h, int32_t mode,
                               const std::function<void()>& composite) {
    VQFocusState& s = m_Focus;
    if (s.stack.size() != 5 * bytes) return;
    if (!(mode & 4)) {
        // Sharpest-frame display: place 0 holds the best frame, shown until a
        // sharper one comes or 25 frames passed.
        if (s.stackCount >= 0 || f > s.stackF[0] || std::fabs(z - s.stackZ[0]) < h / 3 || s.stackCount < -25) {
            // Returning to within a third of a step of the held Z also renews the frame, so the
            // picture at the best position stays live.
            std::memcpy(s.stack.data(), frame, bytes);
            s.stackF[0] = f;
            s.stackZ[0] = z;
            s.stackCount = -1;
        } else {
            std::memcpy(frame, s.stack.data(), bytes);
            --s.stackCount;
        }
        return;
    }
    // Extended-focus display: the frame takes the place of the nearest Z, a
    // free one, or the least sharp one; the composite of the stack is shown.
    if (s.stackCount < 0) s.stackCount = 0;
    // Replacing a frame within half a step keeps the stack spread over different Z.
    int32_t place = -1;
    for (int32_t k = 0; k < s.stackCount; ++k)
        if (std::fabs(s.stackZ[k] - z) < h / 2 && (place < 0 || std::fabs(s.stackZ[k] - z) < std::fabs(s.stackZ[place] - z)))
            place = k;
    if (place < 0 && s.stackCount < 5) place = s.stackCount++;
    // With all five places taken the least sharp frame goes, even if the new one is less sharp
    // still.
    if (place < 0) {
        place = 0;
        for (int32_t k = 1; k < 5; ++k)
            if (s.stackF[k] < s.stackF[place]) place = k;
    }
    // The raw frame is stored before the composite overwrites it, so no composite enters the
    // stack.
    std::memcpy(s.stack.data() + static_cast<size_t>(place) * bytes, frame, bytes);
    s.stackF[place] = f;
    s.stackZ[place] = z;
    s.newest = place;
    if (s.stackCount >= 2) composite();
}

// Sweeps Z from lo to hi by one step per call made with the motor at rest. scanCounter holds the
// number of moves sent, and 1000000 marks the sweep as finished.
int32_t CVQManager::DebugFocusScan(float z, float f, float b, float lo, float hi, float h, int32_t motorState,
                                   CVQStatus* ctx) {
    VQFocusState& s = m_Focus;
    IVQRoot* root = Root();
    int32_t& c = s.scanCounter;
    if (c >= 1000000) {
        Params(ctx)["WYmode"] &= ~8;
        c = 0;
        return 0;
    }
    // The first two counts belong to the approach to lo and are not logged.
    if (c >= 2) {
        // Sharpness and brightness against Z, one line per frame, in the user's data folder.
        const std::filesystem::path folder = kestrola::os::userDataFolder() / "Debug";
        for (const auto& [name, value] : {std::pair<const char*, float>{"f.txt", f}, {"l.txt", b}})
            if (FILE* file = std::fopen((folder / name).string().c_str(), "a")) {
                std::fprintf(file, "%.2f;%g\n", static_cast<double>(z), static_cast<double>(value));
                std::fclose(file);
            }
    }
    if (motorState & 1) return 0;
    // With lo -14 and h 0.4, count 5 goes to -12.
    const float t = lo + static_cast<float>(c) * h;
    ++c;
    if (t > hi) {
        // Past the upper limit Z returns to 0, and the next call clears the debug bit and resets
        // the counter.
        c = 1000000;
        root->MoveStage("Z", 0.0, ctx, 0x100, nullptr, 0, 0, 0);
    } else {
        root->MoveStage("Z", t, ctx, 0x100, nullptr, 0, 0, 0);
    }
    return 0;
}
