/*
 * Plays a file store one received byte at a time, as a small state machine. Command mode gathers a
 * line and acts on it; an accepted "down" switches to reading a chunk length, then that chunk's
 * data, and back until the announced size has arrived. An "up" only prepares the transfer, and
 * each "ok" line after it draws one chunk. Faults are plain members that these steps consult on
 * their way.
 */
#include "hardware/testing/outside/file_store_persona.h"

#include <cstdlib>

namespace kestrola::hw::testing {

namespace {
// Bitwise CRC, high bit first, starting from zero. Running it over data followed by their own CRC,
// high byte first, gives 0, which is how a received chunk is checked.
uint16_t crc16(const uint8_t* bytes, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc = static_cast<uint16_t>(crc ^ (bytes[i] << 8));
        for (int b = 0; b < 8; ++b)
            crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}
}  // namespace

FileStorePersona::FileStorePersona() = default;
// Called here because by the time the base destructor runs, the members that onByte works on are
// already gone.
FileStorePersona::~FileStorePersona() {
    stop();
}

void FileStorePersona::SetFile(const std::string& name, const std::string& content) {
    std::lock_guard guard(lock_);
    files_[name] = content;
}

std::string FileStorePersona::File(const std::string& name) const {
    std::lock_guard guard(lock_);
    const auto it = files_.find(name);
    return it == files_.end() ? std::string() : it->second;
}

void FileStorePersona::AnnounceSize(std::string size) {
    std::lock_guard guard(lock_);
    announceSize_ = std::move(size);
}

void FileStorePersona::AnnounceChunkLength(int32_t length) {
    std::lock_guard guard(lock_);
    chunkLength_ = length;
}

void FileStorePersona::CorruptChunk(int32_t index) {
    std::lock_guard guard(lock_);
    corrupt_ = index;
}

void FileStorePersona::RepeatFirstChunk() {
    std::lock_guard guard(lock_);
    repeatFirst_ = true;
}

void FileStorePersona::AnswerProbes(std::string letters, std::string version) {
    std::lock_guard guard(lock_);
    probes_ = std::move(letters);
    version_ = std::move(version);
    probe_ = 0;
}

std::vector<int32_t> FileStorePersona::Announced() const {
    std::lock_guard guard(lock_);
    return announced_;
}

void FileStorePersona::onByte(uint8_t byte) {
    switch (mode_) {
        case Mode::Command:
            if (byte == '\n') return;
            // Probes count only at the start of a line; the blank inside "up name" is ordinary
            // text.
            if (pending_.empty() && !probes_.empty() && byte == ' ') {
                // With letters "AB", successive blanks get A, B, B: the index goes on rising and
                // is capped at the last letter.
                send(std::string(1, probes_[std::min(probe_++, probes_.size() - 1)]));
                return;
            }
            if (pending_.empty() && !probes_.empty() && (byte == 'y' || byte == 'z')) {
                send(version_ + "\r");
                return;
            }
            if (byte != '\r') {
                pending_ += static_cast<char>(byte);
                return;
            }
            line(pending_);
            pending_.clear();
            return;
        case Mode::ChunkLength:
            // Skips the CR LF that trails the chunk before.
            if (byte == '\r' || byte == '\n') return;
            if (byte != ',') {
                pending_ += static_cast<char>(byte);
                return;
            }
            // The length includes the two CRC bytes, so "1026," announces 1024 bytes of data.
            downLength_ = std::atoi(pending_.c_str());
            announced_.push_back(downLength_);
            pending_.clear();
            chunk_.clear();
            mode_ = Mode::ChunkData;
            return;
        case Mode::ChunkData: {
            chunk_.push_back(byte);
            if (static_cast<int32_t>(chunk_.size()) < downLength_) return;
            const bool good = crc16(chunk_.data(), chunk_.size()) == 0;
            // The repeated chunk announces its length again, making the list two long, so the
            // request for a repeat is made just once.
            const bool ask = repeatFirst_ && announced_.size() == 1;
            if (good && !ask) {
                downData_.append(chunk_.begin(), chunk_.end() - 2);
                send("ok\r");
            } else {
                send("R\r");
            }
            // A refused chunk adds no data, so the mode goes back to waiting for a length and the
            // sender can try again. A file of 1500 bytes is complete after chunks of 1026 and 478,
            // which carry 1024 and 476.
            if (downData_.size() >= downSize_) {
                files_[downName_] = downData_;
                mode_ = Mode::Command;
            } else {
                mode_ = Mode::ChunkLength;
            }
            return;
        }
    }
}

void FileStorePersona::line(const std::string& text) {
    record(text);
    if (text.rfind("up ", 0) == 0) {
        std::string name = text.substr(3);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        const auto it = files_.find(name);
        if (it == files_.end()) {
            send("no\r");
            return;
        }
        // A copy, so a SetFile during the transfer doesn't change what is being sent.
        upData_ = it->second;
        upSent_ = 0;
        upChunk_ = 0;
        send("ok " + (announceSize_.empty() ? std::to_string(upData_.size()) : announceSize_) +
             "\r");
        return;
    }
    if (text == "ok") {
        sendChunk();
        return;
    }
    if (text.rfind("down ", 0) == 0) {
        const size_t comma = text.find(',');
        // "down cfg,1500" has its comma at 8, giving the name "cfg" and the size 1500.
        downName_ = text.substr(5, comma - 5);
        downSize_ = static_cast<size_t>(std::atol(text.c_str() + comma + 1));
        downData_.clear();
        announced_.clear();
        // A size of zero has no chunks to wait for, so the next bytes are read as a command.
        mode_ = downSize_ ? Mode::ChunkLength : Mode::Command;
        send("ok\r");
    }
}

void FileStorePersona::sendChunk() {
    // Once the data are used up an "ok" gets no reply, unless a false size was announced: then
    // chunks holding just a CRC follow.
    if (upSent_ >= upData_.size() && announceSize_.empty()) return;
    const size_t n = std::min<size_t>(upChunkSize_, upData_.size() - std::min(upSent_, upData_.size()));
    std::vector<uint8_t> bytes(upData_.begin() + static_cast<std::ptrdiff_t>(upSent_),
                               upData_.begin() + static_cast<std::ptrdiff_t>(upSent_ + n));
    uint16_t crc = crc16(bytes.data(), bytes.size());
    // Flips one bit in each CRC byte and leaves the data as they are.
    if (upChunk_ == corrupt_) crc = static_cast<uint16_t>(crc ^ 0x0101);
    bytes.push_back(static_cast<uint8_t>(crc >> 8));
    bytes.push_back(static_cast<uint8_t>(crc & 0xFF));
    const int32_t length = chunkLength_ >= 0 ? chunkLength_ : static_cast<int32_t>(n + 2);
    send(std::to_string(length) + "," + std::string(bytes.begin(), bytes.end()));
    upSent_ += n;
    ++upChunk_;
}

}  // namespace kestrola::hw::testing
