// Conversions of a motor's position between physical values, table entries
// and steps, including the spectrograph's sine-bar, sine-drive and
// linearisation-table forms.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/core/instrument/motor_keys.h"
#include "app/core/instrument/motor_moves.h"
#include "app/core/root.h"
#include "platform/os/folders.h"
#include "platform/os/wide_format.h"
#include "sdk/tree_stamps.h"
#include "sdk/vq_instrument_codes.h"
#include "sdk/vq_nearest.h"
#include "sdk/vq_par.h"

namespace {

// The entries' keys, hashed once.
const VQMotorKeys& K = MotorKeys();

}  // namespace

namespace {

constexpr double kPi = 3.141592653589793;
constexpr int32_t kMaxTableLines = 18192;

int32_t TruncateSteps(double value) {
    if (!(value == value)) return 0;
    if (value >= 2147483647.0) return 2147483647;
    if (value <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int32_t>(value);
}

// A motor's own linear scale goes to the nearest step (halves away from 0):
// a position read back in units and sent again lands on the same step,
// where the quotient a hair under a whole number would lose one.
int32_t NearestSteps(double value) {
    return TruncateSteps(std::round(value));
}

double Clamp1(double s) {
    return std::clamp(s, -1.0, 1.0);
}

double Radians(double degrees) {
    return degrees * kPi / 180.0;
}

// Two numbers per line, steps then value; a line 0 0 after the first ends
// the table (lines without two numbers are passed over); pairs are kept sorted by steps, equal
// steps in file order.
void ReadTable(const std::filesystem::path& path, std::vector<float>& steps,
               std::vector<float>& values) {
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return;
    char line[256];
    int32_t lines = 0;
    while (lines < kMaxTableLines && std::fgets(line, sizeof line, file)) {
        double s = 0.0;
        double v = 0.0;
        // a blank or unreadable line is passed over: only 0 0 ends the table
        const bool pair = std::sscanf(line, "%lf%lf", &s, &v) == 2;
        if (pair && lines > 0 && s == 0.0 && v == 0.0) break;
        ++lines;
        if (!pair) continue;
        const auto at = std::upper_bound(steps.begin(), steps.end(), static_cast<float>(s));
        const auto index = at - steps.begin();
        steps.insert(at, static_cast<float>(s));
        values.insert(values.begin() + index, static_cast<float>(v));
    }
    std::fclose(file);
}

}  // namespace

uint32_t CVQMotors::HiddenMask(const CVQVar& entry, const VQMotorRef& motor, CVQStatus* ctx) const {
    const CVQVar side = Config(ctx)[K.Common][K.MotorPos][motor.nMotor][K.Side];
    return static_cast<uint32_t>(static_cast<int32_t>(entry[K.Skip]) |
                                 static_cast<int32_t>(side[K.Skip]) |
                                 static_cast<int32_t>(side[K.Hide]));
}

namespace {

// Whether entry k is hidden by the mask of the motor's hidden entries (only
// the first 32 entries can be).
bool HiddenBy(uint32_t mask, int32_t k) {
    return k >= 0 && k < 32 && ((mask >> k) & 1u) != 0;
}

}  // namespace

int32_t CVQMotors::ValueToSteps(const VQMotorRef& motor, uint32_t form, double x, CVQStatus* ctx) {
    return ValueToSteps(motor, form, x, ctx, -1, 0);
}

// count: the size of the entry's table when the caller knows it, -1 to read it.
int32_t CVQMotors::ValueToSteps(const VQMotorRef& motor, uint32_t form, double x, CVQStatus* ctx,
                                int32_t count, int32_t hardwareStamp) {
    if (form == VQMF_STEPS) return TruncateSteps(x);
    // Without a table an entry's index or visible entry is a step count, a value converts.
    if (count == 0)
        return form == VQMF_VISIBLE_ENTRY || form == VQMF_ENTRY_INDEX
                   ? TruncateSteps(x)
                   : LinearSteps(motor, x, ctx, hardwareStamp);
    const CVQVar entry = Entry(motor, ctx);
    const CVQVar values = entry[K.Values];
    const CVQVar steps = entry[K.Steps];
    if (count < 0) count = values.GetSize();
    // The hidden entries, looked up once for the whole table.
    const uint32_t hidden =
        count > 0 && form != VQMF_ENTRY_INDEX ? HiddenMask(entry, motor, ctx) : 0;
    switch (form) {
        case VQMF_VISIBLE_ENTRY: {
            int32_t visible = 0;
            for (int32_t k = 0; k < count; ++k) {
                if (HiddenBy(hidden, k)) continue;
                if (visible++ == TruncateSteps(x)) return steps[k].Get(k);
            }
            return TruncateSteps(x);
        }
        case VQMF_ENTRY_INDEX: {
            const int32_t k = TruncateSteps(x);
            return (x >= 0.0 && k < count) ? steps[k].Get(k) : k;
        }
        default:
            break;
    }
    if (count <= 0) return LinearSteps(motor, x, ctx, 0);
    int32_t best = -1;
    double bestDistance = 0.0;
    for (int32_t k = 0; k < count; ++k) {
        if (HiddenBy(hidden, k)) continue;
        const double d = std::abs(values[k].Get(0.0) - x);
        if (best < 0 || d < bestDistance) {
            best = k;
            bestDistance = d;
            if (d == 0.0) break;
        }
    }
    return best < 0 ? TruncateSteps(x) : steps[best].Get(best);
}

int32_t CVQMotors::LinearSteps(const VQMotorRef& motor, double x, CVQStatus* ctx, int32_t hardwareStamp) {
    const double steps = ConvertLinear(motor, false, x, ctx, hardwareStamp);
    // The spectrograph's forms keep their truncation.
    return static_cast<uint32_t>(motor.nMotor) == K.Spectro ? TruncateSteps(steps) : NearestSteps(steps);
}

double CVQMotors::StepsToValue(const VQMotorRef& motor, uint32_t form, double x, CVQStatus* ctx) {
    if (form == VQMF_STEPS) return x;
    const CVQVar entry = Entry(motor, ctx);
    const CVQVar values = entry[K.Values];
    const int32_t count = values.GetSize();
    if (count <= 0) {
        if (form == VQMF_VISIBLE_ENTRY || form == VQMF_ENTRY_INDEX) return x;
        return ConvertLinear(motor, true, x, ctx);
    }
    int32_t best = -1;
    int32_t bestVisible = 0;
    int32_t visible = 0;
    double bestDistance = 0.0;
    const uint32_t hidden = HiddenMask(entry, motor, ctx);
    const CVQVar steps = entry[K.Steps];
    for (int32_t k = 0; k < count; ++k) {
        if (HiddenBy(hidden, k)) continue;
        const double d = std::abs(steps[k].Get(static_cast<double>(k)) - x);
        if (best < 0 || d < bestDistance) {
            best = k;
            bestVisible = visible;
            bestDistance = d;
        }
        ++visible;
        if (d == 0.0) break;
    }
    if (best < 0) return x;
    if (form == VQMF_VISIBLE_ENTRY) return bestVisible;
    if (form == VQMF_ENTRY_INDEX) return best;
    return values[best].Get(0.0);
}

std::shared_ptr<const CVQMotors::LinearTable> CVQMotors::Linearisation(int32_t grating) {
    std::lock_guard guard(m_TableLock);
    if (grating != m_nTableGrating || !m_pTable) {
        m_nTableGrating = grating;
        auto table = std::make_shared<LinearTable>();
        const std::u16string name =
            kestrola::os::formatW(u"%s%i.lin", m_Root.Runner().m_AcqFolder.c_str(), grating + 1);
        ReadTable(kestrola::os::mapPath(name), table->steps, table->values);
        m_pTable = std::move(table);
    }
    return m_pTable;
}

double CVQMotors::Interpolate(const LinearTable& table, bool toValue, double x,
                              double offset) const {
    const std::vector<float>& from = toValue ? table.steps : table.values;
    const std::vector<float>& to = toValue ? table.values : table.steps;
    const double key = toValue ? x - offset : x;
    const size_t last = from.size() - 1;
    // the system's bisection on a rising or falling column
    const auto k =
        static_cast<size_t>(VQFindNearest(from.data(), static_cast<int32_t>(from.size()), key));
    size_t j = k;
    if (from[k] > key)
        j = k == 0 ? last : k - 1;
    else if (from[k] < key)
        j = k == last ? 0 : k + 1;
    double result = to[k];
    if (j != k && from[j] != from[k])
        result = to[k] + (key - from[k]) * (to[j] - to[k]) / (from[j] - from[k]);
    return toValue ? result : result + offset;
}

void CVQMotors::SpectroFormNodes(CVQStatus* ctx, std::vector<CVQVar>* nodes) {
    const CVQVar config = Config(ctx);
    std::vector<int32_t> motors;  // the position branches, each once
    for (const char* name : {"Instrument", "Grating"}) {
        motors.push_back(config[K.Hardware][K.Selectors][GetHash(name)].Get(-1));
        const VQMotorRef ref = Resolve(name, 0, ctx);
        if (ref.IsSet()) motors.push_back(ref.nMotor);
    }
    nodes->push_back(config[K.Hardware]);
    for (size_t i = 0; i < motors.size(); ++i)
        if (std::find(motors.begin(), motors.begin() + static_cast<std::ptrdiff_t>(i), motors[i]) ==
            motors.begin() + static_cast<std::ptrdiff_t>(i))
            nodes->push_back(config[K.Common][K.MotorPos][motors[i]]);
}

bool CVQMotors::ReadSpectroForm(const VQMotorRef& motor, CVQStatus* ctx, SpectroForm* form) {
    const CVQVar entry = Entry(motor, ctx);
    const CVQVar config = Config(ctx);
    const CVQVar instrument =
        config[K.Hardware][K.Devices]
              [TruncateSteps(MoveMotor("Instrument", ctx, 0, nullptr, nullptr))];
    if (static_cast<int32_t>(instrument[K.CommonMode]) & VQCM_CONVERT_BY_MODULE) return false;
    const int32_t g = TruncateSteps(MoveMotor("Grating", ctx, VQMF_ENTRY_INDEX, nullptr, nullptr));
    form->af = instrument[K.Af][g].Get(0.0);
    form->bf = instrument[K.Bf][g].Get(0.0);
    form->df = instrument[K.Df][g].Get(0.0);
    form->ef = instrument[K.Ef][g].Get(0.0);
    form->table = Linearisation(g);
    form->delta = Radians(instrument[K.Angle][g].Get(0.0));
    form->grooves = MoveMotor("Grating", ctx, VQMF_VALUE, nullptr, nullptr);
    if (form->grooves < 1.0) form->grooves = 1800.0;
    form->sineDrive = (static_cast<uint32_t>(instrument.GetID()) == GetHash("VQQuintar") ||
                       static_cast<int32_t>(entry[K.LinearType]) == 1) &&
                      !(static_cast<int32_t>(entry[K.Mode]) & VQMM_DISABLED);
    return true;
}

namespace {

bool SamePath(const CVQVar& a, const CVQVar& b) {
    if (a.m_pTree != b.m_pTree || a.m_nCount != b.m_nCount) return false;
    for (int32_t i = 0; i < a.m_nCount && i < VQ_MAX_PATH; ++i)
        if (a.m_aKeys[i] != b.m_aKeys[i]) return false;
    return true;
}

}  // namespace

bool CVQMotors::SpectroFormOf(const VQMotorRef& motor, CVQStatus* ctx, SpectroForm* form,
                              int32_t hardwareStamp) {
    const CVQVar config = Config(ctx);
    // Without acquisition every motor reads 0: nothing is kept then.
    if (AppFlags() & VQAF_NO_ACQUISITION) return ReadSpectroForm(motor, ctx, form);
    {
        std::lock_guard guard(m_FormLock);
        const KeptSpectroForm& kept = m_KeptForm;
        bool same = kept.tree == config.m_pTree && kept.tree && kept.nMotor == motor.nMotor &&
                    kept.nModule == motor.nModule;
        // The first node watched is the hardware branch, whose stamp the caller may know.
        for (size_t i = 0; same && i < kept.watched.size(); ++i)
            same = (i == 0 && hardwareStamp != 0 ? hardwareStamp : StampAsItIs(kept.watched[i])) ==
                   kept.stamps[i];
        if (same) {
            *form = kept.form;
            return true;
        }
    }
    // The stamps before the reads: a change during them is seen next time.
    std::vector<CVQVar> watched;
    SpectroFormNodes(ctx, &watched);
    std::vector<int32_t> stamps;
    stamps.reserve(watched.size());
    for (const CVQVar& node : watched) stamps.push_back(StampAsItIs(node));
    if (!ReadSpectroForm(motor, ctx, form)) return false;
    // Kept only if the nodes to watch are still those (a selector moved meanwhile: not kept).
    std::vector<CVQVar> after;
    SpectroFormNodes(ctx, &after);
    const bool keep = after.size() == watched.size() &&
                      std::equal(after.begin(), after.end(), watched.begin(), SamePath);
    std::lock_guard guard(m_FormLock);
    m_KeptForm.tree = keep ? config.m_pTree : nullptr;
    m_KeptForm.form = *form;
    m_KeptForm.nMotor = motor.nMotor;
    m_KeptForm.nModule = motor.nModule;
    m_KeptForm.watched = std::move(watched);
    m_KeptForm.stamps = std::move(stamps);
    return true;
}

double CVQMotors::ConvertLinear(const VQMotorRef& motor, bool toValue, double x, CVQStatus* ctx,
                                int32_t hardwareStamp) {
    auto linear = [toValue, x](double a, double b) {
        if (a == 0.0) a = 1.0;
        return toValue ? a * (x - b) : x / a + b;
    };
    if (static_cast<uint32_t>(motor.nMotor) != K.Spectro) {
        const CVQVar entry = Entry(motor, ctx);
        return linear(entry[K.Af].Get(0.0), entry[K.Bf].Get(0.0) + entry[K.Df].Get(0.0));
    }

    SpectroForm f;
    if (!SpectroFormOf(motor, ctx, &f, hardwareStamp)) {
        double value = x;
        CVQParList params("Mode", CVQPar(toValue ? 1 : 0), "Value", CVQPar(&value));
        m_Root.CallModule("Instrument", "Convert", &params, ctx, VQM_NAME_IS_SELECTOR);
        return value;
    }
    if (f.table->steps.size() > 1) return Interpolate(*f.table, toValue, x, f.df);

    const double b = f.bf + f.df;
    if (f.ef != 0.0) {
        const double k = f.grooves / (2.0 * std::cos(f.delta)) * 1e-6;
        const double a = f.af == 0.0 ? 1.0 : f.af;
        const double eps = Radians(f.ef);
        if (toValue) {
            const double t = a * (x - b);
            const double s = Clamp1(k * t);
            return t * std::cos(eps) - std::sin(eps) * std::cos(std::asin(s)) / k;
        }
        const double s = Clamp1(k * x);
        return b + (x * std::cos(eps) + std::sin(eps) * std::cos(std::asin(s)) / k) / a;
    }
    if (f.sineDrive) {
        const double k = 2.0 * std::cos(f.delta) * 1000000.0 / f.grooves;
        if (toValue) return k * std::sin((x - b) * f.af);
        return std::asin(Clamp1(x / k)) / f.af + b;
    }
    return linear(f.af, b);
}
