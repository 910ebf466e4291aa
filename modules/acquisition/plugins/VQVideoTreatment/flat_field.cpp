// Flat-field correction: the reference of an empty field (eight frames
// averaged), its tables mixing a division by the reference with a
// subtraction of it, and the per-byte mapping of frames and images.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <strings.h>

#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "sdk/module_utils.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "video_treatment.h"


namespace {

// The name takes two lookups: the motor's selector picks the MotorPos entry whose first value
// chooses the set, and the motor's entry index picks the name inside that set. A negative index
// gives an empty string, which then goes into the reference's file name as it is.
std::string MotorName(IVQRoot* root, const char* motor, CVQStatus* ctx) {
    const CVQVar config = ConfigRoot(ctx);
    const int32_t selector = config["Hardware"]["Selectors"][motor].Get(-1);
    const int32_t set = config["Common"]["MotorPos"][selector][0];
    const int32_t index = VQMotorEntryIndex(root, motor, ctx);
    if (index < 0) return {};
    return config["Hardware"]["Motors"][motor][set]["Names"][index].GetString().c_str();
}

}  // namespace

// A negative entry index becomes 0, so a caller cannot tell an unknown objective from the first
// one.
int32_t video_treatment::ObjectiveIndex(IVQRoot* root, CVQStatus* ctx) {
    return std::max(0, VQMotorEntryIndex(root, "Objective", ctx));
}

// With data, the names come from the camera and objective stored in its tables, so an older image
// finds the reference of its own setup. Without data they come from the motors, and only then are
// the two instrument outputs written.
std::u16string CVQManager::ReferenceFileName(CVQStatus* ctx, const CVQVar* data, std::string* instrumentCamera,
                                             std::string* instrumentObjective) {
    std::string camera, objective;
    if (data) {
        camera = (*data)["Tables"]["Acq"]["Camera"]["Value"].GetString().c_str();
        objective = (*data)["Tables"]["Acq"]["Objective"]["Value"].GetString().c_str();
    } else {
        camera = MotorName(Root(), "Camera", ctx);
        objective = MotorName(Root(), "Objective", ctx);
        if (instrumentCamera) *instrumentCamera = camera;
        if (instrumentObjective) *instrumentObjective = objective;
    }
    // The folder is asked for once and kept in m_Folder for later calls. The mapPath result is
    // dropped: the call is made only for what write access does to the path.
    if (m_Folder.empty()) {
        char16_t folder[520] = {};
        Root()->RootCall(VQR_ACQUISITION_PARAMETERS_FOLDER, ctx, 0, 0, folder, nullptr, nullptr, nullptr);
        m_Folder = std::u16string(folder) + u"Video\\";
        kestrola::os::mapPath(m_Folder + u"x", kestrola::os::PathAccess::write);
    }
    return m_Folder + kestrola::os::narrowPathToUtf16(video_treatment::ReferenceTail(camera, objective));
}

