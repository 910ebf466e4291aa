// The configuration page of the motor-library spectrometer: the polariser
// calibrations, the trinocular camera table, the notch per laser with the
// switch box's external-laser option, and the debug move; the two commands
// behind it.

#include <string>

#include "belcour.h"
#include "modules/acquisition/shared/panel_frame.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_widget_kinds.h"

namespace {

constexpr uint32_t kDisabled = 0x100;
constexpr uint32_t kEdit = 0x8000000;
// Handed to Debug as its flags by the "Init" button, and from there on to the move.
constexpr int32_t VQB_MOTOR_INIT = 0x8000;
constexpr uint32_t kRawByKey = 0x1001;

// Button callbacks are plain functions, so the object arrives as an untyped pointer. The cast is
// unchecked: bind this only on a panel whose writer was created with a CVQInstrument.
int32_t CalibrProc(void* o, int32_t p1, int32_t, CVQStatus* ctx) {
    return static_cast<CVQInstrument*>(o)->Calibr(p1, ctx);
}

int32_t DebugProc(void* o, int32_t p1, int32_t, CVQStatus* ctx) {
    return static_cast<CVQInstrument*>(o)->Debug(p1, ctx);
}

void Frame(CVQPanelWriter& panel, const char* title, int32_t head) {
    OpenPanelFrame(panel, {title, 0x80400, 0x10400, 0x88000, head}, panel.Ctx());
}

// A list may be longer than the 32-bit masks: position i has bit i mod 32,
// as the motor hook reads it.
uint32_t BitOf(int32_t position) {
    return 1u << (static_cast<uint32_t>(position) % 32);
}

// Tested unsigned, so that bit 31 works like the others; position 33 tests bit 1.
bool Bit(int32_t word, int32_t bit) {
    return (static_cast<uint32_t>(word) & BitOf(bit)) != 0;
}

}  // namespace

// Measures how many units a polariser needs for half a turn and stores the degrees per unit in
// "Af". It blocks for two full moves.
int32_t CVQInstrument::Calibr(int32_t which, CVQStatus* ctx) {
    const char* motor = which != 0 ? "LightPol" : "CameraPol";
    const char* key = VQKeyAsText(static_cast<uint32_t>(Hash(motor)));
    IVQRoot* root = Root();
    // The backward run has to come first: it puts the polariser at its lower end, from which the
    // forward run is then counted.
    root->MoveStage(key, -300, ctx, kRawByKey, nullptr, 0, 0, 0);
    root->MoveStage(key, 300, ctx, kRawByKey, nullptr, 0, 0, 0);
    // The forward move ends at the polariser's switch: half a turn.
    const auto n = static_cast<int32_t>(root->MoveMotor(key, ctx, kRawByKey, nullptr, nullptr));
    // Only 11 to 279 is accepted. A value near 300 means that the move ran its full length without
    // meeting the switch, one near 0 that it hardly moved. "Af" then keeps its old value.
    if (n < 11 || n > 279) {
        root->ReportError("Cannot find switch", 1, "Belcour", 0, 0, ctx, 0);
        return 0;
    }
    // For example, 90 units for the half turn give 2, the value the device record starts with.
    Motor(ctx, motor)["Af"] = 180.0 / n;
    return 0;
}

// Moves the motor named in "MDebug" to "PDebug". Bit 0 is set on every call; "Run" adds nothing to
// it and "Init" adds VQB_MOTOR_INIT.
int32_t CVQInstrument::Debug(int32_t flags, CVQStatus* ctx) {
    const CVQVar par = BelcourModule().Params(ctx);
    // Copied into a string of its own, because the character pointer must outlive the temporary it
    // comes from.
    const std::string name = par["MDebug"].GetString().c_str();
    const double target = par["PDebug"];
    Root()->MoveStage(name.c_str(), target, ctx, static_cast<uint32_t>(flags) | 1, nullptr, 0, 0,
                      0);
    return 0;
}

