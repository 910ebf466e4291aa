// The SCPI meter through "KESCPI_32": connection with the model migration of
// the stored texts, measurements averaged over the exposures of a point,
// and a simulation once the connection failed.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "keithley.h"
#include "modules/acquisition/shared/driver_folders.h"
#include "sdk/vq_clock.h"

namespace {

using InitCall = int (*)(const char*, int, int, int*);
using ErrorCall = int (*)(int, int, char*);
using WriteCall = int (*)(int, const char*);
using ReadCall = int (*)(int, int, char*, int*);
using CloseCall = int (*)(int);

struct Library {
    kestrola::os::DynamicLibrary library;
    InitCall init = nullptr;
    ErrorCall error = nullptr;
    WriteCall write = nullptr;
    ReadCall read = nullptr;
    CloseCall close = nullptr;
    // The init pointer is assigned last and doubles as the mark of a complete binding. If one of
    // the functions is missing it stays null, so the early return can't be taken with a partly
    // filled table.
    bool Bind() {
        if (init) return true;
        if (!OpenDriverLibrary(library, "KESCPI_32")) return false;
        error = library.function<ErrorCall>("KESCPI_error_message");
        write = library.function<WriteCall>("KESCPI_WriteInstrData");
        read = library.function<ReadCall>("KESCPI_ReadInstrData");
        close = library.function<CloseCall>("KESCPI_close");
        const InitCall i = library.function<InitCall>("KESCPI_init");
        if (!i || !error || !write || !read || !close) return false;
        init = i;
        return true;
    }
} g_Lib;

struct ModelTexts {
    const char* ident;
    const char* init;
    const char* start;
    const char* read;
};
// Indexed by the model number of the meter state. The empty entry 0 lets 3 - model name the other
// known model: 3 - 1 = 2 and 3 - 2 = 1.
const ModelTexts kModels[3] = {
    {"", "", "", ""},
    {"2450", "*cls", "trace:clear\r\ntrig:load \"DurationLoop\",%g\r\ninit",
     "*wai\r\ntrace:stat:average?"},
    {"2400",
     "source:clear:auto 1\r\nfunc:conc 0\r\narm:timer 0.1\r\narm:source timer\r\n"
     "trace:feed:cont nev\r\ntrace:points max\r\ncalc3:form mean",
     "trace:feed:cont nev\r\ntrace:clear\r\narm:count %i\r\ntrace:feed:cont next\r\ninit",
     "*wai\r\ncalc3:data?"},
};

// Both tables are indexed by the scale: 1 is no prefix, 2 milli, 3 micro and so on. The factor
// brings a reading into the prefixed unit, so at scale 3 a reading of 0.000002 becomes 2.
constexpr double kScaleFactors[8] = {1, 1, 1e3, 1e6, 1e9, 1e12, 1e15, 1e18};
const char* const kScalePrefixes[8] = {"", "", "m", "\xB5", "n", "p", "f", "a"};

IVQRoot* Root() {
    return KeithleyModule().Root();
}
CVQVar Params(CVQStatus* ctx) {
    return KeithleyModule().Params(ctx);
}
CVQVar Channel(CVQStatus* ctx, const KeithleyMeterState& s) {
    return Params(ctx)[s.channelName.c_str()];
}
std::string TextOf(const CVQVar& node) {
    return node.GetString().c_str();
}

void Write(const KeithleyMeterState& s, const std::string& text) {
    if (g_Lib.write) g_Lib.write(s.handle, text.c_str());
}
std::string Read(const KeithleyMeterState& s) {
    // Zeroed beforehand and ended by force afterwards: a read that delivers nothing gives an empty
    // text, and one that fills all 512 bytes still has an end.
    char reply[512] = {};
    int count = 0;
    if (g_Lib.read) g_Lib.read(s.handle, 512, reply, &count);
    reply[511] = 0;
    return reply;
}

void Report(CVQStatus* ctx, int32_t id, const std::string& text, uint32_t flags) {
    Root()->ReportError("Keithley", id, text.c_str(), 0, 0, ctx, flags);
}

// Every occurrence of `from` in the node's text becomes `to`.
void Migrate(const CVQVar& node, const std::string& from, const std::string& to) {
    if (!node.Exists()) return;
    std::string text = TextOf(node);
    bool changed = false;
    // The search resumes behind the inserted text, so a replacement is not searched again. An
    // empty `from` is excluded because it would be found at every position.
    for (size_t at = text.find(from); !from.empty() && at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
        changed = true;
    }
    if (changed) node = text.c_str();
}

void Connect(CVQStatus* ctx, KeithleyMeterState& s) {
    // Set to failed before the first possible return. KeithleyMeasure connects only while the
    // model is 0, so a failure is reported once and not retried at each reading.
    s.model = -1;
    const std::string ident = TextOf(ConfigRoot(ctx)["Hardware"]["Devices"][KeithleyModule().Key()]["Ident"]);
    if (!g_Lib.Bind()) {
        Report(ctx, 0, "The SCPI library (KESCPI_32) is not installed", 0);
        return;
    }
    const int status = g_Lib.init(ident.c_str(), 0, 0, &s.handle);
    if (status != 0) {
        char text[256] = {};
        g_Lib.error(s.handle, status, text);
        text[255] = 0;
        Report(ctx, status, text, 0);
        return;
    }
    Write(s, "*cls\r\n*idn?");
    const std::string id = Read(s);
    // Stops at the first model whose number occurs in the identification. An unknown or empty
    // answer ends at 3; such a meter is still used, with its stored texts unchanged.
    s.model = 1;
    while (s.model <= 2 && id.find(kModels[s.model].ident) == std::string::npos) ++s.model;
    if (s.model <= 2) {
        // Only the other model's standard passage is exchanged, in either direction, so lines a
        // user added around it survive. An altered passage no longer matches and stays as it is.
        const ModelTexts& mine = kModels[s.model];
        const ModelTexts& other = kModels[3 - s.model];
        Migrate(Params(ctx)["Init"], other.init, mine.init);
        for (char d = '0'; d <= '8'; ++d) {
            const char name[4] = {'C', 'h', d, 0};
            Migrate(Params(ctx)[name]["Start"], other.start, mine.start);
            Migrate(Params(ctx)[name]["Read"], other.read, mine.read);
        }
    }
    const std::string init = TextOf(Params(ctx)["Init"]);
    Write(s, init);
    // The answer to a query is fetched here, before a measurement reads its own reply, and is
    // reported as a warning.
    if (init.find('?') != std::string::npos) Report(ctx, 0, Read(s), 2);
}

void Start(CVQStatus* ctx, KeithleyMeterState& s) {
    // The number in the text comes from measuringTime, so callers must set that first.
    Write(s, KeithleyStartText(TextOf(Channel(ctx, s)["Start"]), s.measuringTime));
}

// Searched from the second character on: a text that opens with the word
// and names it again still contains it.
bool ContainsAfterFirst(const std::string& text, const char* part) {
    return text.find(part, 1) != std::string::npos;
}

double ReadValue(CVQStatus* ctx, KeithleyMeterState& s, std::string* unit) {
    const std::string r = TextOf(Channel(ctx, s)["Read"]);
    // The comma-separated field to take from the reply: 0 volts, 1 amperes, 2 ohms. It stays -1
    // when the read text does not use calc3, and then the reply's first number is the value.
    int f = -1;
    if (ContainsAfterFirst(r, "alc3")) {
        f = 0;
        // The channel's own start text decides before the shared initialization, and volts remain
        // if neither names a function. With func "curr" f becomes 1, and the reply
        // "2.0,0.002,1000" gives 0.002.
        for (const std::string& text : {TextOf(Channel(ctx, s)["Start"]), TextOf(Params(ctx)["Init"])}) {
            if (text.find("volt") != std::string::npos) { f = 0; break; }
            if (ContainsAfterFirst(text, "curr")) { f = 1; break; }
            if (ContainsAfterFirst(text, "res")) { f = 2; break; }
        }
    }
    Write(s, r);
    const std::string reply = Read(s);
    size_t at = 0;
    for (int comma = 0; comma < f; ++comma) {
        const size_t next = reply.find(',', at);
        // A reply with too few fields falls back to its first number; atof makes 0 of a text
        // without one.
        if (next == std::string::npos) { at = 0; break; }
        at = next + 1;
    }
    const double value = std::atof(reply.c_str() + at);
    if (unit) {
        // A calc3 field implies its unit. Otherwise the meter is asked in a second exchange, which
        // has to follow the reading of the value's reply.
        if (f == -1) {
            Write(s, "fetc? \"defbuffer1\",unit");
            *unit = Read(s);
        } else {
            *unit = f == 0 ? "V" : f == 1 ? "A" : "Ohm";
        }
    }
    return value;
}

// The measuring time in whole milliseconds for the wait, at most 2^31 - 1:
// a time beyond it is never converted to an integer, whose range it leaves.
int64_t MeasuringMs(double seconds) {
    // Written as a negation so that NaN gives 0 too, like zero and negative times.
    if (!(seconds > 0)) return 0;
    if (seconds >= 2147483.647) return INT32_MAX;
    return static_cast<int64_t>(seconds * 1000.0);
}

// Expects a magnitude. 0.05 is above 0.0001 but not above 0.1, so it gives 2 and is shown as 50
// milli. Zero and NaN get no prefix, and nothing goes beyond 5, pico.
int32_t AutoScale(double a) {
    if (a > 0.1) return 1;
    if (a > 0.0001) return 2;
    if (a > 1e-7) return 3;
    if (a > 1e-10) return 4;
    if (a > 0) return 5;
    return 1;
}

void Prepare(CVQStatus* ctx, KeithleyMeterState& s) {
    const int32_t c = Params(ctx)["Channel"];
    const std::string name = "Ch" + std::to_string(c);
    // A new channel drops the remembered stamp, so the comparison further down does not rest on
    // the previous channel's.
    if (name != s.channelName) {
        s.channelName = name;
        s.recordStamp = 0;
    }
    const std::string userUnit = TextOf(Channel(ctx, s)["UserUnit"]);
    s.scale = Channel(ctx, s)["Scale"];
    std::string unit = userUnit;
    // A trial measurement of 0.1 s is made when the scale is automatic or the user gave no unit.
    // With both given, nothing is sent to the meter.
    if (s.scale == 0 || userUnit.empty()) {
        Write(s, "abort");
        s.measuringTime = 0.1;
        Start(ctx, s);
        VQPause(Root(), 100, ctx);
        std::string asked;
        const double v = ReadValue(ctx, s, userUnit.empty() ? &asked : nullptr);
        s.mean = v;
        if (userUnit.empty()) unit = asked;
        // The choice is kept in the state only; the stored "Scale" remains 0, so the next
        // preparation chooses afresh.
        if (s.scale == 0) s.scale = AutoScale(std::fabs(v));
    }
    // Keeps any stored number inside the eight-entry tables; 9, for example, becomes 1.
    s.scale &= 7;
    // Stored before the record is brought up to date, because the record copies this unit.
    Channel(ctx, s)["Unit"] = (std::string(kScalePrefixes[s.scale]) + unit).c_str();
    if (Channel(ctx, s).GetStamp() != s.recordStamp) KeithleyRegisterExtraMap(ctx, s);
    // Set after the trial, which used its own 0.1 s. This time serves readings without exposures;
    // event 0 replaces it with the exposure time.
    s.measuringTime = std::max(0.1, Params(ctx)["ExtraTime"].Get(0.0));
}

}  // namespace

