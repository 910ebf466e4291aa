// The macro spot: a spiral of 257 jumps around the spot centre that the card
// repeats by itself, its conversion from lengths to card units through the
// image scale and the objective's calibration, and the card's loading at the
// first drawing.

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "modules/acquisition/shared/driver_folders.h"
#include "sdk/vq_int_range.h"
#include "rtc4_card.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_motor_codes.h"
#include "tandrel.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kPatternPoints = 257;

// The folder of this module's own library: the card's files lie beside it.
std::filesystem::path ModuleFolder() {
    Dl_info info{};
    // The address of any function in this library would do. When the lookup fails the path is
    // empty, and the card's files are then sought in the working folder.
    if (::dladdr(reinterpret_cast<void*>(&TandrelStage), &info) == 0 || !info.dli_fname) return {};
    return std::filesystem::path(info.dli_fname).parent_path();
}

void Report(CVQStatus* ctx, const char* message) {
    TandrelModule().Root()->ReportError("Tandrel", 1, message, 0, 0, ctx, 0);
}

// A card coordinate: the low 16 bits of the whole number.
int16_t Card(int64_t value) {
    // Nothing is held at the edge of the field here, the value wraps: 40000 becomes -25536.
    return static_cast<int16_t>(value);
}

}  // namespace

// The index selects the calibration entry, for the drawing and for the panel's scale rows alike.
int32_t TandrelObjective(CVQStatus* ctx) {
    return static_cast<int32_t>(
        TandrelModule().Root()->MoveMotor("Objective", ctx, VQMF_ENTRY_INDEX, nullptr, nullptr));
}

void GetScanScale(CVQStatus* ctx, double* fx, double* fy) {
    // Both stay 1 when no service answers; the list carries their addresses, so the call writes
    // straight into them.
    double scaleX = 1, scaleY = 1;
    CVQParList list("ScaleX", CVQPar(static_cast<void*>(&scaleX)), "ScaleY",
                    CVQPar(static_cast<void*>(&scaleY)));
    TandrelModule().Root()->CallModule("VQService", "OperScale", &list, ctx, 0);
    const int32_t o = TandrelObjective(ctx);
    const CVQVar scale = TandrelDevice(ctx)["MacroScale"][o];
    // The calibration is written where missing whatever the image scale.
    auto factor = [](const CVQVar& calibration, double image) {
        // Card units per unit of length: a calibration of 34 at an image scale of 0.5 gives 34 /
        // 0.5 * 50 = 3400. An image scale or calibration of 0 gives a factor of 1, so no caller
        // divides by 0 or loses the axis.
        const double units = calibration.SetDefault(34.0).Get(34.0);
        const double f = image == 0 ? 1 : std::fabs(units / image) * 50;
        return f == 0 ? 1 : f;
    };
    *fx = factor(scale[0], scaleX);
    *fy = factor(scale[1], scaleY);
    // With swapped axes the card's X is driven by the stage's Y, so the factors change places as
    // the coordinates do in the callers.
    if (static_cast<int32_t>(TandrelDevice(ctx)["MacroFlags"]) & 1) std::swap(*fx, *fy);
}

int32_t CVQStage::LoadScanCard(CVQStatus* ctx) {
    // This also answers 0 for a card that failed before, so that the failure is reported once.
    // Callers have to look at cardState and not only at the result.
    if (cardState != 0) return 0;
    const std::filesystem::path folder = ModuleFolder();
    std::vector<std::filesystem::path> folders{folder};
    for (const std::string& f : AcquisitionDriverFolders()) folders.emplace_back(f);
    cardState = BindRTC4(folders);
    if (cardState == -1) {
        Report(ctx, "Cannot load RTC4DLL.DLL");
        return E_FAIL;
    }
    // The correction table goes first, then the program; a refusal of either sets the state to -1,
    // and no later drawing touches the card.
    const VQRtc4Calls& card = Rtc4();
    // The card's files by their path beside the module; the working folder stays as it is.
    if (card.load_correction_file((folder / "cor_1to1.ctb").string().c_str(), 1, 1.0, 1.0, 0.0,
                                  0.0, 0.0) != 0) {
        Report(ctx, "Cannot load cor_1to1.ctb");
        cardState = -1;
        return E_FAIL;
    }
    if (card.load_program_file((folder / "RTC4D2.hex").string().c_str()) != 0) {
        Report(ctx, "Cannot load RTC4D2.hex");
        cardState = -1;
        return E_FAIL;
    }
    card.set_laser_mode(4);
    card.set_standby(0, 0);
    card.set_scanner_delays(0, 0, 0);
    card.set_laser_delays(0, 0);
    return 0;
}