// Builds the page from top to bottom. Each Frame and each Grid stays open until its own Close, so
// the Close calls have to balance; a missing one would nest the following frame in the previous.
int32_t CVQInstrument::OnConfigTree(IVQWidger* w, CVQStatus* ctx) {
    CVQPanelWriter panel(w, ctx, Key(), this);
    const CVQVar cfg = ConfigRoot(ctx);

    Frame(panel, "Calibration", 2);
    panel.Add(VQW_KIND_BUTTON, "Camera polarizer", nullptr, 0x10);
    panel.Bind(CalibrProc, 0, 0, "&CVQInstrument::Calibr,GetParam_(0),0");
    panel.Add(VQW_KIND_BUTTON, "Light polarizer", nullptr, 0x10);
    panel.Bind(CalibrProc, 1, 0, "&CVQInstrument::Calibr,GetParam_(1),0");
    panel.Close();

    Frame(panel, "Trino camera", 1);
    const CVQVar trino = Motor(ctx, "Trino");
    const int32_t positions = trino["Names"].GetSize();
    // One column more than there are positions, for the row captions: the empty label above and
    // "Camera" below.
    panel.Grid(469, 0, positions + 1);
    panel.Label(nullptr);
    for (int32_t i = 0; i < positions; ++i) panel.Label(trino["Names"][i].GetString().c_str());
    panel.Label("Camera");
    const CVQVar camera = trino["Camera"];
    for (int32_t i = 0; i < positions; ++i) {
        panel.Grid(479, 0, 3);
        // All check boxes share this one word, each owning the bit of its position. The number
        // beside a box can be edited only while its bit is set, the same bit OnMotor tests before
        // it switches the camera.
        const int32_t mask = camera;
        const CVQVar number = trino["Cameras"][i];
        panel.Add(VQW_KIND_EDIT, nullptr, &number, kEdit | (Bit(mask, i) ? 0 : kDisabled), 4);
        panel.NoCommand();
        panel.Size(4, 0);
        panel.Add(VQW_KIND_CHECK, nullptr, &camera, 0, static_cast<int32_t>(BitOf(i)));
        panel.NoCommand();
        panel.Close();
    }
    panel.Close();
    panel.Close();

    Frame(panel, "Notch and Flipsel", 1);
    const CVQVar laser = Motor(ctx, "Laser");
    const int32_t lines = laser["Names"].GetSize();
    const int32_t skip = laser["Skip"];
    panel.Grid(494, 0, lines);
    for (int32_t i = 0; i < lines; ++i)
        panel.Label(laser["Names"][i].GetString().c_str(), Bit(skip, i) ? kDisabled : 0);
    for (int32_t i = 0; i < lines; ++i) {
        const CVQVar notch = laser["Notch"][i];
        // Lasers 0 to 3 start with the notch of their own number and the external ones after them
        // with notch 0. SetMotorState reads this table when the laser changes.
        notch.SetDefault(i < 4 ? i : 0);
        // The mask works the other way round here: a set bit in "Skip" disables the field.
        panel.Add(VQW_KIND_EDIT, nullptr, &notch, kEdit | (Bit(skip, i) ? kDisabled : 0), 4);
        panel.NoCommand();
    }
    panel.Close();
    // Bit 0 of this word decides whether a laser change in OnMotor also moves "FSExternalLaser".
    const CVQVar fsMode = cfg["Hardware"]["Devices"][Key()]["FSMode"];
    panel.Add(VQW_KIND_CHECK, "Use <FSExternalLaser> motor for external lasers", &fsMode, 0, 1);
    panel.NoCommand();
    panel.Close();

    Frame(panel, "Debug", 1);
    const CVQVar par = BelcourModule().Params(ctx);
    panel.Grid(509, 0, 6);
    panel.Label("Motor");
    const CVQVar name = par["MDebug"];
    name.SetDefault("Filter");
    panel.Add(VQW_KIND_EDIT, nullptr, &name, kEdit, 0);
    panel.NoCommand();
    panel.Property(VQWP_NEXT_OPTIONS, 2048);
    const std::string motor = name.GetString().c_str();
    // The entry under which the motor library records the position during a move, looked up by the
    // name chosen above.
    const CVQVar position = cfg["Common"]["MotorPos"][Hash(motor.c_str())][Key()];
    panel.Add(VQW_KIND_EDIT, nullptr, &position, kEdit, 0);
    panel.NoCommand();
    const CVQVar target = par["PDebug"];
    panel.Add(VQW_KIND_EDIT, nullptr, &target, kEdit, 4);
    // Bound to the same command as "Run", so that the target field can start the move as well.
    panel.Bind(DebugProc, 0, 0, "&CVQInstrument::Debug,GetParam_(),0");
    panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0, 0, 0, "Run", "Move motor");
    panel.Bind(DebugProc, 0, 0, "&CVQInstrument::Debug,GetParam_(0),0");
    panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0, 0, 0, "Init", "Init motor");
    panel.Bind(DebugProc, VQB_MOTOR_INIT, 0, "&CVQInstrument::Debug,GetParam_(VQB_MOTOR_INIT),0");
    panel.Label("Current");
    // Read once into a local: a move may change it while the page is being built, and name and
    // position must belong to the same motor.
    const int32_t last = currentMotor.load();
    panel.Property(VQWP_NEXT_OPTIONS, 2048);
    const CVQVar currentName = Motor(ctx, last)["Name"];
    panel.Add(VQW_KIND_EDIT, nullptr, &currentName, kEdit, 0);
    panel.NoCommand();
    panel.Property(VQWP_NEXT_OPTIONS, 2048);
    const CVQVar currentPos = Pos(ctx, last);
    panel.Add(VQW_KIND_EDIT, nullptr, &currentPos, kEdit, 0);
    panel.NoCommand();
    panel.Close();
    panel.Close();
    return 0;
}
