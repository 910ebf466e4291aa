/*
 * Plays a CCD controller on a pseudo-terminal, so code that talks to a serial port can be run
 * against scripted answers. One thread reads the master side, cuts the bytes into commands and
 * binary payloads, records them and writes the replies. Tests call the setters and waits from
 * their own thread; both sides share the state under mutex_, and changed_ wakes whoever waits for
 * a command, a table or a released reply. Functions that build frames take the mutex themselves,
 * so the answering code drops it before calling them and before writing. Members the thread uses
 * must exist before it starts and outlive its join.
 */
#include "hardware/testing/ccd/ccd_persona.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <tuple>

// The one place that knows where the pty serial instrument lives.
#include "hardware/testing/serial_instrument.h"

namespace kestrola::hw::testing {

namespace {

// The areas the electronics holds.
constexpr int32_t kMostAreas = 64;

// Every comma starts a number, so the result is indexed from the first number after the word:
// "Z340,5,1,256,512" gives {5, 1, 256, 512}. A field without digits counts as 0 and keeps its
// place; a command without a comma gives an empty list, which is why callers check the size first.
std::vector<int32_t> numbersAfterWord(const std::string& command) {
    std::vector<int32_t> numbers;
    size_t at = command.find(',');
    while (at != std::string::npos) {
        // A number past 32 bits stops at the range's end.
        const long long value = std::strtoll(command.c_str() + at + 1, nullptr, 10);
        numbers.push_back(static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX)));
        at = command.find(',', at + 1);
    }
    return numbers;
}

// Appends the low bytes of value in the order asked for: 0x1234 in two bytes goes out as 12 34
// big-endian and 34 12 otherwise. At most 4 bytes, since the shift must stay below 32.
void putPoint(std::string* out, uint32_t value, int32_t bytes, bool bigEndian) {
    for (int32_t i = 0; i < bytes; ++i) {
        const int32_t shift = 8 * (bigEndian ? bytes - 1 - i : i);
        out->push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

}  // namespace

// The slave can be opened only after the grant and the unlock. It stays open for the object's
// whole life, so the line settings and the connection survive the code under test closing and
// reopening its own end.
CcdPersona::CcdPersona(std::string firmware) : firmware_(std::move(firmware)) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
        throw std::runtime_error("no pseudo-terminal");
    slavePath_ = ::ptsname(master_);
    slave_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // Raw mode keeps the terminal layer from echoing bytes or turning '\r' into '\n', either of
    // which would corrupt commands and binary blocks.
    termios tio{};
    ::tcgetattr(slave_, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave_, TCSANOW, &tio);
    if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    // Last, because run polls master_ and wake_ from its first pass.
    thread_ = std::thread([this] { run(); });
}

// The thread can be blocked in two places, so it gets two signals: stopping_ with the notify ends
// a held reply in answer, and the pipe byte ends the poll in run. The descriptors are closed only
// after the join, as the thread uses them until then.
CcdPersona::~CcdPersona() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    const char stop = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_[1], &stop, 1);
    thread_.join();
    ::close(wake_[0]);
    ::close(wake_[1]);
    ::close(slave_);
    ::close(master_);
}

void CcdPersona::mapToPort(int port) const {
    mapSerialPort(port, slavePath_);
}

// Makes a pixel's value tell where it came from. Areas and acquisitions count from 1, x and y from
// 0: acquisition 2, area 1, x 3, y 2 gives 1000 + 128 + 3 + 7 = 1138. Sums past 65535 wrap around.
uint16_t CcdPersona::PixelValue(int32_t acquisition, int32_t area, int32_t x, int32_t y) {
    return static_cast<uint16_t>(area * 1000 + y * 64 + x + (acquisition - 1) * 7);
}

// The area counts from 1, as in PixelValue. The value replaces that pixel in every acquisition,
// unless a constant point is set, which wins.
void CcdPersona::setBadPixel(int32_t area, int32_t x, int32_t y, uint16_t value) {
    std::lock_guard lock(mutex_);
    badPixels_[{area, x, y}] = value;
}

// Zero or more makes every pixel this value (its low 16 bits); a negative value brings the
// computed pixels back. Row prefix points keep their own value.
void CcdPersona::setConstantPoint(int32_t value) {
    std::lock_guard lock(mutex_);
    constant_ = value;
}

// Takes effect when the word arrives, and then lasts: later commands are still recorded but get no
// reply.
void CcdPersona::goSilentAt(const std::string& word) {
    std::lock_guard lock(mutex_);
    silentWord_ = word;
}

