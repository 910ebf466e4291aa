// The data object's files, tab-delimited text and SPC: any bytes are refused
// or read without fault, and what is read, written in the same format and
// read again, writes the same bytes. The first byte chooses the format: bit 0
// clear tab-delimited text, set SPC.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/scratch_folder.h"
#include "hardware/QVCommonObjects/qv_data_io.h"
#include "platform/os/files.h"

namespace {

using QVCOMMONOBJECTSLib::CQVDataIO;
namespace com = kestrola::com;
namespace os = kestrola::os;

constexpr int32_t kTabDelimited = 1, kSpc = 2;
constexpr int32_t kXAndYValues = 1602;

void Require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "fuzz property does not hold: %s\n", what);
    std::abort();
}

const std::filesystem::path& Folder() {
    return kestrola::fuzzing::ScratchFolder("kestrola-fuzz-data-io");
}

struct Read {
    com::Variant x, values;
    uint32_t points = 0, rows = 0;
};

bool ReadFile(int32_t format, const std::filesystem::path& file, Read* read) {
    CQVDataIO io;
    io.SetDataFormat(format);
    io.SetFileType(kXAndYValues);
    io.SetDataFileName(file.string().c_str());
    if (FAILED(io.GetData(read->values.put(), 0))) return false;
    io.GetXData(read->x.put());
    io.GetNumberXData(&read->points);
    io.GetNumberYData(&read->rows);
    return true;
}

// What was read written in the format; the bytes of the file.
std::string WriteFile(int32_t format, const Read& read, const std::filesystem::path& file) {
    CQVDataIO io;
    io.SetDataFormat(format);
    io.SetFileType(kXAndYValues);
    io.SetDataFileName(file.string().c_str());
    io.SetNumberXData(read.points);
    io.SetNumberYData(read.rows);
    io.SetXData(read.x);
    io.SetData(read.values);
    Require(SUCCEEDED(io.WriteToFile()), "what was read is written");
    std::string bytes;
    Require(os::readWholeFile(file, bytes).ok(), "the file written reads");
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int32_t format = (data[0] & 1) ? kSpc : kTabDelimited;
    const std::filesystem::path input = Folder() / "input", once = Folder() / "once",
                                twice = Folder() / "twice";
    Require(os::writeWholeFile(input, std::string(reinterpret_cast<const char*>(data + 1), size - 1))
                .ok(),
            "the input was written");
    Read first;
    if (!ReadFile(format, input, &first)) return 0;
    const std::string written = WriteFile(format, first, once);
    Read second;
    Require(ReadFile(format, once, &second), "what was written reads back");
    Require(WriteFile(format, second, twice) == written, "what was read back writes the same bytes");
    return 0;
}
