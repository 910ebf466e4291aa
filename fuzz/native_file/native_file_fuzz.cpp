// Native data files (one data or a group): any bytes are refused or opened
// without fault, and a single data opened, saved over its file and opened
// again holds the same: its XML text is the same (the native bytes hold the
// data ID, which differs each time).

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/module_world_input.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_par.h"

namespace {

using kestrola::fuzzing::Require;

constexpr int32_t kMostData = 64;

// The IDs of the data the file opened.
std::vector<int32_t> Open(const std::u16string& file) {
    std::vector<int32_t> ids(kMostData, 0);
    int32_t filled = 0, first = -1;
    VQIdList list{ids.data(), kMostData, &filled};
    kestrola::fuzzing::Root().DataOperation(VQD_OPEN_ALL, 0, kestrola::fuzzing::Gui(), nullptr,
                                            &first, 0, file.c_str(), nullptr, &list);
    ids.resize(static_cast<size_t>(std::clamp(filled, 0, kMostData)));
    if (ids.empty() && first >= VQ_FIRST_DATA_ID) ids.push_back(first);
    return ids;
}

// The data as an XML file, the change stamps left out: they count every edit
// of the process.
std::string XmlText(int32_t id) {
    kestrola::fuzzing::Data()["Datas"][id]["Stamp"].Remove(1);
    std::u16string name = kestrola::fuzzing::ScratchFile("round.xml");
    int32_t size = 0;
    CVQParList params("Mode", CVQPar(int32_t{0x1}), "DataID", CVQPar::ByPointer(VQ_INT, &id),
                      "Size", CVQPar::ByPointer(VQ_INT, &size), "FileName",
                      CVQPar(static_cast<void*>(name.data())));
    Require(kestrola::fuzzing::Root().CallModule("VQFiler", "LoadSave", &params,
                                                 kestrola::fuzzing::Gui(), 0) == S_OK,
            "a data opened is written as XML");
    return kestrola::fuzzing::ReadBack(name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string file = kestrola::fuzzing::WriteInput(data, size, "round.k6");
    const std::vector<int32_t> opened = Open(file);
    if (opened.size() != 1) {
        for (int32_t id : opened) kestrola::fuzzing::CloseData(id);
        return 0;
    }
    const std::string before = XmlText(opened[0]);
    Require(SUCCEEDED(kestrola::fuzzing::Root().DataOperation(
                VQD_SAVE, opened[0], kestrola::fuzzing::Gui(), nullptr, nullptr, 0, file.c_str(),
                nullptr, nullptr)),
            "a data opened is saved");
    kestrola::fuzzing::CloseData(opened[0]);
    const std::vector<int32_t> again = Open(file);
    Require(again.size() == 1, "what was saved opens");
    const std::string after = XmlText(again[0]);
    kestrola::fuzzing::CloseData(again[0]);
    Require(after == before, "a data saved and opened again holds the same");
    return 0;
}
