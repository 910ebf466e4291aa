// The tiles and the input-event handler of VQTiler.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

#include "sdk/name_key.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_motor_codes.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"
#include "sdk/vq_widget_table.h"
#include "tiler.h"

namespace {

IVQRoot* Root() { return TilerModule().Root(); }
int32_t Key() { return TilerModule().Key(); }

// Button and check box callbacks are plain functions, so this one leads back into the class. The
// object must be the CVQManager that was handed to the panel writer as this; the cast does not
// check it.
int32_t InitMotorProc(void* object, int32_t p1, int32_t p2, CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->InitMotor(p1, p2, ctx);
}

int32_t OperHProc(void* object, int32_t p1, int32_t p2, CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->OperH(p1, p2, ctx);
}

// The entry of the current position of motor (a name key).
CVQVar MotorEntry(const CVQStatus* ctx, int32_t motor) {
    // Three lookups lead to the entry: the motor key gives its selector, the first MotorPos value
    // of that selector gives the position, and the position picks the entry below the motor. The
    // result therefore changes with the position and is looked up afresh on each call.
    const CVQVar config = ConfigRoot(ctx);
    const int32_t selector = config["Hardware"]["Selectors"][motor].Get(-1);
    const int32_t position = config["Common"]["MotorPos"][selector][0];
    return config["Hardware"]["Motors"][motor][position];
}

// InitializeSystem uses this list twice: to move these stages in this order, and to leave them out
// of its later pass over the configured motors. Video must stay first, as index 0 gets its own
// target and flags; the loop's bound of 7 is a separate literal.
constexpr const char* kInitialised[7] = {"Video", "Slit", "Hole", "Grating", "Filter", "Transmission", "Spectro"};

}  // namespace

int32_t CVQManager::BuildUserTile(IVQWidger*, CVQStatus* ctx) {
    // The start-up options live in the data manager's panel (event type 6).
    static_cast<void>(static_cast<int32_t>(ConfigRoot(ctx)["Setup"]["UserGUI"]["AppMode"]));
    return 0;
}

int32_t CVQManager::BuildDataRangeTile(IVQWidger* w, CVQStatus* ctx) {
    IVQRoot* root = Root();
    const CVQVar cur = CurrentRoot(ctx);
    // A current data number of 0 in the context means none is set there, and ActData decides.
    const int32_t d = ctx->m_nCurrData != 0 ? ctx->m_nCurrData : cur["ActData"].Get(-1);
    CVQVar data = cur["Datas"][d];
    const CVQVar sizes = ParamRoot(ctx)["Params"]["VQApplicator"]["Sizes"];
    const int32_t a = root->GetMatrixSize(&data, nullptr, nullptr, nullptr, nullptr, nullptr);
    CVQPanelWriter p(w, ctx, Key(), this);
    p.SetCurrentFrame("Data range");
    p.Section("Data range", nullptr, 0x400, 1, true, CVQPanelWriter::SkinMode(ctx), 137);
    p.Grid(139, 0, 1);
    p.Grid(141, 2, 5);
    // Five headings, so each row below must also add five cells in the order letter, Size, Step,
    // From, To.
    for (const char* head : {"", "Size", "Step", "From", "To"}) p.Add(VQW_KIND_SMALL_LABEL, head);
    auto edit = [&](const CVQVar& node) {
        p.Property(VQWP_NEXT_OPTIONS, 2048);
        p.Add(VQW_KIND_EDIT, nullptr, &node, 0x8000001, 0);
        p.NoCommand();
        p.Size(6);
    };
    // The result of GetMatrixSize serves as the highest axis index: 2 gives rows for axes 2, 1 and
    // 0, and a negative result gives no row.
    for (int32_t j = a; j >= 0; --j) {
        const std::string type = data["Matrix"]["Axis"][j]["Type"].GetString().c_str();
        // Taking the first letter also works for an empty type, which gives an empty label.
        p.Add(VQW_KIND_SMALL_LABEL, type.substr(0, 1).c_str());
        p.Size(1.5);
        if (j != 0) {
            // The slots of Sizes are not in column order: Size is slot 0, Step slot 3, From slot 1
            // and To slot 2. Axis 0 has no Size or Step, so two empty labels keep its From and To
            // in their columns.
            edit(sizes[j][0]);
            edit(sizes[j][3]);
        } else {
            p.Label("");
            p.Label("");
        }
        edit(sizes[j][1]);
        edit(sizes[j][2]);
    }
    // One Close for each of the two grids and one for the section.
    p.Close();
    p.Close();
    p.Close();
    return 0;
}

