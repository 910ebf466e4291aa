#pragma once
// The Ordavex controller's file store on the far side of a pseudo-terminal:
// "up <name> \r\n" answers "ok <size>\r" and then one chunk per "ok\r"
// ("<n>," then n - 2 data bytes and their CRC-16/XMODEM, high byte first,
// at most 1024 data bytes unless told otherwise); "down <name>,<size>\r\n" answers "ok\r" and
// takes the chunks ("<n>,", n bytes, CR LF), each answered "ok\r", or "R\r"
// when its CRC is wrong. Faults: a size announced in place of the real one,
// a chunk length in place of the real one, a chunk sent with a bad CRC, the
// first chunk of a send asked again. With AnswerProbes, a lone blank is
// answered by the next letter of the program probes (the last one repeats)
// and a lone "y" or "z" by the version text, so a whole configuration read
// runs against it.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "hardware/testing/mono/motor_board_persona.h"

namespace kestrola::hw::testing {

class FileStorePersona : public PtyPersona {
public:
    FileStorePersona();
    ~FileStorePersona() override;
    void SetFile(const std::string& name, const std::string& content);
    std::string File(const std::string& name) const;
    void AnnounceSize(std::string size);
    void AnnounceChunkLength(int32_t length);
    void CorruptChunk(int32_t index);
    void RepeatFirstChunk();
    // The most data bytes of one chunk of a receive (1024 unless set).
    void SetUpChunkSize(size_t bytes) { upChunkSize_ = bytes; }
    void AnswerProbes(std::string letters, std::string version);
    // The chunk lengths a send announced, in order.
    std::vector<int32_t> Announced() const;

protected:
    void onByte(uint8_t byte) override;

private:
    void line(const std::string& text);
    void sendChunk();

    enum class Mode { Command, ChunkLength, ChunkData };
    Mode mode_ = Mode::Command;
    std::string pending_;
    std::map<std::string, std::string> files_;
    // Receive side (up).
    std::string upData_;
    size_t upSent_ = 0;
    int32_t upChunk_ = 0;
    size_t upChunkSize_ = 1024;
    // Send side (down).
    std::string downName_;
    size_t downSize_ = 0;
    std::string downData_;
    int32_t downLength_ = 0;
    std::vector<uint8_t> chunk_;
    std::vector<int32_t> announced_;
    // Faults.
    std::string announceSize_;
    int32_t chunkLength_ = -1, corrupt_ = -1;
    bool repeatFirst_ = false;
    // Program probes and version texts.
    std::string probes_, version_;
    size_t probe_ = 0;
};

}  // namespace kestrola::hw::testing