// The command is recorded before its reply is held, so a test can wait for it with waitForCommand,
// act, and then call releaseReply.
void CcdPersona::holdReply(const std::string& word) {
    std::lock_guard lock(mutex_);
    held_.insert(word);
}

void CcdPersona::releaseReply(const std::string& word) {
    {
        std::lock_guard lock(mutex_);
        held_.erase(word);
    }
    changed_.notify_all();
}

// The reply is sent exactly as given, so it must carry its own '\r' where one is expected. It also
// replaces the command's effect: a Z340 answered this way announces no payload.
void CcdPersona::setReply(const std::string& word, const std::string& reply) {
    std::lock_guard lock(mutex_);
    replies_[word] = reply;
}

void CcdPersona::setMuxReading(int32_t code, int32_t value) {
    std::lock_guard lock(mutex_);
    muxReadings_[code] = value;
}

std::vector<std::string> CcdPersona::commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

// Compares the whole command with its numbers but without the '\r'. The full record is searched,
// so a command received before the call satisfies it at once.
bool CcdPersona::waitForCommand(const std::string& command, int32_t ms) const {
    // `ms` only bounds the wait against a hang: each command received wakes it.
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
        return std::find(commands_.begin(), commands_.end(), command) != commands_.end();
    });
}

// A table appears in words_ only once its last byte is in, so a half-received one is never seen.
// The size must match exactly.
bool CcdPersona::waitForTableWords(int32_t k, size_t count, int32_t ms) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
        const auto it = words_.find(k);
        return it != words_.end() && it->second.size() == count;
    });
}

// Bytes that were never written, or lie past the plane's end, read as 0. The count must not be
// negative.
std::vector<uint8_t> CcdPersona::memory(int32_t plane, int32_t address, int32_t count) const {
    std::lock_guard lock(mutex_);
    std::vector<uint8_t> bytes(static_cast<size_t>(count), 0);
    const auto it = planes_.find(plane);
    if (it == planes_.end()) return bytes;
    for (int32_t i = 0; i < count; ++i) {
        const size_t at = static_cast<size_t>(address + i);
        if (at < it->second.size()) bytes[static_cast<size_t>(i)] = it->second[at];
    }
    return bytes;
}

std::vector<int32_t> CcdPersona::geometry() const {
    std::lock_guard lock(mutex_);
    return geometry_;
}

std::vector<CcdPersona::Area> CcdPersona::areas() const {
    std::lock_guard lock(mutex_);
    return areas_;
}

// The length of one acquisition without trailing bytes: 10 rows of 20 columns with 2 prefix points
// are 10 x 22 = 220 points, or 440 bytes at 2 bytes each. Since areas() takes the mutex, callers
// must not hold it.
int32_t CcdPersona::FrameBytes() const {
    int32_t points = 0;
    for (const Area& area : areas()) points += area.Rows() * (area.Columns() + rowPrefix_);
    std::lock_guard lock(mutex_);
    return points * (quessen_ ? bytesPerPoint_ : 2);
}

// From here on quessenAnswer is asked before the common answers, and points go out big-endian at
// the given width.
void CcdPersona::setQuessen(int32_t headType, int32_t bytesPerPoint) {
    std::lock_guard lock(mutex_);
    quessen_ = true;
    headType_ = headType;
    bytesPerPoint_ = bytesPerPoint;
}

std::vector<uint32_t> CcdPersona::tableWords(int32_t k) const {
    std::lock_guard lock(mutex_);
    const auto it = words_.find(k);
    return it == words_.end() ? std::vector<uint32_t>{} : it->second;
}

// Repeats until everything is out, since the terminal may take only part of a long block. It can
// wait for the other end to read, so it is called without the mutex; otherwise a test asking for
// state would stall too. An error other than EINTR or EAGAIN drops the rest.
void CcdPersona::write(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
            return;
        } else {
            pollfd p{master_, POLLOUT, 0};
            ::poll(&p, 1, 100);
        }
    }
}