// Adds a link with an "Init" pop-up entry, for the slit, hole and edge cut motors only. The name
// keys are hashed once, on the first call, even if that call has no widger. handled goes both
// ways: its incoming value is passed on with the link, and it becomes 1 once the group is written;
// for other motors it stays untouched.
void CVQManager::MotorGroup(int32_t motor, IVQWidger* w, int32_t* handled, CVQStatus* ctx) {
    if (!m_bKeys) {
        m_nSlit = static_cast<int32_t>(GetHash("Slit"));
        m_nHole = static_cast<int32_t>(GetHash("Hole"));
        m_nEdgeCut = static_cast<int32_t>(GetHash("EdgeCut"));
        m_bKeys = true;
    }
    if (!w || (motor != m_nSlit && motor != m_nHole && motor != m_nEdgeCut)) return;
    const std::string name = MotorEntry(ctx, motor)["Name"].GetString().c_str();
    CVQPanelWriter p(w, ctx, Key(), this);
    p.Add(VQW_KIND_LINK, name.c_str(), nullptr, handled ? static_cast<uint32_t>(*handled) : 0);
    p.NoCommand();
    p.Open();
    p.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 0x1000, 1);
    p.Open();
    p.Add(VQW_KIND_MENU_ENTRY, "Init");
    p.Bind(InitMotorProc, motor, 0, "&CVQManager::InitMotor,GetParam_(Param2),GetParam_()");
    p.Close();
    p.Close();
    if (handled) *handled = 1;
}

// Both boxes work on the one Profile value, whose bits 1 and 2 event 3 reads later. Their command
// runs OperH, which raises the CCD area's refresh count.
void CVQManager::ProfileGroup(IVQWidger* w, CVQStatus* ctx) {
    if (!w) return;
    CVQPanelWriter p(w, ctx, Key(), this);
    p.Label("Show profile");
    p.Grid(218, 0x40000001, 100);
    const CVQVar profile = ParamRoot(ctx)["Params"][Key()]["Profile"];
    const char* command = "&CVQManager::OperH,GetParam_(VQI_OPERH_PROFILE),GetParam_()";
    p.Add(VQW_KIND_CHECK, "X", &profile, 0, -2);
    p.Bind(OperHProc, VQI_OPERH_PROFILE, 0, command);
    p.Add(VQW_KIND_CHECK, "Y", &profile, 0, -3);
    p.Bind(OperHProc, VQI_OPERH_PROFILE, 0, command);
    p.Close();
}

