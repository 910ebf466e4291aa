// The data-block codec of native files: any bytes decode or are refused
// without fault; what decodes, coded again, decodes to the same bytes; and the
// input itself, coded and decoded, comes back unchanged (zero-padded to whole
// 4-byte values, as the stream holds them).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/data/data_stream_codec.h"

namespace {

void Require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "fuzz property does not hold: %s\n", what);
    std::abort();
}

std::vector<uint8_t> Padded(std::vector<uint8_t> bytes) {
    bytes.resize((bytes.size() + 3) & ~size_t{3}, 0);
    return bytes;
}

std::vector<uint8_t> Encoded(const std::vector<uint8_t>& bytes) {
    MemoryStreamFile input(bytes), output;
    Require(EncodeDataStream(input, output, CodecRun{}) == S_OK, "any bytes are coded");
    return output.bytes();
}

bool Decoded(const std::vector<uint8_t>& bytes, std::vector<uint8_t>* decoded) {
    MemoryStreamFile input(bytes), output;
    if (DecodeDataStream(input, output, CodecRun{}) != S_OK) return false;
    *decoded = output.bytes();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    std::vector<uint8_t> decoded, back;
    if (Decoded(bytes, &decoded)) {
        Require(Decoded(Encoded(decoded), &back) && back == Padded(decoded),
                "what decodes is coded and decoded to the same bytes");
    }
    Require(Decoded(Encoded(bytes), &back) && back == Padded(bytes),
            "the input is coded and decoded to the same bytes");
    return 0;
}
