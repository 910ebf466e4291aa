// Replies of an instrument on the text command stream: each line of the
// input is what the port gives to the next read or confirmation (an empty
// one, or none left, times out). Any reply is parsed without fault into no
// more numbers than it has fields, and past the last number the stream
// answers -1.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "hardware/QVHardware/qvstream.h"
#include "hardware/QVHardware/tests/support/fake_port.h"
#include "platform/com/object.h"

namespace {

namespace com = kestrola::com;
using qvhardware_testing::FakePort;
using qvhardware_testing::PortLog;

void Require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "fuzz property does not hold: %s\n", what);
    std::abort();
}

std::vector<std::string> Lines(const uint8_t* data, size_t size) {
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n')
            lines.emplace_back();
        else
            lines.back() += static_cast<char>(data[i]);
    }
    return lines;
}

void CheckValues(const qvstream& stream) {
    const std::string& reply = stream.GetReply();
    Require(stream.GetValueCount() <= reply.size() + 1, "no more numbers than fields");
    Require(stream.GetValue(static_cast<int32_t>(stream.GetValueCount())) == -1.0,
            "past the last number the stream answers -1");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Reads and confirmations take the replies in turn; nothing left times out.
    auto log = std::make_shared<PortLog>();
    auto replies = std::make_shared<std::vector<std::string>>(Lines(data, size));
    auto next = [replies, at = size_t{0}]() mutable {
        return at < replies->size() ? (*replies)[at++] : std::string();
    };
    auto shared = std::make_shared<decltype(next)>(std::move(next));
    log->reply = [shared](const std::string&, int32_t) { return (*shared)(); };
    log->confirm = [shared] { return (*shared)(); };
    com::ComPtr<FakePort> port = com::makeObject<FakePort>(log);
    qvstream stream;
    stream.SetCommInterface(port.get());
    try {
        stream << "Z" << 3 << 5 << qvsendCR;
    } catch (...) {
        Require(false, "a send to the port does not fail");
    }
    // A read, a confirmation (an error number read after 'e'), and text reads
    // until the replies run out.
    if (SUCCEEDED(stream.Read())) CheckValues(stream);
    // The numbers stay those of the last read; the reply is the confirmation.
    stream.Confirm();
    for (int i = 0; i < 64 && SUCCEEDED(stream.Read()); ++i) CheckValues(stream);
    return 0;
}