// Writes up to 256 bytes including the terminator. The buffer stays as it was when the label is
// not due, so a caller must not expect text after each call.
void CVQManager::WindowLabel(char* buffer, CVQStatus* ctx) {
    IVQRoot* root = Root();
    if (!buffer) return;
    int32_t state = 0;
    root->MoveMotor("Spectro", ctx, VQMF_VALUE, &state, nullptr);
    // Leaving before the motor count and unit are stored lets a later call still write the label.
    if (state & 1) return;
    const int32_t m = root->RootCall(VQR_MOTOR_COUNT, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr);
    const CVQVar info = CurrentRoot(ctx)["Info"];
    const int32_t u = info["IndexUnit"];
    // The text is made only when the motor count or the unit differs from the last label; a
    // repeated call with both unchanged writes nothing.
    if (m == m_nLabelMotors && u == m_nLabelUnit) return;
    m_nLabelMotors = m;
    m_nLabelUnit = u;
    float window[2] = {300, 400};
    root->ComputeSpectralAxis(window, 2, nullptr, "nm", nullptr, 0, nullptr);
    const std::string unit = info["NameUnits"][u].GetString().c_str();
    double lo = root->ConvertUnits(window[0], "nm", unit.c_str(), nullptr, nullptr, 1, nullptr, 6, 0);
    double hi = root->ConvertUnits(window[1], "nm", unit.c_str(), nullptr, nullptr, 1, nullptr, 6, 0);
    // Reciprocal units turn the order round: 300 nm is about 33333 1/cm and 400 nm is 25000 1/cm.
    if (lo > hi) std::swap(lo, hi);
    const std::string shortUnit = info["NameBUnits"][u].GetString().c_str();
    // Narrow ranges keep their decimals: 300 to 400 nm is about 3.1 to 4.13 eV, which rounding
    // would reduce to 3 and 4. The doubled percent sign leaves a literal %1 before the lower
    // number, so 300 and 400 with "nm" give "<%1300...400 nm>".
    if (hi - lo < 10)
        std::snprintf(buffer, 256, "Single window <%%1%g...%g %s>", lo, hi, shortUnit.c_str());
    else
        std::snprintf(buffer, 256, "Single window <%%1%i...%i %s>", static_cast<int32_t>(std::lround(lo)),
                      static_cast<int32_t>(std::lround(hi)), shortUnit.c_str());
}

void CVQManager::StartUpOptions(IVQWidger* w, CVQStatus* ctx) {
    if (!w) return;
    CVQPanelWriter p(w, ctx, Key(), this);
    const CVQVar mode = ConfigRoot(ctx)["Setup"]["UserGUI"]["AppMode"];
    // Both boxes edit the same AppMode number, each with a different single bit as its last
    // argument.
    p.Add(VQW_KIND_CHECK, "Show init instrument startup", &mode, 0, 0x400000);
    p.NoCommand();
    p.Add(VQW_KIND_CHECK, "Hide laser safety warning", &mode, 0, 0x800000);
    p.NoCommand();
}

void CVQManager::InitializeSystem(CVQStatus* ctx) {
    IVQRoot* root = Root();
    CVQParList none;
    root->CallModule("Instrument", nullptr, &none, ctx, VQM_NAME_IS_SELECTOR);
    root->RootCall(VQR_PROGRESS, ctx, -1, -1, const_cast<char*>("Initializing system\x85"), nullptr, nullptr,
                   nullptr);
    // The shutter is sent to 0 ahead of the other stage moves below.
    root->MoveStage("LaserShutter", 0, ctx, VQMS_NO_WAIT, nullptr, 0, 0, 0);
    // The driver's key as the selector stores it; a damaged value (NaN, out of
    // range) names no driver.
    const int32_t instrument = VQClampToInt32(root->MoveMotor("Instrument", ctx, VQMF_VALUE, nullptr, nullptr));
    for (int32_t k = 0; k < 7; ++k) {
        // With this driver the Video step becomes a sequence: Trino to 1, up to six pauses of 500,
        // then Video to 0. A stop only cuts the pauses short; the Video move and the remaining
        // stages still follow. With another driver Video goes straight to 1.
        if (k == 0 && instrument == static_cast<int32_t>(GetHash("VQQuintar"))) {
            root->MoveStage("Trino", 1, ctx, 0, nullptr, 0, 0, 0);
            for (int32_t i = 0; i < 6 && !(ctx && ctx->IsStopped()); ++i) VQPause(root, 500, ctx);
            root->MoveStage("Video", 0, ctx, VQMS_NO_WAIT, nullptr, 0, 0, 0);
        } else {
            root->MoveStage(kInitialised[k], k == 0 ? 1 : 0, ctx, k == 0 ? VQMS_NO_WAIT : VQMS_NO_WAIT | VQMS_RESEND,
                            nullptr, 0, 0, 0);
        }
    }
    const CVQVar config = ConfigRoot(ctx);
    const CVQVar motors = config["Hardware"]["Motors"];
    for (int32_t i = 0; i < motors.GetSize(); ++i) {
        const int32_t key = motors[i].GetID();
        bool named = false;
        for (const char* name : kInitialised) named = named || key == static_cast<int32_t>(GetHash(name));
        const int32_t mode = MotorEntry(ctx, key)["Mode"];
        // A motor qualifies with both 0x20 and 0x800000 set, none of the bits 1, 4 and 8, and no
        // place in the list above, whose stages have already been moved. A mode of 0x800020
        // passes, 0x800021 does not.
        if ((mode & 0x20) && (mode & 0x800000) && !(mode & 0x0D) && !named) {
            root->MoveStage(VQKeyAsText(static_cast<uint32_t>(key)), 0, ctx, VQMS_NO_WAIT | VQMS_BY_KEY | VQMS_RESEND, nullptr, 0, 0, 0);
        }
    }
}

