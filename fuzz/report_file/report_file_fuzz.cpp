// Report files and report templates: both are sub-tree ini files that the
// report module reads into a transfer node of its parameters and copies over
// the report. Any bytes read without fault, and a tree read, written and
// read again writes the same text.

#include <cstdint>
#include <string>

#include "fuzz/module_world_input.h"
#include "sdk/name_key.h"

namespace {

using kestrola::fuzzing::Require;

CVQVar Transfer() {
    return (*kestrola::fuzzing::Gui()->m_pParamVars)["Params"][static_cast<int32_t>(
        GetHash("VQReport"))]["Temp"]["File"];
}

void ReadInto(const CVQVar& node, std::u16string name) {
    node.Remove(1);
    node.Call(0, nullptr, 0, VQT_READ_INI, name.data());
}

std::string Written(const CVQVar& node, std::u16string name) {
    node.m_pTree->TreeCall(&node, VQT_WRITE_INI, name.data(), nullptr, nullptr);
    return kestrola::fuzzing::ReadBack(name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string input = kestrola::fuzzing::WriteInput(data, size, "report.ini");
    const std::u16string once = kestrola::fuzzing::ScratchFile("once.ini");
    const std::u16string twice = kestrola::fuzzing::ScratchFile("twice.ini");
    const CVQVar transfer = Transfer();
    ReadInto(transfer, input);
    if (transfer.GetSize() == 0) return 0;  // nothing read: the report stays as it was
    const std::string first = Written(transfer, once);
    ReadInto(transfer, once);
    Require(transfer.GetSize() > 0, "what was written reads back");
    const std::string second = Written(transfer, twice);
    transfer.Remove(1);
    Require(second == first, "a report read back writes the same text");
    return 0;
}