// Coordinates are tenths of the panel's length unit, relative to the stored offsets. Shape is the
// stored index plus 1, with 0 for no shape. Every spot drawing and parking passes through here,
// and the first one loads the card.
int32_t CVQStage::DrawSpot(int32_t mode, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                           int32_t shape, CVQStatus* ctx) {
    std::lock_guard guard(lock);
    IVQRoot* root = TandrelModule().Root();
    // Re-issue the XY stage's position, unless the mirror is that stage itself:
    // its own motor calls would come back here.
    // A damaged stored value names no stage rather than an undefined one.
    const int32_t chosen =
        VQClampToInt32(root->MoveMotor("StageXY", ctx, VQMF_VALUE, nullptr, nullptr));
    if (chosen != TandrelModule().Key())
        root->MoveStage("StageXY", 0.0, ctx, (mode & 0x10) ? 0x100100 : 0x100000, nullptr, 0, 0, 0);
    // Published before the card is looked at, so the flag is up to date even where the card has
    // failed.
    spotFlag = shape != 0 && (x1 != x2 || y1 != y2) ? 1 : 0;
    ParamRoot(ctx)["Locals"]["VQAcquisition"]["Temp"]["TandMode"] = spotFlag;
    if (cardState == -1) return E_FAIL;
    if (cardState == 0) {
        LoadScanCard(ctx);
        if (cardState == -1) return E_FAIL;
    }
    cardState = 1;
    // The stored height is ignored for a square (3) and a circle (4).
    if (shape == 3 || shape == 4) y1 = x1, y2 = x2;
    double fx = 1, fy = 1;
    GetScanScale(ctx, &fx, &fy);
    // The factors are per whole unit and the coordinates are tenths: 3400 becomes 340, so a corner
    // at 5 tenths lies at 1700.
    const double r = fx / 10, s = fy / 10;
    int32_t ox0 = offsetX, oy0 = offsetY;
    const CVQVar flags = TandrelDevice(ctx)["MacroFlags"];
    if (static_cast<int32_t>(flags) & 2) ox0 = -ox0, std::swap(x1, x2);
    if (static_cast<int32_t>(flags) & 4) oy0 = -oy0, std::swap(y1, y2);
    // This comes after the inversions, and GetScanScale has swapped its factors already, so each
    // value still meets the factor of its own axis.
    if (static_cast<int32_t>(flags) & 1) std::swap(ox0, oy0), std::swap(x1, y1), std::swap(x2, y2);
    // Lengths beyond the range of card units are held at its ends.
    const int32_t ox = VQClampToInt32(ox0 * r), oy = VQClampToInt32(oy0 * s);
    int32_t X1 = VQClampToInt32(x1 * r), X2 = VQClampToInt32(x2 * r);
    int32_t Y1 = VQClampToInt32(y1 * s), Y2 = VQClampToInt32(y2 * s);
    const VQRtc4Calls& card = Rtc4();
    // Compared in card units, so a spot too small for the scale parks as well: at a factor of 1,
    // corners at -3 and 3 tenths both become 0.
    if (shape == 0 || (X1 == X2 && Y1 == Y2)) {
        // The card repeats the spiral by itself, so it has to be stopped before the mirror can
        // rest at the centre.
        card.stop_execution();
        card.goto_xy(Card(ox), Card(oy));
        return 0;
    }
    // An inversion leaves the corners exchanged; in order again, they give half sizes that are not
    // negative.
    if (X1 > X2) std::swap(X1, X2);
    if (Y1 > Y2) std::swap(Y1, Y2);
    card.stop_execution();
    card.set_start_list(1);
    card.set_jump_speed(TandrelDevice(ctx)["MacroSpeed"].SetDefault(1000).Get(1000.0));
    // In reals: corners at the range's ends would overflow a count.
    const double left = X1, right = X2, bottom = Y1, top = Y2;
    const double hx = (right - left) * 0.5, hy = (top - bottom) * 0.5, cx = (left + right) * 0.5,
                 cy = (bottom + top) * 0.5;
    // Rectangle and square step by quarter turns from 45 degrees, so the points run out along the
    // four diagonals. Ellipse and circle wind about 11 turns instead.
    const bool spiral = shape == 1 || shape == 3;
    for (int i = 0; i < kPatternPoints; ++i) {
        // Grows from 0 to 1, both included, so the first jump is at the centre and the last at
        // full size: for a half width of 1700, cos 45 degrees puts it at 1202.
        const double t = i / 256.0;
        const double angle =
            spiral ? (i + 0.5) * kPi / 2 : t * 2 * kPi * std::sqrt(122.23099629457562);
        // The pattern is cut to whole units before the offset is added, so it keeps its form
        // wherever the centre lies.
        card.jump_abs(Card(static_cast<int64_t>(std::cos(angle) * hx * t + cx) + ox),
                      Card(static_cast<int64_t>(std::sin(angle) * hy * t + cy) + oy));
    }
    card.set_end_of_list();
    card.execute_list(1);
    card.start_loop();
    return 0;
}