// Sends the motor to the value kept for it in the acquisition setup, not to a fixed zero. Motors
// whose current entry has Names get one more flag.
int32_t CVQManager::InitMotor(int32_t motor, int32_t, CVQStatus* ctx) {
    const double v = ParamRoot(ctx)["Params"]["VQAcquisition"]["Setup"][motor];
    const int32_t c = MotorEntry(ctx, motor)["Names"].GetSize();
    Root()->MoveStage(VQKeyAsText(static_cast<uint32_t>(motor)), v, ctx, c != 0 ? 0x9000 + VQMF_VISIBLE_ENTRY : 0x9000, nullptr, 0, 0, 0);
    return 0;
}

int32_t CVQManager::OperH(int32_t what, int32_t, CVQStatus* ctx) {
    if (what == VQI_OPERH_PROFILE) CurrentRoot(ctx)["Areas"]["CCD"]["Refresh"] += 1;
    return 0;
}

// The meaning of n and the pointers depends on the event type, so each case does its own casts.
// Handlers use Root() without a check, hence the test up front. Unknown types are ignored, and the
// result is 0 in every case.
int32_t CVQManager::OnTilerEvent(int32_t type, int32_t n, void* p1, void* p2, void* p3, void*, CVQStatus* ctx) {
    if (!Root()) return 0;
    switch (type) {
        case 1:
            MotorGroup(n, static_cast<IVQWidger*>(p1), static_cast<int32_t*>(p2), ctx);
            break;
        case 2:
            ProfileGroup(static_cast<IVQWidger*>(p1), ctx);
            break;
        case 3: {
            // The caller's two numbers are only ever cleared, never set: a Profile of 2 zeroes the
            // second and leaves the first, 3 zeroes both, 0 neither.
            const int32_t profile = ParamRoot(ctx)["Params"][Key()]["Profile"];
            if ((profile & 1) && p1) *static_cast<int32_t*>(p1) = 0;
            if ((profile & 2) && p2) *static_cast<int32_t*>(p2) = 0;
            break;
        }
        case 4:
            if (p1) static_cast<const CVQVar*>(p1)->SetDefault(2);
            break;
        case 5:
            WindowLabel(static_cast<char*>(p1), ctx);
            break;
        case 6:
            StartUpOptions(static_cast<IVQWidger*>(p1), ctx);
            break;
        case 7:
            InitializeSystem(ctx);
            break;
        case VQ_INPUT_EVENT_WIDGETS:
            // p2 and p3 stay untyped because their content varies: with a message they are the
            // widget table and a pointer to its count, while a declaration has no message and
            // brings its text in p3.
            HandleWidgetEvent(n, static_cast<const MSG*>(p1), p2, p3, ctx);
            break;
        default:
            break;
    }
    return 0;
}
