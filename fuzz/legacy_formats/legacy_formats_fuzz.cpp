// The readers of the legacy format libraries (native ".zmb/.zmv/.zmc", GRAMS
// ".spc", TIFF-based ".tsf/.tvf", ".ms0" text, BMP and JPEG, instrument text
// spectra, plain TIFF images and the header of an X-ray analyser cube): the
// first byte picks the reader, the rest is its file. Any bytes are
// refused or read into whole objects, whose shape and values can be read
// back without fault.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "formats/common/zmb_creators.h"
#include "formats/common/zmb_host.h"

namespace {

// New readers go at the end: a seed's first byte keeps its reader.
constexpr const char* kReaders[] = {"FileFilter.Native", "FileFilter.Grams", "FileFilter.XTIFF",
                                    "FileFilter.Orvelle", "FileFilter.Image", "FileFilter.Text",
                                    "FileFilter.TIFF",   "FileFilter.RQX"};

class FuzzHost : public CZMBHost {
public:
    FuzzHost() {
        AddCreator(ZMBCreateFileManagerObject);
        AddCreator(ZMBCreateDataMatrixObject);
        AddCreator(ZMBCreateOrvelleObject);
        AddCreator(ZMBCreateTableObject);
        AddCreator(ZMBCreateRQXObject);
    }
};

const std::string& ScratchFile() {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        return std::string(tmp && *tmp ? tmp : "/tmp") + "/legacy_formats_fuzz_" +
               std::to_string(::getpid());
    }();
    return path;
}

void Touch(IZMBDataMatrix* m) {
    int32_t n = 0, type = 0, filled = 0;
    const int32_t* sizes = nullptr;
    if (FAILED(m->GetShape(&n, &sizes, &type, &filled, nullptr))) return;
    for (int32_t d = 0; d <= n; ++d) {
        const float* values = nullptr;
        int32_t count = 0;
        const char *name = nullptr, *shortName = nullptr, *unit = nullptr;
        m->GetAxis(d, &values, &count, &name, &shortName, &unit, 0, nullptr);
        float first = 0, last = 0;
        m->GetLimits(d, &first, &last, 0, 8);
    }
    for (int32_t i = 0; i < filled; i += 97) {
        float v = 0;
        m->GetValue(static_cast<uint32_t>(i), &v, ZMB_FLOAT);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const char* reader = kReaders[data[0] % std::size(kReaders)];
    if (std::FILE* f = std::fopen(ScratchFile().c_str(), "wb")) {
        std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
    }
    FuzzHost host;
    IZMBObject* filter = nullptr;
    if (FAILED(host.GetObject(reader, nullptr, &filter, nullptr, nullptr)) || !filter) return 0;
    IZMBObject** objects = nullptr;
    int32_t count = 0, reserved = 0;
    static_cast<IZMBFileFilter*>(filter)->Load(ScratchFile().c_str(), &reserved, &objects, &count);
    for (int32_t i = 0; i < count; ++i) Touch(static_cast<IZMBDataMatrix*>(objects[i]));
    std::remove(ScratchFile().c_str());
    return 0;
}
