#pragma once
// A CCD electronics on the far side of a pseudo-terminal, speaking the
// Z-command protocol of the Tricen series: it confirms commands ('*'),
// answers replies as 'o' followed by numbers and CR, keeps its table memory
// (the byte planes written with "Z340" and their binary payload), the chip
// geometry of "Z328" and the read-out areas of "Z325"/"Z326", and streams a
// synthetic frame of little-endian 16-bit points on "Z315": every row led by
// the row-prefix points, then a gradient (PixelValue) with the bad pixels set
// by the test. A hardware series ("Z329") sends its whole block unasked
// right after the confirmation.
//
// Faults are the test's: silence from some command on, a reply of the test's
// choosing for a command word, a data block cut short.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace kestrola::hw::testing {

class CcdPersona {
public:
    struct Area {
        int32_t xSize = 0, ySize = 0, xBin = 1, yBin = 1;
        int32_t Columns() const { return xSize / xBin; }
        int32_t Rows() const { return ySize / yBin; }
    };

    // `firmware` as the electronics reports it ("1.8", "2.0" ...).
    explicit CcdPersona(std::string firmware = "1.8");
    ~CcdPersona();
    CcdPersona(const CcdPersona&) = delete;
    CcdPersona& operator=(const CcdPersona&) = delete;

    const std::string& devicePath() const { return slavePath_; }
    // Maps "COM<port>" to this persona.
    void mapToPort(int port) const;

    // The raw point of pixel (x, y) of an area (1-based) in acquisition
    // `acquisition` (1-based), before any bad pixel.
    static uint16_t PixelValue(int32_t acquisition, int32_t area, int32_t x, int32_t y);
    // Raw values the persona puts in place of the gradient (area 1-based,
    // column, row in the area's binned grid).
    void setBadPixel(int32_t area, int32_t x, int32_t y, uint16_t value);
    // Every point of every acquisition comes out as this raw value instead.
    void setConstantPoint(int32_t value);

    void setRowPrefix(int32_t points) { rowPrefix_ = points; }
    void setGain(int32_t gain) { gain_ = gain; }
    void setReference(int32_t value) { reference_ = value; }
    // The reading "Z345" answers for one multiplexer code (32768 unless set).
    void setMuxReading(int32_t code, int32_t value);
    // From the first command that begins with `word` on, nothing is answered.
    void goSilentAt(const std::string& word);
    // The reply (bytes as sent) to commands that begin with `word`.
    void setReply(const std::string& word, const std::string& reply);
    // The reply to commands that begin with `word` is held back until
    // releaseReply(word) (or, against a hang, for at most 30 seconds);
    // waitForCommand tells when such a command has arrived.
    void holdReply(const std::string& word);
    void releaseReply(const std::string& word);
    // The data block leaves out its last `bytes` bytes.
    void shortenBlock(int32_t bytes) { shortBy_ = bytes; }

    // The Quessen series: "Z427" sizes with 4-byte (or 2-byte) big-endian
    // points, streams of "Z519" acquisitions on "Z315", table words of
    // "Z440", chip information with a head type, the catalogues of "Z513"
    // to "Z536" and the boards and tests of "Z800" to "Z804".
    void setQuessen(int32_t headType, int32_t bytesPerPoint = 4);
    void setMaxStream(int32_t count) { maxStream_ = count; }
    // The result line of "Z804" (after 'o'), e.g. "10,text\tinstruction".
    void setTestResult(const std::string& reply) { setReply("Z804", "o" + reply + "\r"); }
    // Words of the upload with index k of "Z440".
    std::vector<uint32_t> tableWords(int32_t k) const;
    // Waits until upload `k` of "Z440" holds `count` words; `ms` only bounds
    // the wait against a hang.
    bool waitForTableWords(int32_t k, size_t count, int32_t ms = 5000) const;

    // Text commands received, in order (binary payloads left out).
    std::vector<std::string> commands() const;
    bool waitForCommand(const std::string& command, int32_t ms = 5000) const;
    // Table memory: byte `address` of plane `plane` (0 when never written).
    std::vector<uint8_t> memory(int32_t plane, int32_t address, int32_t count) const;
    // The numbers of the last "Z328" command after "Z328".
    std::vector<int32_t> geometry() const;
    std::vector<Area> areas() const;
    // Bytes of one acquisition's frame as the areas and the prefix give it.
    int32_t FrameBytes() const;
    uint64_t payloadBytes() const { return payloadBytes_; }

private:
    void run();
    // Consumes what it can of `pending`; false when more input is needed.
    bool step(std::string& pending);
    void answer(const std::string& command);
    void write(const std::string& bytes);
    // `acquisitions` acquisitions from acquisition `first` on, then
    // `trailing` zero bytes.
    std::string frame(int32_t acquisitions, int32_t trailing, int32_t first = 1) const;
    // A series of `count` acquisitions as the firmware sends it.
    std::string seriesBlock(int32_t count) const;
    std::string quessenAnswer(const std::string& word, const std::vector<int32_t>& n);

    std::string firmware_;
    int master_ = -1, slave_ = -1;
    int wake_[2] = {-1, -1};
    std::string slavePath_;
    std::thread thread_;

    mutable std::mutex mutex_;
    // A command was received, an upload of words completed or a held reply
    // was released.
    mutable std::condition_variable changed_;
    std::vector<std::string> commands_;
    std::map<int32_t, std::vector<uint8_t>> planes_;
    std::vector<int32_t> geometry_;
    std::vector<Area> areas_;
    std::map<std::string, std::string> replies_;
    std::set<std::string> held_;
    bool stopping_ = false;
    std::map<int32_t, int32_t> muxReadings_;
    std::map<std::tuple<int32_t, int32_t, int32_t>, uint16_t> badPixels_;
    std::string silentWord_;
    bool silent_ = false;
    int32_t constant_ = -1;
    // A "Z340" waiting for its payload: plane, address, bytes still due.
    int32_t payloadPlane_ = -1, payloadAddress_ = 0, payloadDue_ = 0;
    int32_t seriesCount_ = 1;
    bool quessen_ = false;
    int32_t headType_ = 3, bytesPerPoint_ = 2;
    std::atomic<int32_t> maxStream_{1000};
    int32_t streamCount_ = 1;
    // A "Z440" waiting for its words.
    int32_t wordsIndex_ = -1, wordsDue_ = 0;
    std::string wordBytes_;
    std::map<int32_t, std::vector<uint32_t>> words_;
    std::map<std::string, int32_t> cursors_;  // per enumeration word
    std::atomic<int32_t> rowPrefix_{0}, gain_{1}, reference_{77}, shortBy_{0};
    std::atomic<uint64_t> payloadBytes_{0};
};

}  // namespace kestrola::hw::testing
