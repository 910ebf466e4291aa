// XML data files: any bytes are refused or read into a new data without
// fault, and a data read from one is written and read back to the same text.

#include <cstdint>
#include <string>

#include "fuzz/module_world_input.h"
#include "sdk/vq_par.h"

namespace {

using kestrola::fuzzing::Require;

constexpr int32_t kSave = 0x1, kHidden = 0x2;

int32_t LoadSave(int32_t mode, int32_t* id, std::u16string name) {
    int32_t size = 0;
    CVQParList params("Mode", CVQPar(mode), "DataID", CVQPar::ByPointer(VQ_INT, id), "Size",
                      CVQPar::ByPointer(VQ_INT, &size), "FileName",
                      CVQPar(static_cast<void*>(name.data())));
    return kestrola::fuzzing::Root().CallModule("VQFiler", "LoadSave", &params,
                                                kestrola::fuzzing::Gui(), 0);
}

// Writes the data over the file and reads that back; the text written.
std::string WriteAndRead(int32_t* id, const std::u16string& file) {
    // The change stamps count every edit of the process: they differ each time.
    kestrola::fuzzing::Data()["Datas"][*id]["Stamp"].Remove(1);
    int32_t save = *id;
    Require(LoadSave(kSave, &save, file) == S_OK, "a data read is written");
    kestrola::fuzzing::CloseData(*id);
    const std::string written = kestrola::fuzzing::ReadBack(file);
    *id = -1;
    Require(LoadSave(kHidden, id, file) == S_OK, "what was written reads back");
    return written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string file = kestrola::fuzzing::WriteInput(data, size, "round.xml");
    int32_t id = -1;
    if (LoadSave(kHidden, &id, file) != S_OK) {
        Require(id == -1, "a refused file makes no data");
        return 0;
    }
    // The same file name keeps the title the same.
    const std::string once = WriteAndRead(&id, file);
    const std::string twice = WriteAndRead(&id, file);
    kestrola::fuzzing::CloseData(id);
    Require(once == twice, "a data read back writes the same text");
    return 0;
}
