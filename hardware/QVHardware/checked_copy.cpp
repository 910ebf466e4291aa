#include "hardware/QVHardware/checked_copy.h"

#include <fstream>

#include "hardware/QVHardware/ezusb_board.h"
#include "hardware/support/error_prompt.h"
#include "platform/os/text.h"

namespace fs = std::filesystem;

namespace {

bool fingerprint(const fs::path& path, uint64_t* size, uint16_t* crc) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    static const CQVEzUsbDevice crcTable;
    *size = 0;
    *crc = 0xFFFF;
    char block[4096];
    while (file) {
        file.read(block, sizeof block);
        const auto n = static_cast<uint32_t>(file.gcount());
        crcTable.UpdateCRC(reinterpret_cast<const uint8_t*>(block), crc, n);
        *size += n;
    }
    return true;
}

}  // namespace

bool QVCopyFileChecked(const fs::path& from, const fs::path& to, bool overwrite) {
    std::error_code error;
    if (!overwrite && fs::exists(to, error)) return true;
    const fs::path partial = to.string() + ".partial";
    fs::copy_file(from, partial, fs::copy_options::overwrite_existing, error);
    uint64_t sizeFrom = 0, sizeTo = 0;
    uint16_t crcFrom = 0, crcTo = 0;
    if (error || !fingerprint(from, &sizeFrom, &crcFrom) ||
        !fingerprint(partial, &sizeTo, &crcTo) || sizeFrom != sizeTo || crcFrom != crcTo) {
        fs::remove(partial, error);
        return false;
    }
    fs::rename(partial, to, error);
    return !error;
}

bool QVLocateFirmwareFile(const fs::path& expected, const std::u16string& proposedName) {
    std::error_code error;
    if (fs::exists(expected, error)) return true;
    QVOpenFileRequest request{u"Firmware Download", u"Hex Files (*.hex)|*.hex|AllFiles (*.*)|*.*||",
                              u".", proposedName};
    std::u16string chosen;
    if (!QVErrorPrompt().AskOpenFile(request, &chosen)) return false;
    // Through a checked copy that takes the name only when whole.
    fs::create_directories(expected.parent_path(), error);
    return QVCopyFileChecked(fs::path(kestrola::os::utf16ToUtf8(chosen)), expected, true);
}
