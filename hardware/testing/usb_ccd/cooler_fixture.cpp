/*
 * Simulates a two-cooler control board on its test bench, answering the bus traffic that arrives
 * as request 0xB3. A write is logged, and one that changes the model ends in update(), which moves
 * the fault latches and the heater loops; a read answers from that state. Writing register 14
 * makes convert() turn one modelled value into a raw sample, fetched afterwards as registers 9 and
 * 10. The two bus handlers and the inspection and fault methods take lock_, which is not
 * recursive; the helpers expect it to be held and must not call a locking method.
 */
#include "hardware/testing/usb_ccd/cooler_fixture.h"

#include <cmath>

#include "platform/os/clock.h"

namespace kestrola::hw::testing {

namespace {

// The converter's scale per fixture code and per board channel: volts (or
// degrees) = raw x mul + add.
struct Scale {
    double mul, add;
};

// A code without a scale gives nullopt, which convert() turns into raw 0 whatever volts were fixed
// for that code.
std::optional<Scale> fixtureScale(int code) {
    switch (code) {
        case 0: case 3: case 12: case 79: return Scale{915.527e-6, 0};
        case 4: case 5: case 8: case 13: case 14: case 15: case 95: case 143: case 159:
        case 175: case 239: case 255: return Scale{305.1851e-6, 0};
        case 9: return Scale{610.3515e-6, 0};
        case 6: case 7: case 31: case 47: case 207: case 223: return Scale{1.5283252e-3, 0};
        case 63: case 127: return Scale{2.148438e-3, 0};
        case 111: return Scale{3.35693358e-3, 0};
        case 191: return Scale{3.36029085e-3, 0};
        case 1: case 10: return Scale{0.02532579, -273.15};
        case 2: case 11: return Scale{0.02774325, -273.15};
        default: return std::nullopt;
    }
}

// Channels 2, 3, 7 and 8 carry degrees, hence their offsets: 0 degrees on channel 3 is 273.15 /
// 0.031018559, raw 8806.
Scale boardScale(int channel) {
    switch (channel) {
        case 0: case 1: case 4: case 9: return {0.001091609, 0};
        case 2: case 7: return {0.003072692, 242.3 - 273.15};
        case 3: case 8: return {0.031018559, -273.15};
        case 5: case 6: return {0.000664083, 0};
        case 10: return {0.004206023, 0};
        case 11: return {0.002640996, 0};
        case 12: return {0.000313768, 0};
        case 13: return {305.1851e-6, 0};
        case 14: return {0.003823779, 0};
        default: return {0.001006729, 0};
    }
}

// Inverts raw x mul + add and rounds to the nearest count. The clamp comes before the cast because
// converting a double outside the int16_t range is undefined: 40 V on board channel 0 would be
// 36643 and becomes 32767.
int16_t toRaw(double value, Scale s) {
    const double raw = std::round((value - s.add) / s.mul);
    return static_cast<int16_t>(std::fmax(-32768.0, std::fmin(32767.0, raw)));
}

// Consulted only for codes that fixtureValue() has no case for; a code absent here as well reads 0
// V.
const std::map<int, double> kFixtureNominal = {
    {95, 5.2},   {175, 0.96}, {191, 24.2}, {15, 5.0},  {143, 3.3}, {159, 2.5},
    {6, 23.8},   {7, 0.0},    {31, 23.8},  {47, 0.0},  {79, 23.8}, {207, 15.0},
    {223, 15.0}, {12, 0.0},   {8, 0.0},    {239, 0.0}, {255, 0.0}, {127, 0.0}};

const std::map<int, double> kBoardNominal = {
    {10, 50.0}, {11, 49.0}, {12, 2.49}, {13, 0.85}, {14, 24.2}, {15, 9.0}};

constexpr double kInputSupply2 = 5.2, kInputSupply4 = 23.9;
// The heater line is low while the heater is on, so 0.3 V means heating.
constexpr double kHeaterOff = 24.0, kHeaterOn = 0.3;

std::chrono::steady_clock::time_point now() { return kestrola::os::currentClock().now(); }

}  // namespace

// Both expanders start at FF FF, which leaves bit 0 high and both coolers disabled. The force
// codes start at 0, about -273 degrees, so the first update() latches the heat-sink and imager
// cold faults on both coolers until higher codes are written.
CoolerFixture::CoolerFixture(FakeUsb& usb, uint16_t productId) {
    state_ = usb.addLibraryBoard(productId, u"TEFX");
    state_->endpoints = {{7, 5, 0x01, 2, 64, 0}, {7, 5, 0x81, 2, 64, 0}, {7, 5, 0x82, 2, 512, 0}};
    board_ = std::make_unique<Fx2Board>(state_);
    expanders_[0x22] = {0xFF, 0xFF};
    expanders_[0x23] = {0xFF, 0xFF};
    // heatSink() and imager() dereference their lookups unchecked, so all four entries must exist
    // before the first request.
    for (uint16_t d = 0x0C; d <= 0x0F; ++d) forces_[d] = 0;
    board_->on(0xB3, 1, [this](Fx2Request& r) { return write(r); });
    board_->on(0xB3, 2, [this](Fx2Request& r) { return read(r); });
    // Registers the OEM controller touches on its own.
    board_->on(0xB5, [](Fx2Request&) { return S_OK; });
    board_->on(0xB6, [](Fx2Request& r) {
        const uint8_t zero = 0;
        r.reply({&zero, 1});
        return S_OK;
    });
    board_->on(0xB0, [](Fx2Request& r) {
        if (r.direction == 1) r.replyWord(0);
        return S_OK;
    });
}

HRESULT CoolerFixture::write(Fx2Request& r) {
    std::lock_guard hold(lock_);
    const uint16_t device = r.value;
    // Logged before decoding, so short and ignored writes appear too, and a segment change is
    // recorded under the segment it leaves.
    writes_.push_back({segment_, device, std::vector<uint8_t>(r.data.begin(), r.data.end())});
    if (device == 0x40) return S_OK;
    if (device == 0x71) {
        if (!r.data.empty()) segment_ = r.data[0];
        return S_OK;
    }
    if (r.data.size() < 2) return S_OK;
    const uint8_t first = r.data[0], second = r.data[1];
    if (segment_ == 5 && device == 0x24) {
        // The idle frame has bit 7 set; without this test it would store 0xFF in register 63.
        if (first == 0xFF && second == 0xFF) return S_OK;
        // Bit 7 is tested first, so a frame with both bits set is a write. [0x01, 0x8D] stores 1
        // in register 13, while [0xFF, 0x49] only selects register 9 for the next read.
        if (second & 0x80) {
            const uint8_t reg = second & 0x3F;
            fpga_[reg] = first;
            if (reg == 14) convert();
        } else if (second & 0x40) {
            pendingRead_ = second & 0x3F;
        }
    } else if (segment_ == 6 && (device == 0x22 || device == 0x23)) {
        expanders_[device] = {first, second};
    } else if (segment_ == 6 && device == 0x0E) {
        // Twelve bits, the low nibble of the first byte on top: 0x0A, 0x9E gives 0xA9E, code 2718.
        setPoint_ = static_cast<uint16_t>((first & 0x0F) << 8 | second);
    } else if (segment_ == 7 && device >= 0x0C && device <= 0x0F) {
        forces_[device] = static_cast<uint16_t>((first & 0x0F) << 8 | second);
    }
    // Runs once the new value is stored, so that a crossed threshold latches now and a loop change
    // is stamped with the time of the write that caused it. A later call would start the heater
    // delay late.
    update();
    return S_OK;
}

HRESULT CoolerFixture::read(Fx2Request& r) {
    std::lock_guard hold(lock_);
    const uint16_t device = r.value;
    update();
    if (segment_ == 5 && device == 0x24) {
        // The selection stays until the next select frame, so repeated reads return the same
        // register. Registers 6 and 7 replace the stored value with live status.
        uint8_t value = fpga_[pendingRead_];
        if (pendingRead_ == 6)
            value = (coolers_[0].cold || coolers_[0].hot || overCurrent(0)) ? 1 : 0;
        if (pendingRead_ == 7) {
            value = (coolers_[1].cold || coolers_[1].hot || overCurrent(1)) ? 1 : 0;
            if (!(fpga_[3] & 0x80)) value |= 0x80;  // shutter signal while not driven
        }
        // Applied last so that the mask also covers the computed status of registers 6 and 7.
        if (auto stuck = stuckLow_.find(pendingRead_); stuck != stuckLow_.end())
            value = static_cast<uint8_t>(value & ~stuck->second);
        r.reply({&value, 1});
        return S_OK;
    }
    if (segment_ == 6 && (device == 0x22 || device == 0x23)) {
        const uint8_t value = status(device == 0x22 ? 0 : 1);
        r.reply({&value, 1});
        return S_OK;
    }
    if (segment_ == 6 && device == 0x48) {
        // Refused reads count too, so the n of setLM75SilentRead() runs from the fixture's
        // creation. Its default 0 never matches, since the count is already at least 1 here.
        ++lm75Reads_;
        if (lm75Silent_ || lm75Reads_ == lm75SilentRead_) return E_FAIL;
        r.reply({lm75_, 2});
        return S_OK;
    }
    return E_FAIL;
}

// --- the model -----------------------------------------------------------------------

double CoolerFixture::heatSink(int cooler) const {
    // Linear, with 0 degrees near code 2718: code 2678 is -4.03 degrees, enough for the default
    // cold fault, and 3216 is 50.04, enough for the two-stage hot fault.
    const auto it = forces_.find(cooler == 0 ? 0x0D : 0x0F);
    return (it->second - 2718.07) / 9.95085;
}

double CoolerFixture::imager(int cooler) const {
    const auto it = forces_.find(cooler == 0 ? 0x0C : 0x0E);
    return (it->second - 2483.16) / 9.090817356;
}

// Uses the imager's scale, so the loop asks for heat exactly when the imager's code is below this
// one. Both coolers share the one set point.
double CoolerFixture::setPoint() const { return (setPoint_ - 2483.16) / 9.090817356; }

bool CoolerFixture::enabled(int cooler) const {
    return !(expanders_.at(cooler == 0 ? 0x22 : 0x23).second & 0x01);
}

bool CoolerFixture::stage4(int cooler) const {
    const auto it = fpga_.find(cooler == 0 ? 2 : 3);
    return it != fpga_.end() && (it->second & 0x04);
}

bool CoolerFixture::nitrogen(int cooler) const {
    const auto it = fpga_.find(cooler == 0 ? 2 : 3);
    return it != fpga_.end() && (it->second & 0x08);
}

bool CoolerFixture::overCurrent(int cooler) const {
    const auto it = fpga_.find(cooler == 0 ? 2 : 3);
    return it != fpga_.end() && (it->second & 0x20);
}

// The cold and hot flags are as of the last update(), whereas the over-current bit is read
// straight from the register, so clearing it brings the drive back without hysteresis.
bool CoolerFixture::drive(int cooler) const {
    const Cooler& c = coolers_[cooler];
    return enabled(cooler) && !c.cold && !c.hot && !overCurrent(cooler);
}

double CoolerFixture::peltier(int cooler) const {
    if (!drive(cooler)) return 0.02;
    // With the default resistors and gain this is 23.9 x 2.4 / 6.825 = 8.40 V. The gain leaves the
    // 0.02 V of an undriven output alone.
    if (stage4(cooler)) return gain_ * kInputSupply4 * 2.4 / (r5_ + 2.4 + r6_ + 0.025);
    return gain_ * 5.05;
}

double CoolerFixture::relay(int cooler) const {
    // A disabled cooler and a faulted one both show the input supply, 23.9 V or 5.2 V by mode.
    if (!enabled(cooler)) return stage4(cooler) ? kInputSupply4 : kInputSupply2;
    if (!drive(cooler)) return stage4(cooler) ? kInputSupply4 : kInputSupply2;
    return peltier(cooler) + 0.1;
}

// Every fault has separate set and clear thresholds and keeps its state between them, so the
// outcome depends on history. With the defaults a heat sink at 55 degrees goes hot with two stages
// and stays hot after a switch to four, being above 52, yet warming to 55 with four stages raises
// nothing.
void CoolerFixture::update() {
    const auto t = now();
    for (int k = 0; k < 2; ++k) {
        Cooler& c = coolers_[k];
        const double hs = heatSink(k);
        if (hs <= c.t.coldSet) c.cold = true;
        if (hs >= c.t.coldClear) c.cold = false;
        const double hotSet = stage4(k) ? c.t.hotSet4 : c.t.hotSet;
        const double hotClear = stage4(k) ? c.t.hotClear4 : c.t.hotClear;
        if (hs >= hotSet) c.hot = true;
        if (hs <= hotClear) c.hot = false;
        // The imager's fault thresholds by mode.
        double coldSet = -41, coldClear = -38;
        if (stage4(k)) coldSet = -81, coldClear = -79;
        // Comes after the stage test so that the nitrogen thresholds win when both bits are set.
        if (nitrogen(k)) {
            if (revision_ >= 3) coldSet = -165, coldClear = -162;
            else coldSet = -155, coldClear = -152;
        }
        const double im = imager(k);
        if (im <= coldSet) c.imCold = true;
        if (im >= coldClear) c.imCold = false;
        if (im >= 53) c.imHot = true;
        if (im <= 48) c.imHot = false;
        // The loop's comparison and its delays.
        const bool target = im < setPoint();
        Loop& l = c.loop;
        // The delay belongs to the state being left. If that state lasted its full delay the
        // heater had reached it, and it becomes the settled one; a shorter spell leaves settled
        // alone, so 5 s of "on" against the 6 s delay never heats. This must be worked out before
        // target and changed are overwritten.
        if (target != l.target) {
            const auto delay = l.target ? onDelay_ : offDelay_;
            if (t - l.changed >= delay) l.settled = l.target;
            l.target = target;
            l.changed = t;
        }
    }
}

// A stuck heater outranks the imager faults. The loop keeps timing during such a fault, so when it
// clears the heater follows at once if the delay has already passed.
bool CoolerFixture::heaterOn(int cooler) {
    Cooler& c = coolers_[cooler];
    if (c.stuck) return true;
    if (c.imCold || c.imHot) return false;
    const Loop& l = c.loop;
    const auto delay = l.target ? onDelay_ : offDelay_;
    return now() - l.changed >= delay ? l.target : l.settled;
}

uint8_t CoolerFixture::status(int cooler) {
    const Cooler& c = coolers_[cooler];
    // Starts as "no fault", since the two fault bits are active low. Too cold with four stages
    // gives 0x06, and with 0xF0 written as the first byte the answer is 0xF6.
    uint8_t nibble = 0x0C;
    if (c.cold) nibble &= ~0x08;
    if (c.hot) nibble &= ~0x04;
    if (stage4(cooler)) nibble |= 0x02;
    if (nitrogen(cooler)) nibble |= 0x01;
    return static_cast<uint8_t>((expanders_[cooler == 0 ? 0x22 : 0x23].first & 0xF0) | nibble);
}

double CoolerFixture::boardValue(int channel) {
    // A fixed value replaces the model and is in the channel's own unit, so degrees on channels 2,
    // 3, 7 and 8.
    if (const auto it = boardVolts_.find(channel); it != boardVolts_.end()) return it->second;
    switch (channel) {
        case 0: return relay(0);
        case 1: return peltier(0);
        case 2: return heatSink(0);
        case 3: return imager(0);
        case 4: return heaterOn(0) ? kHeaterOn : kHeaterOff;
        case 5: return relay(1);
        case 6: return peltier(1);
        case 7: return heatSink(1);
        case 8: return imager(1);
        case 9: return heaterOn(1) ? kHeaterOn : kHeaterOff;
        default: {
            const auto it = kBoardNominal.find(channel);
            return it == kBoardNominal.end() ? 0.0 : it->second;
        }
    }
}

double CoolerFixture::fixtureValue(int code) {
    if (const auto it = fixtureVolts_.find(code); it != fixtureVolts_.end()) return it->second;
    // 0 V differs from both a lit line (0.2 V) and a dark one (5 V). A value fixed by
    // setFixtureVolts() still comes first.
    if (code == deadLed_) return 0.0;
    const bool ledsOff = fpga_[4] == 6;
    auto led = [&](int cooler, bool green) {
        if (ledsOff) return 5.0;
        const bool ok = !coolers_[cooler].cold && !coolers_[cooler].hot;
        // One of a cooler's two LEDs is lit at a time; a disabled cooler lights the same one as a
        // faulted cooler.
        const bool on = green ? (enabled(cooler) && ok) : !(enabled(cooler) && ok);
        return on ? 0.2 : 5.0;  // the lines are active low
    };
    switch (code) {
        // With the drive off this is 0.02 - 0.07 = -0.05 V, a negative sample: raw -55 on this
        // code's scale.
        case 0: return peltier(0) - 0.07;
        case 9: return peltier(1) - 0.07;
        case 3: return heaterOn(0) ? kHeaterOn : kHeaterOff;
        case 1: return imager(0);
        case 10: return imager(1);
        case 2: return heatSink(0);
        case 11: return heatSink(1);
        case 4: return led(0, true);
        case 5: return led(0, false);
        case 13: return led(1, true);
        case 14: return led(1, false);
        case 111: return (fpga_[3] & 0x80) ? 48.0 : 0.3;
        case 63: return (fpga_[3] & 0x80) ? 4.9 : 0.1;
        default: {
            const auto it = kFixtureNominal.find(code);
            return it == kFixtureNominal.end() ? 0.0 : it->second;
        }
    }
}

void CoolerFixture::convert() {
    int16_t raw = 0;
    // Queued samples go out first, whichever channel is selected. Otherwise registers 13 and 5, or
    // the expander, must be written before register 14, as the selection is read only here.
    if (!samples_.empty()) {
        raw = samples_.front();
        samples_.pop_front();
    } else if (fpga_[13] == 1) {
        const int code = fpga_[5];
        const auto scale = fixtureScale(code);
        raw = scale ? toRaw(fixtureValue(code), *scale) : 0;
    } else {
        // The channel shares its byte with cooler 0's enable bit: 0x2E selects channel 2 and
        // enables the cooler, 0x2F selects it and disables the cooler.
        const int channel = expanders_[0x22].second >> 4;
        raw = toRaw(boardValue(channel), boardScale(channel));
    }
    const uint16_t word = static_cast<uint16_t>(raw);
    // Two's complement, low byte first: -55 is 0xFFC9, so register 9 gets 0xC9 and register 10
    // gets 0xFF.
    fpga_[9] = static_cast<uint8_t>(word & 0xFF);
    fpga_[10] = static_cast<uint8_t>(word >> 8);
}

// --- inspection and faults -----------------------------------------------------------

std::vector<CoolerFixture::Write> CoolerFixture::writes() const {
    std::lock_guard hold(lock_);
    return writes_;
}

void CoolerFixture::clearWrites() {
    std::lock_guard hold(lock_);
    writes_.clear();
}

// Gives the stored value, without the live status or stuck lines that a bus read would show.
uint8_t CoolerFixture::fpgaRegister(uint8_t reg) const {
    std::lock_guard hold(lock_);
    const auto it = fpga_.find(reg);
    return it == fpga_.end() ? 0 : it->second;
}

// Addresses other than 0x22 and 0x23 throw std::out_of_range.
std::pair<uint8_t, uint8_t> CoolerFixture::expander(uint16_t device) const {
    std::lock_guard hold(lock_);
    return expanders_.at(device);
}

uint16_t CoolerFixture::forceCode(uint16_t device) const {
    std::lock_guard hold(lock_);
    return forces_.at(device);
}

uint16_t CoolerFixture::setPointCode() const {
    std::lock_guard hold(lock_);
    return setPoint_;
}

void CoolerFixture::setPeltierGain(double gain) {
    std::lock_guard hold(lock_);
    gain_ = gain;
}

// Takes effect at the next update(). A fault already latched then clears only if the new clear
// threshold is met.
void CoolerFixture::setThresholds(int cooler, const Thresholds& thresholds) {
    std::lock_guard hold(lock_);
    coolers_[cooler].t = thresholds;
}

void CoolerFixture::setResistors(double r5, double r6) {
    std::lock_guard hold(lock_);
    r5_ = r5;
    r6_ = r6;
}

void CoolerFixture::setBoardRevision(int revision) {
    std::lock_guard hold(lock_);
    revision_ = revision;
}

// The delays are looked up when the heater state is asked for, so new ones also apply to a change
// under way.
void CoolerFixture::setLoopDelays(std::chrono::steady_clock::duration on,
                                  std::chrono::steady_clock::duration off) {
    std::lock_guard hold(lock_);
    onDelay_ = on;
    offDelay_ = off;
}

void CoolerFixture::setHeaterStuckOn(int cooler, bool stuck) {
    std::lock_guard hold(lock_);
    coolers_[cooler].stuck = stuck;
}

// A negative code, as at the start, matches no channel.
void CoolerFixture::setDeadLed(int code) {
    std::lock_guard hold(lock_);
    deadLed_ = code;
}

// Replaces the register's earlier mask; 0 lifts the fault.
void CoolerFixture::setFpgaBitsStuckLow(uint8_t reg, uint8_t bits) {
    std::lock_guard hold(lock_);
    stuckLow_[reg] = bits;
}

void CoolerFixture::setLM75Silent(bool silent) {
    std::lock_guard hold(lock_);
    lm75Silent_ = silent;
}

void CoolerFixture::setLM75SilentRead(int n) {
    std::lock_guard hold(lock_);
    lm75SilentRead_ = n;
}

void CoolerFixture::setLM75(uint8_t first, uint8_t second) {
    std::lock_guard hold(lock_);
    lm75_[0] = first;
    lm75_[1] = second;
}

void CoolerFixture::queueSamples(std::vector<int16_t> samples) {
    std::lock_guard hold(lock_);
    samples_.insert(samples_.end(), samples.begin(), samples.end());
}

void CoolerFixture::setFixtureVolts(int code, double volts) {
    std::lock_guard hold(lock_);
    fixtureVolts_[code] = volts;
}

void CoolerFixture::setBoardVolts(int channel, double volts) {
    std::lock_guard hold(lock_);
    boardVolts_[channel] = volts;
}

// Hands the code back to the model; does nothing if no value was fixed.
void CoolerFixture::removeFixtureVolts(int code) {
    std::lock_guard hold(lock_);
    fixtureVolts_.erase(code);
}

void CoolerFixture::removeBoardVolts(int channel) {
    std::lock_guard hold(lock_);
    boardVolts_.erase(channel);
}

// The imager faults move only in update(), so it has to run before heaterOn() looks at them.
double CoolerFixture::heaterVolts(int cooler) {
    std::lock_guard hold(lock_);
    update();
    return heaterOn(cooler) ? kHeaterOn : kHeaterOff;
}

bool CoolerFixture::coldFault(int cooler) {
    std::lock_guard hold(lock_);
    update();
    return coolers_[cooler].cold;
}

bool CoolerFixture::hotFault(int cooler) {
    std::lock_guard hold(lock_);
    update();
    return coolers_[cooler].hot;
}

}  // namespace kestrola::hw::testing