int32_t CVQStage::SetSpot(int32_t mode, CVQStatus* ctx, double sizeXIn, double sizeYIn) {
    const CVQVar p = TandrelParams(ctx);
    const int32_t run = p["MacroRun"];
    // With "Auto" this mode bit parks the spot; other calls in "Auto" go on and draw.
    if ((mode & 0x40000) && run == 2) {
        DrawSpot(mode, 0, 0, 0, 0, 0, ctx);
        sizeX = sizeY = 0;
        return 0;
    }
    if (run == 0) {
        DrawSpot(mode, 0, 0, 0, 0, 0, ctx);
        sizeX = sizeY = 0;
        return 0;
    }
    // A call with both sizes 0 brings no pixel and keeps the stored spot. Otherwise the pixel
    // replaces the user's size and the shape becomes a rectangle.
    if ((static_cast<int32_t>(p["MacroMode"]) & 1) && (sizeXIn != 0 || sizeYIn != 0)) {
        p["MacroX"] = sizeXIn;
        p["MacroY"] = sizeYIn;
        p["MacroShape"] = 0;
    }
    const double w = p["MacroX"].SetDefault(10.0).Get(10.0) * 10;
    const double h = p["MacroY"].SetDefault(10.0).Get(10.0) * 10;
    // Kept for the redraw after a move, which uses these sizes and not the settings.
    sizeX = VQClampToInt32(w);
    sizeY = VQClampToInt32(h);
    // Each half is cut toward zero by itself: a width of 3.3 is 33 tenths, with corners at -16 and
    // 16.
    DrawSpot(mode, VQClampToInt32(-0.5 * w), VQClampToInt32(-0.5 * h), VQClampToInt32(w - 0.5 * w),
             VQClampToInt32(h - 0.5 * h),
             static_cast<int32_t>(p["MacroShape"]) + 1, ctx);
    return 0;
}

// Kind 0 follows the run setting, 1 redraws at the last size, 2 parks. The answer is 0 even when
// the card has failed.
int32_t CVQStage::RunSpot(void* object, int32_t kind, int32_t, CVQStatus* ctx) {
    auto& stage = *static_cast<CVQStage*>(object);
    const CVQVar p = TandrelParams(ctx);
    bool park = kind == 2;
    if (kind == 0) {
        const int32_t run = p["MacroRun"];
        const int32_t state = TandrelModule().Root()->RootCall(VQR_STATE_FLAGS, ctx, 0, 0, nullptr,
                                                               nullptr, nullptr, nullptr);
        // "Auto" draws only while the core state has the bit of value 2.
        park = run == 0 || (run == 2 && !(state & 2));
    }
    if (park) {
        // Parking goes to the shifted centre, since DrawSpot still adds the offsets.
        stage.DrawSpot(0, 0, 0, 0, 0, 0, ctx);
        stage.sizeX = stage.sizeY = 0;
        return 0;
    }
    int32_t w = VQClampToInt32(p["MacroX"].SetDefault(10.0).Get(10.0) * 10);
    int32_t h = VQClampToInt32(p["MacroY"].SetDefault(10.0).Get(10.0) * 10);
    // A redraw ignores "MacroRun": after parking both sizes are 0, so the corners meet and the
    // mirror only moves to the new centre. The shape is still the current setting.
    if (kind == 1) w = stage.sizeX, h = stage.sizeY;
    stage.sizeX = w;
    stage.sizeY = h;
    stage.DrawSpot(0, w / -2, h / -2, w - w / 2, h - h / 2, static_cast<int32_t>(p["MacroShape"]) + 1,
                   ctx);
    return 0;
}