std::string KeithleyStartText(const std::string& text, double measuringTime) {
    char number[32];
    std::string token;
    if (ContainsAfterFirst(text, "%i")) {
        token = "%i";
        // Held to the int range before the conversion (none for NaN).
        const double tenths = std::trunc(10.0 * measuringTime);
        // The upper limit leaves room for the 1 added below: 2147483646 + 1 is the largest
        // int32_t. For 0.5 s the count is trunc(5.0) + 1 = 6, and NaN gives 1.
        const double count = std::isnan(tenths) ? 0.0 : std::clamp(tenths, -1.0, 2147483646.0);
        std::snprintf(number, sizeof number, "%i", 1 + static_cast<int32_t>(count));
    } else {
        token = "%g";
        std::snprintf(number, sizeof number, "%g", measuringTime);
    }
    std::string out = text;
    // Uses the same starting position as the test above, so the placeholder seen there is the one
    // replaced. A text without a placeholder passes unchanged.
    const size_t at = out.find(token, token == "%i" ? 1 : 0);
    if (at != std::string::npos) out.replace(at, token.size(), number);
    return out;
}

// Step -1 prepares, -2 collects the previous exposure's reading and starts the next, and any other
// value finishes the point. The pending count is -1 while exposures are not followed, otherwise
// the number of measurements started for the current point.
int32_t KeithleyMeasure(CVQStatus* ctx, KeithleyMeterState& s, double* result, int32_t step) {
    std::lock_guard pass(s.lock);
    if (s.model == 0) Connect(ctx, s);
    if (s.model <= 0) {
        // The simulated value is a ramp: from pending 0 at 0.1 s, successive calls give 0, 0.1,
        // 0.2. Every step advances it, unless pending is -1.
        if (result) *result = s.pending * s.measuringTime;
        if (s.pending >= 0) ++s.pending;
        return 0;
    }
    if (step == -1) {
        Prepare(ctx, s);
        return 0;
    }
    const int32_t n = s.pending;
    const double factor = kScaleFactors[s.scale & 7];
    // Running mean, taken before Start because the standard start texts clear the meter's buffer.
    // Readings 2, 3, 4 give 2, then (3 + 1 x 2) / 2 = 2.5, then (4 + 2 x 2.5) / 3 = 3. At n = 1
    // the old mean has weight 0, so a new point starts clean.
    if (n > 0) s.mean = (ReadValue(ctx, s, nullptr) * factor + (n - 1) * s.mean) / n;
    if (step == -2) {
        Start(ctx, s);
        ++s.pending;
        return 0;
    }
    if (n > 0) {
        // Back to 0 rather than -1: the meter stays armed and the next exposure begins a new mean.
        s.pending = 0;
        if (result) *result = s.mean;
        return 0;
    }
    // Nothing was started for this point, so one whole measurement is made here, and the caller
    // waits for its full duration with the lock held.
    Start(ctx, s);
    VQPause(Root(), MeasuringMs(s.measuringTime), ctx);
    s.mean = ReadValue(ctx, s, nullptr) * factor;
    if (result) *result = s.mean;
    return 0;
}

