// Text and CSV data files: any bytes are refused or read into a new data
// without fault, and a data read from one is written with its axes and read
// back to the same text (but in CSV with a decimal comma, whose commas are
// both: that text is only read). The first byte chooses how the rest is read:
// bit 0 a ".csv" name, bit 1 spectral data, bit 2 a decimal comma.

#include <cstdint>
#include <string>

#include "fuzz/module_world_input.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_par.h"

namespace {

using kestrola::fuzzing::Require;

// The "LoadSave" mode bits of the data manager.
constexpr int32_t kSave = 0x1, kHiddenOrWithAxes = 0x2, kSpectral = 0x4, kReadComma = 0x8,
                  kWriteComma = 0x10;

int32_t Load(int32_t mode, int32_t* id, std::u16string name) {
    CVQParList params("Mode", CVQPar(mode | kHiddenOrWithAxes), "DataID",
                      CVQPar::ByPointer(VQ_INT, id), "FileName",
                      CVQPar::ByPointer(VQ_WTEXT, name.data()));
    return kestrola::fuzzing::Root().CallModule("VQApplicator", "LoadSave", &params,
                                                kestrola::fuzzing::Gui(), 0);
}

int32_t Save(int32_t mode, int32_t id, std::u16string name) {
    CVQParList params("Mode", CVQPar(mode | kSave | kHiddenOrWithAxes), "DataID", CVQPar(id),
                      "FileName", CVQPar::ByPointer(VQ_WTEXT, name.data()));
    return kestrola::fuzzing::Root().CallModule("VQApplicator", "LoadSave", &params,
                                                kestrola::fuzzing::Gui(), 0);
}

// Writes the data over the file and reads that back; the text written.
std::string WriteAndRead(int32_t* id, int32_t readMode, int32_t writeMode,
                         const std::u16string& file) {
    Require(Save(writeMode, *id, file) == 0, "a data read is written");
    kestrola::fuzzing::CloseData(*id);
    const std::string written = kestrola::fuzzing::ReadBack(file);
    *id = 0;
    Require(Load(readMode, id, file) == 0, "what was written reads back");
    return written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t choice = data[0];
    const std::u16string file = kestrola::fuzzing::WriteInput(
        data + 1, size - 1, (choice & 1) ? "round.csv" : "round.txt");
    const int32_t readMode = ((choice & 2) ? kSpectral : 0) | ((choice & 4) ? kReadComma : 0);
    const int32_t writeMode = (choice & 4) ? kWriteComma : 0;
    int32_t id = 0;
    if (Load(readMode, &id, file) != 0) {
        Require(id < VQ_FIRST_DATA_ID, "a refused file makes no data");
        return 0;
    }
    if ((choice & 1) && (choice & 4)) {
        kestrola::fuzzing::CloseData(id);
        return 0;
    }
    const std::string once = WriteAndRead(&id, readMode, writeMode, file);
    const std::string twice = WriteAndRead(&id, readMode, writeMode, file);
    kestrola::fuzzing::CloseData(id);
    Require(once == twice, "a data read back writes the same text");
    return 0;
}