void CcdPersona::run() {
    std::string pending;
    for (;;) {
        pollfd p[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // After a timeout or an interrupted poll, revents are still 0 and the loop simply goes
        // round again.
        if (::poll(p, 2, 1000) < 0 && errno != EINTR) return;
        if (p[1].revents) return;
        if (!(p[0].revents & POLLIN)) continue;
        char chunk[65536];
        const ssize_t n = ::read(master_, chunk, sizeof chunk);
        if (n <= 0) continue;
        pending.append(chunk, static_cast<size_t>(n));
        // One read may hold several commands or only part of one. step returns false when it needs
        // more bytes, and the remainder waits in pending for the next read.
        while (!pending.empty() && step(pending)) {
        }
    }
}

// Consumes one piece from the front of pending, which must not be empty. Announced binary data
// comes first, because its bytes may look like 'z' or '\r' and must not be parsed as commands.
bool CcdPersona::step(std::string& pending) {
    std::unique_lock lock(mutex_);
    if (wordsDue_ > 0) {
        // Takes no more than is due, as a command may follow directly: with 8 bytes due and 5
        // received it takes 5 and leaves 3 due.
        const auto take = std::min<size_t>(static_cast<size_t>(wordsDue_), pending.size());
        wordBytes_.append(pending, 0, take);
        wordsDue_ -= static_cast<int32_t>(take);
        payloadBytes_ += take;
        pending.erase(0, take);
        if (wordsDue_ == 0) {
            // A complete table replaces the earlier one with the same index. Words arrive low byte
            // first: 78 56 34 12 becomes 0x12345678.
            auto& words = words_[wordsIndex_];
            words.clear();
            for (size_t i = 0; i + 3 < wordBytes_.size(); i += 4) {
                uint32_t w = 0;
                for (int b = 3; b >= 0; --b) w = (w << 8) | static_cast<uint8_t>(wordBytes_[i + b]);
                words.push_back(w);
            }
            wordBytes_.clear();
            lock.unlock();
            changed_.notify_all();
        }
        return true;
    }
    if (payloadDue_ > 0) {
        const auto take = std::min<size_t>(static_cast<size_t>(payloadDue_), pending.size());
        auto& plane = planes_[payloadPlane_];
        const size_t end = static_cast<size_t>(payloadAddress_) + take;
        // A write beyond the plane's end grows it, with any gap filled with 0.
        if (plane.size() < end) plane.resize(end, 0);
        std::copy(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(take),
                  plane.begin() + payloadAddress_);
        payloadAddress_ += static_cast<int32_t>(take);
        payloadDue_ -= static_cast<int32_t>(take);
        payloadBytes_ += take;
        pending.erase(0, take);
        return true;
    }
    if (pending[0] == 'z') {  // the firmware question has no terminator
        pending.erase(0, 1);
        commands_.push_back("z");
        lock.unlock();
        changed_.notify_all();
        if (!silent_) write("o" + firmware_ + "\r");
        return true;
    }
    const size_t end = pending.find('\r');
    if (end == std::string::npos) return false;
    const std::string command = pending.substr(0, end);
    pending.erase(0, end + 1);
    // Recorded before answering, so commands that are held or met with silence still show. The
    // lock is then released because answer takes it again.
    commands_.push_back(command);
    lock.unlock();
    changed_.notify_all();
    answer(command);
    return true;
}

// The order decides who answers: silence first, then a hold, a reply set by the test, the Quessen
// answers, and last the common ones.
void CcdPersona::answer(const std::string& command) {
    const std::string word = command.substr(0, command.find(','));
    const std::vector<int32_t> n = numbersAfterWord(command);
    std::unique_lock lock(mutex_);
    if (!silentWord_.empty() && word == silentWord_) silent_ = true;
    if (silent_) return;
    // A slow instrument: the reply waits until the test lets it go (the
    // controller waits meanwhile); the bound only ends a forgotten hold.
    changed_.wait_for(lock, std::chrono::seconds(30),
                      [&] { return stopping_ || held_.count(word) == 0; });
    if (stopping_) return;
    if (const auto it = replies_.find(word); it != replies_.end()) {
        const std::string reply = it->second;
        lock.unlock();
        write(reply);
        return;
    }
    if (quessen_) {
        // An empty result passes the command on to the common answers, except for Z315, whose
        // stream is built here because frame needs the mutex released.
        std::string reply = quessenAnswer(word, n);
        if (reply.empty() && word == "Z315") {
            const int32_t count = streamCount_;
            lock.unlock();
            reply = "*" + frame(count, 0);
            // Cuts shortBy_ bytes off the end to imitate a broken transfer, but leaves at least
            // the "*".
            reply.resize(reply.size() - std::min<size_t>(reply.size() - 1, size_t(shortBy_)));
            write(reply);
            return;
        }
        if (!reply.empty()) {
            lock.unlock();
            write(reply);
            return;
        }
    }
    std::string reply = "*";
    // Only announces the block: step stores the next n[3] bytes in plane n[1] from address n[2].
    if (word == "Z340" && n.size() >= 4) {
        payloadPlane_ = n[1];
        payloadAddress_ = n[2];
        payloadDue_ = n[3];
    } else if (word == "Z328") {
        // The first number is not kept; the test on empty avoids stepping past the end of an empty
        // list.
        geometry_.assign(n.begin() + (n.empty() ? 0 : 1), n.end());
    } else if (word == "Z325" && n.size() >= 3) {
        areas_.assign(static_cast<size_t>(std::max(0, n[2])), Area{});
    } else if (word == "Z326" && n.size() >= 8 && (n[1] < 0 || n[1] >= kMostAreas)) {
        reply = "b";  // an area the electronics has no room for
    } else if (word == "Z326" && n.size() >= 8) {
        const auto index = static_cast<size_t>(n[1]);
        // Areas may be set in any order; skipped ones are filled in with default entries. The last
        // two numbers are raised to at least 1.
        if (areas_.size() <= index) areas_.resize(index + 1);
        areas_[index] = Area{n[4], n[5], std::max(1, n[6]), std::max(1, n[7])};
    } else if (word == "Z329" && n.size() >= 2) {
        // A hardware series starts at once and its block follows unasked.
        const int32_t count = n[1];
        lock.unlock();
        std::string block = seriesBlock(count);
        block.resize(block.size() - std::min<size_t>(block.size(), size_t(shortBy_)));
        reply += block;
    } else if (word == "Z311") {
        seriesCount_ = 1;
    } else if (word == "Z302" && n.size() >= 2) {
        gain_ = n[1];
    } else if (word == "Z327") {
        lock.unlock();
        const int32_t bytes = FrameBytes();
        // The second number counts the one trailing byte: a 440-byte frame is announced as
        // "o440,441\r".
        reply = "o" + std::to_string(bytes) + "," + std::to_string(bytes + 1) + "\r";
    } else if (word == "Z315") {
        const int32_t count = seriesCount_;
        // The count serves one readout; the next Z315 sends a single acquisition again.
        seriesCount_ = 1;
        lock.unlock();
        std::string block = seriesBlock(count);
        block.resize(block.size() - std::min<size_t>(block.size(), size_t(shortBy_)));
        reply += block;
    } else if (word == "Z303") {
        reply = "o" + std::to_string(gain_) + "\r";
    } else if (word == "Z350") {
        reply = "o" + std::to_string(reference_) + "\r";
    } else if (word == "Z352") {
        reply = "o" + std::to_string(rowPrefix_) + "\r";
    } else if (word == "Z345") {
        const auto it = n.size() >= 2 ? muxReadings_.find(n[1]) : muxReadings_.end();
        reply = "o" + std::to_string(it != muxReadings_.end() ? it->second : 32768) + "\r";
    } else if (word == "Z300" || word == "Z310" || word == "Z312") {
        reply = "o0\r";
    } else if (word.empty() || word[0] != 'Z') {
        // Words beginning with Z that no branch handles keep the "*" set above.
        reply = "b";
    }
    // Some branches have already unlocked, and unlocking twice would throw.
    if (lock.owns_lock()) lock.unlock();
    write(reply);
}

// Called with the lock held; empty when the Tricen answer serves.
std::string CcdPersona::quessenAnswer(const std::string& word, const std::vector<int32_t>& n) {
    const auto line = [](const std::string& text) { return "o" + text + "\r"; };
    // An enumeration: the first command starts at 0, the next goes on.
    const auto enumerate = [&](const std::string& first, const std::vector<std::string>& rows,
                               const std::string& end) {
        // Both commands share the cursor kept under the first word. Z800 gives "1,Main Board",
        // Z801 then "2,Head Board", and further Z801 calls the end line until Z800 starts over.
        int32_t& at = cursors_[first];
        at = word == first ? 0 : at + 1;
        return line(at < static_cast<int32_t>(rows.size()) ? rows[static_cast<size_t>(at)] : end);
    };
    if (word == "Z440" && n.size() >= 3) {
        wordsIndex_ = n[1];
        // Four bytes per word; step collects them after the "*" before it parses another command.
        wordsDue_ = 4 * n[2];
        return "*";
    }
    if (word == "Z310") {
        std::string values = "1,16,4,0,0,0,0,0,150,300,1,100000,1,4,26,26,4,16,";
        return line(values + std::to_string(headType_) + ",0");
    }
    if (word == "Z427") {
        // Summed here instead of through FrameBytes, which would take the mutex already held.
        int32_t points = 0;
        for (const Area& area : areas_) points += area.Rows() * (area.Columns() + rowPrefix_);
        return line(std::to_string(points * bytesPerPoint_) + "," + std::to_string(points) + "," +
                    std::to_string(bytesPerPoint_));
    }
    if (word == "Z519" && n.size() >= 2) {
        // Grants at most maxStream_ acquisitions. The granted count is what Z520 reports, Z315
        // sends and Z605 lists sums for.
        streamCount_ = std::min<int32_t>(n[1], maxStream_);
        return line(std::to_string(std::min<int32_t>(n[1], maxStream_)));
    }
    if (word == "Z520") return line(std::to_string(streamCount_));
    if (word == "Z315") return "";
    if (word == "Z605") {
        std::string sums;
        // One number per acquisition: with reference_ 100 and 3 granted, "101,102,103".
        for (int32_t k = 1; k <= streamCount_; ++k)
            sums += (k > 1 ? "," : "") + std::to_string(reference_ + k);
        return line(sums);
    }
    if (word == "Z515") return line("1");
    if (word == "Z513") {
        // Z513 itself gives the first entry, so the cursor for Z514 starts at the second.
        cursors_["Z514"] = 0;
        return line("7,Tab1 Catalogue");
    }
    if (word == "Z514") return line(cursors_["Z514"]++ == 0 ? "8,Second" : "-1,End");
    if (word == "Z522" || word == "Z523")
        return enumerate("Z522", {"0,CCD In 1"}, "-1,End Of List");
    if (word == "Z524" || word == "Z525")
        return enumerate("Z524", {"0,On Start"}, "-1,End Of List");
    if (word == "Z526" || word == "Z527")
        return enumerate("Z526", {"0,TTL High"}, "-1,End Of List");
    if (word == "Z531" || word == "Z532")
        return enumerate("Z531", {"9,CCD Out 1"}, "-1,End Of List");
    if (word == "Z533" || word == "Z534")
        return enumerate("Z533", {"6,Scan Start"}, "-1,End Of List");
    if (word == "Z535" || word == "Z536")
        return enumerate("Z535", {"0,TTL High"}, "-1,End Of List");
    if (word == "Z800" || word == "Z801")
        return enumerate("Z800", {"1,Main Board", "2,Head Board"}, "-1,No More Boards");
    if (word == "Z802" || word == "Z803")
        return enumerate("Z802", {"1,Clock Check", "2,Temperature"}, "-1,No More Tests");
    if (word == "Z804") return line("1,Test Passed");
    if (word == "Z521" || word == "Z408" || word == "Z508") return line("0");
    return "";
}

// With 440-byte frames, 3 acquisitions take 1321 bytes in one block but 1323 one by one. Firmware
// "1.8" itself counts as older, as does text that is not a number.
std::string CcdPersona::seriesBlock(int32_t count) const {
    // Newer firmware sends a series as one block with one trailing byte;
    // older firmware sends every acquisition with its own.
    if (std::strtod(firmware_.c_str(), nullptr) > 1.8) return frame(count, 1);
    std::string block;
    for (int32_t j = 1; j <= count; ++j) block += frame(1, 1, j);
    return block;
}

// Acquisitions are numbered from first, so pixels have the same values whether a series is built
// in one call or several. The areas are copied before locking because areas() takes the mutex
// itself.
std::string CcdPersona::frame(int32_t acquisitions, int32_t trailing, int32_t first) const {
    const std::vector<Area> areas = this->areas();
    std::lock_guard lock(mutex_);
    const int32_t width = quessen_ ? bytesPerPoint_ : 2;
    std::string out;

    for (int32_t j = first; j < first + acquisitions; ++j)
        for (size_t a = 0; a < areas.size(); ++a)
            for (int32_t y = 0; y < areas[a].Rows(); ++y) {
                // Prefix points stand before every row and are included in FrameBytes, so a reader
                // that fails to skip them gets shifted pixels.
                for (int32_t p = 0; p < rowPrefix_; ++p) putPoint(&out, 0xEEEE, width, quessen_);
                for (int32_t x = 0; x < areas[a].Columns(); ++x) {
                    const int32_t area = static_cast<int32_t>(a) + 1;
                    uint16_t value = PixelValue(j, area, x, y);
                    if (const auto it = badPixels_.find({area, x, y}); it != badPixels_.end())
                        value = it->second;
                    // Checked last, so it overrides bad pixels as well.
                    if (constant_ >= 0) value = static_cast<uint16_t>(constant_);
                    putPoint(&out, value, width, quessen_);
                }
            }
    out.append(static_cast<size_t>(trailing), '\0');
    return out;
}

}  // namespace kestrola::hw::testing