int32_t KeithleyOnAcqTrigger(int32_t event, const void* argument, CVQStatus* ctx) {
    KeithleyMeterState& s = KeithleyState();
    const CVQVar acquisition = ParamRoot(ctx)["Params"]["VQAcquisition"];
    double local = 0.0;
    if (event == 7) {
        // Disarmed first, so each early return below leaves the following exposure events without
        // effect.
        s.pending = -1;
        if (!argument || !(*static_cast<const int32_t*>(argument) & 0x80)) return 0;
        // "ExtraMaps" makes the exposures drive the measurements. With "ExtraMapsA" alone the
        // meter is prepared but pending stays -1, and each "GetExtra" measures by itself.
        if (static_cast<int32_t>(acquisition["ExtraMaps"]) & 4)
            s.pending = 0;
        else if (!(static_cast<int32_t>(acquisition["ExtraMapsA"]) & 4))
            return 0;
        return KeithleyMeasure(ctx, s, &local, -1);
    }
    if (s.pending < 0) return 0;
    if (event == 0) {
        s.measuringTime = std::max(0.1, acquisition["Expo"].Get(0.0));
        return KeithleyMeasure(ctx, s, &local, -2);
    }
    // Without a started measurement, step 0 would make a whole one and wait for it, hence the
    // condition on pending.
    if (event == 8 && s.pending >= 1) return KeithleyMeasure(ctx, s, &local, 0);
    return 0;
}

void KeithleyClose() {
    KeithleyMeterState& s = KeithleyState();
    std::lock_guard pass(s.lock);
    // The model is above 0 only after a successful init, so a handle is closed only if one was
    // opened. The lock makes this wait for a measurement in progress.
    if (s.model > 0 && g_Lib.close) g_Lib.close(s.handle);
}