// EnsureReference calls this with m_Lock already held, so the lock must be one that the same
// thread can take again. The loaded name is cleared first and set again only at the end, so a
// failure on the way leaves no name behind.
int32_t CVQManager::LoadReference(const std::u16string& file, CVQStatus* ctx) {
    std::lock_guard guard(m_Lock);
    m_LoadedReference.clear();
    const std::filesystem::path native = kestrola::os::mapPath(file);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(native, ec)) return E_FAIL;
    int32_t id = 0;
    const std::u16string path = kestrola::os::utf8ToUtf16(native.string());
    Root()->DataOperation(VQD_OPEN, 0, ctx, nullptr, &id, 0, path.c_str(), nullptr, nullptr);
    if (id <= 0) return E_FAIL;
    CVQVar data = DataNode(ctx, id);
    int32_t highest = 0, lengths[16] = {}, kind = 0, p2 = 0, p3 = 0;
    Root()->GetMatrixSize(&data, &highest, lengths, &kind, &p2, &p3);
    const CVQVar values = data["Matrix"]["Axis"][0]["Values"];
    const int32_t type = values.GetKind() & VQ_KIND_MASK;
    // Only a two-dimensional matrix of three- or four-byte pixels is accepted. From here on every
    // exit has to remove the opened data, and once the block is fetched it has to be released
    // before that.
    if (highest != 2 || (type != VQ_RGB && type != VQ_PIXEL) || lengths[0] < 1 || lengths[1] < 1) {
        data.Remove(1);
        return E_FAIL;
    }
    const int32_t width = lengths[0], height = lengths[1], bpp = type == VQ_RGB ? 3 : 4;
    void* block = nullptr;
    const int32_t count = values.Call(type, &block, 0, VQT_GET_BLOCK);
    // Worked out in 64 bits: sizes from a damaged file can wrap a 32-bit product.
    if (!block || count < static_cast<int64_t>(width) * height) {
        if (block) values.Release(block, VQT_GET_BLOCK);
        data.Remove(1);
        return E_FAIL;
    }
    if (!AllocateReference(static_cast<size_t>(width) * height)) {
        values.Release(block, VQT_GET_BLOCK);
        data.Remove(1);
        return E_FAIL;
    }
    m_nRefWidth = width;
    m_nRefHeight = height;
    int32_t histogram[3][256] = {};
    const auto* bytes = static_cast<const uint8_t*>(block);
    for (size_t i = 0; i < m_Reference.size(); ++i) {
        // Three bytes of each pixel: a 32-bit read would pass the block's end at the last pixel.
        const uint8_t* p = bytes + i * bpp;
        // The three colours are packed into one word, the first byte lowest: 10, 20, 30 become 10
        // + 20 * 256 + 30 * 65536 = 1971210. This differs from the ten-bit fields SaveReference
        // sums in the same buffer.
        m_Reference[i] = p[0] | (p[1] << 8) | (p[2] << 16);
        for (int32_t c = 0; c < 3; ++c) ++histogram[c][p[c]];
    }
    values.Release(block, VQT_GET_BLOCK);
    data.Remove(1);
    const int32_t n = width * height;
    // Each colour's bright level is where the count from the top passes one percent of the pixels,
    // so a few hot pixels do not set it. With 10000 pixels, 60 at level 255 and 50 at 254, rest
    // goes 100, 40, -10 and the level is 254.
    int32_t high[3] = {0, 0, 0};
    for (int32_t c = 0; c < 3; ++c) {
        int32_t rest = n / 100;
        for (int32_t level = 255; level >= 0; --level) {
            rest -= histogram[c][level];
            if (rest < 0) {
                high[c] = level;
                break;
            }
        }
    }
    // The dark level is shared: the three histograms are counted together from below against one
    // percent of all samples. It stays 255 when levels 0 to 254 do not pass that share.
    int32_t low = 255, rest = 3 * n / 100;
    for (int32_t level = 0; level <= 254; ++level) {
        rest -= histogram[0][level] + histogram[1][level] + histogram[2][level];
        if (rest < 0) {
            low = level;
            break;
        }
    }
    const int32_t brightest = std::max({high[0], high[1], high[2]});
    // Both weights are kept beside the tables made from them, so EnsureReference can notice a
    // changed parameter and rebuild.
    m_dLsub = Params(ctx)["Lsub"].Get(0.0);
    m_dLdiv = Params(ctx)["Ldiv"].Get(0.0);
    const int32_t k = video_treatment::DivisionWeight(brightest, m_dLsub, m_dLdiv);
    m_Tables.assign(3 * 256 * 256, 0);
    video_treatment::BuildTables(k, high, low, m_Tables.data());
    m_LoadedReference = file;
    return 0;
}

// An allocation that fails is answered E_FAIL by the callers: the frame
// threads that reach them catch nothing.
bool CVQManager::AllocateReference(size_t words) {
    // The assign also zeroes the words when the size is unchanged. After a failure the buffer is
    // empty, which Correct and EnsureReference take as having no reference.
    try {
        m_Reference.assign(words, 0);
        return true;
    } catch (const std::exception&) {
        m_Reference.clear();
        return false;
    }
}

// Nothing is reloaded when the file name matches without regard to ASCII case and both weights
// still equal those the tables were built with. Otherwise the file is read again, even if only a
// weight has changed.
bool CVQManager::EnsureReference(const std::u16string& file, CVQStatus* ctx) {
    std::lock_guard guard(m_Lock);
    const bool same = !m_LoadedReference.empty() &&
                      kestrola::os::utf16ToUtf8(m_LoadedReference).size() == kestrola::os::utf16ToUtf8(file).size() &&
                      strcasecmp(kestrola::os::utf16ToUtf8(m_LoadedReference).c_str(),
                                 kestrola::os::utf16ToUtf8(file).c_str()) == 0;
    if (same && !m_Reference.empty() && Params(ctx)["Lsub"].Get(0.0) == m_dLsub &&
        Params(ctx)["Ldiv"].Get(0.0) == m_dLdiv)
        return true;
    // LoadReference can return early without touching the buffer, for instance when the file does
    // not exist. Clearing it here keeps Correct from going on with the previous reference.
    m_Reference.clear();
    return LoadReference(file, ctx) == 0 && !m_Reference.empty() && !m_Tables.empty();
}

void CVQManager::Correct(uint8_t* pixels, int32_t width, int32_t height, int32_t bpp) const {
    if (m_Reference.empty() || m_Tables.empty()) return;
    video_treatment::MapFlatField(pixels, width, height, bpp, m_Reference.data(), m_nRefWidth, m_nRefHeight,
                                  m_Tables.data());
}

// Without stored, each call adds one live frame and only the eighth goes on to the save, with
// pixels overwritten by the average. With stored, the summing is skipped and the data is saved at
// once under the name its own tables give.
int32_t CVQManager::SaveReference(int32_t dataId, uint8_t* pixels, int32_t size, int32_t sizeX, int32_t sizeY,
                                  int32_t bpp, const CVQVar* stored, CVQStatus* ctx) {
    std::lock_guard guard(m_Lock);
    if (!stored) {
        // Worked out in 64 bits: a 32-bit product of the frame's sizes can wrap.
        if (size != 0 && size != static_cast<int64_t>(sizeX) * sizeY * bpp) return E_FAIL;
        // A frame of another size starts the sum again from the first frame.
        if (m_Reference.size() != static_cast<size_t>(sizeX) * sizeY) {
            m_nFramesSummed = 0;
            if (!AllocateReference(static_cast<size_t>(sizeX) * sizeY)) return E_FAIL;
        }
        if (m_nFramesSummed == 0) std::fill(m_Reference.begin(), m_Reference.end(), 0);
        for (size_t i = 0; i < m_Reference.size(); ++i) {
            const uint8_t* p = pixels + i * bpp;
            // Each byte is halved to seven bits and added into its own ten-bit field. Eight frames
            // reach at most 8 * 127 = 1016, below 1024, so no field carries into the next; summing
            // more frames would break this.
            m_Reference[i] += (p[0] >> 1) + ((p[1] >> 1) << 10) + (static_cast<uint32_t>(p[2] >> 1) << 20);
        }
        if (++m_nFramesSummed < 8) {
            m_nLastCommand = FLATFIELD_SAVE;
            return 0;
        }
        for (size_t i = 0; i < m_Reference.size(); ++i) {
            uint8_t* p = pixels + i * bpp;
            const uint32_t word = m_Reference[i];
            // Eight halved values divided by eight and doubled again make a shift by two within
            // each field: a steady 200 sums to 800 and gives back 200, while 201 also gives 200. A
            // fourth byte per pixel is left as the last frame had it.
            p[0] = static_cast<uint8_t>((word >> 2) & 255);
            p[1] = static_cast<uint8_t>((word >> 12) & 255);
            p[2] = static_cast<uint8_t>(word >> 22);
        }
        m_nFramesSummed = 0;
        // The averaged frame becomes the data's pixels before the save.
        const CVQVar values = DataNode(ctx, dataId)["Matrix"]["Axis"][0]["Values"];
        const int32_t type = values.GetKind() & VQ_KIND_MASK;
        void* block = nullptr;
        if (values.Call(type, &block, 0, VQT_EDIT_BLOCK) >= sizeX * sizeY && block)
            std::copy(pixels, pixels + static_cast<size_t>(sizeX) * sizeY * bpp, static_cast<uint8_t*>(block));
        if (block) values.Release(block, VQT_EDIT_BLOCK);
    }
    const CVQVar data = DataNode(ctx, dataId);
    const std::u16string file = ReferenceFileName(ctx, stored);
    // File and title are read before the save and written back after it, also when it failed, so
    // the open data keeps its own names whatever the save does to them.
    const std::u16string oldFile = data["File"].GetWString().c_str(), oldTitle = data["Title"].GetWString().c_str();
    const std::u16string path =
        kestrola::os::utf8ToUtf16(kestrola::os::mapPath(file, kestrola::os::PathAccess::write).string());
    const int32_t saved = Root()->DataOperation(VQD_SAVE, dataId, ctx, nullptr, nullptr, 0,
                                                path.c_str(), nullptr, nullptr);
    data["File"] = oldFile.c_str();
    data["Title"] = oldTitle.c_str();
    // The sums took the loaded reference's buffer: it is loaded again either way.
    m_LoadedReference.clear();
    m_Reference.clear();
    if (FAILED(saved)) {
        const std::string text =
            "The flat-field reference could not be saved as " + kestrola::os::utf16ToUtf8(file);
        Root()->ReportError("Flat Field", 0, text.c_str(), 0, 0, ctx, 0);
        return E_FAIL;
    }
    return 0;
}
