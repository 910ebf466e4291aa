// Particle experiments: the run on the active Grainseek image or over a
// mosaic the acquisition sequencer takes tile by tile, the measuring request
// to the segmentation module, the experiment's base name and info file, the
// tile callbacks and the test of which tiles belong to the sample.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "particler.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "sdk/module_request.h"
#include "sdk/vq_block.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"

namespace {

// A folder text with either separator; relative ones lie in the user's data folder.
std::filesystem::path ExperimentPath(const std::u16string& text) {
    std::string narrow = kestrola::os::utf16ToUtf8(text);
    std::replace(narrow.begin(), narrow.end(), '\\', '/');
    std::filesystem::path path(narrow);
    if (path.is_relative()) path = kestrola::os::userDataFolder() / path;
    return path;
}

std::u16string WideOf(const CVQVar& node) {
    const CVQWString text = node.GetWString();
    return std::u16string(text.c_str());
}

void SleepTenth() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

}  // namespace

int32_t CVQManager::CallOther(const char* module, const char* command, CVQParList* params, CVQStatus* ctx) {
    if (m_ModuleCall) return m_ModuleCall(module, command, params, ctx);
    return m_pRoot->CallModule(module, command, params, ctx, 0);
}

int32_t CVQManager::MeasurementMode(CVQStatus* ctx) const {
    const CVQVar S = Settings(ctx);
    return static_cast<int32_t>(S["ExpType"]) == 1 ? static_cast<int32_t>(S["ExpMosMode"]) - 1
                                                    : static_cast<int32_t>(S["ExpSingMode"]);
}

int32_t CVQManager::RunParticleExperiment(CVQStatus* ctx) {
    CVQOperationLog log(0, "Grainseek", "Measurement", "Start", ctx);
    m_bNewMeasurement = true;
    m_nMeasuredSpectra = 0;
    m_nFoundParticles = 0;
    m_nClipsReady = 0;
    m_bMeasuring = true;
    const CVQVar flag = (*ctx->m_pParamVars)["Locals"]["VQGrainseek"]["Temp"]["Measurement"];
    flag = 1;
    RunExperiment(ctx);
    flag = 0;
    m_bMeasuring = false;
    return 0;
}

int32_t CVQManager::RunExperiment(CVQStatus* ctx) {
    const CVQVar S = Settings(ctx);
    const CVQVar acq = (*ctx->m_pParamVars)["Params"]["VQAcquisition"];
    const int32_t savedWind = acq["WindMode"];
    acq["WindMode"] = 1;
    m_nLastTile = 0;
    const int32_t type = S["ExpType"], set = S["ExpSet"];
    {
        CVQParList start("ExpType", CVQPar(type), "Mode", CVQPar(int32_t{-1}), "IndexX", CVQPar(set));
        CallOther("VQGrainseek", "Measurement", &start, ctx);
    }
    const int32_t m = MeasurementMode(ctx);
    if ((type == 1 && ((set & 2) || static_cast<int32_t>(S["ExpMosMode"]) != 0)) || (type == 0 && m > 1)) {
        std::u16string base = WideOf(S["ExpImFile"]);
        if (!base.empty() && base.back() != u'\\' && base.back() != u'/') base += u'\\';
        base += WideOf(S["ExpName"]);
        MakeExperimentName(base);
    }
    m_nSampleImage = -1;
    if (type == 1) {
        double border = S["Border"];
        const double videoX = acq["VideoX"], videoY = acq["VideoY"];
        acq["VideoX"] = static_cast<double>(S["ExpX"]);
        acq["VideoY"] = static_cast<double>(S["ExpY"]);
        double scaleX = 1.0, scaleY = 1.0;
        {
            CVQParList scale("ScaleX", CVQPar::ByPointer(VQ_DOUBLE, &scaleX), "ScaleY",
                             CVQPar::ByPointer(VQ_DOUBLE, &scaleY));
            CallOther("VQService", "OperScale", &scale, ctx);
        }
        if (border < 0) border = 0;
        else border = std::min({border, std::fabs(scaleX) / 2, std::fabs(scaleY) / 2});
        m_fTileBorder = border;
        const int32_t savedMode = acq["ExtMode"];
        acq["ExtMode"] &= -33;
        acq["ExtMode"] |= (set & 1) ? 0x21 : 1;
        const double savedOverlap = acq["ExtOverlap"];
        acq["ExtOverlap"] = scaleX != 0 ? border * 100 / std::fabs(scaleX) : 0.0;
        acq["ExtOverlapY"] = scaleY != 0 ? border * 100 / std::fabs(scaleY) : 0.0;
        {
            CVQParList video("Mode", CVQPar(int32_t{1}), "Module", CVQPar(m_nKey));
            CallOther("VQAcquisition", "Video", &video, ctx);
        }
        acq["VideoX"] = videoX;
        acq["VideoY"] = videoY;
        acq["ExtOverlap"] = savedOverlap;
        acq["ExtOverlapY"].Remove(1);
        acq["ExtMode"] = savedMode;
        acq["WindMode"] = savedWind;
        return 0;
    }
    const CVQVar cur = *ctx->m_pCurrVars;
    const int32_t id = cur["ActDataType"]["Gradient"].Get(-1);
    const int32_t key = id == -1 ? 0 : cur["Datas"][id].GetID();
    MeasurementRequest(std::max(key, 0), -1, -1, ctx);
    acq["WindMode"] = savedWind;
    return 0;
}

int32_t CVQManager::MeasurementRequest(int32_t data, int32_t ix, int32_t iy, CVQStatus* ctx) {
    const CVQVar S = Settings(ctx);
    int32_t m = MeasurementMode(ctx);
    if (m < 0) return 0;
    if (m == 2 && (static_cast<int32_t>(S["ExpMap"]) & 1)) m = 3;
    double sx = 0, sy = 0;
    switch (static_cast<int32_t>(S["ExpSizeType"]) & 3) {
    case 0:
        sx = S["ExpStepX"];
        sy = S["ExpStepY"];
        m |= 0x1000;
        break;
    case 1:
        sx = S["ExpPointX"];
        sy = S["ExpPointY"];
        break;
    default:
        sx = sy = S["ExpCover"];
        m |= 0x2000;
        break;
    }
    std::u16string name = m_ExpBase;
    CVQParList list("ExpType", CVQPar(static_cast<int32_t>(S["ExpType"])), "Mode", CVQPar(m), "DataID", CVQPar(data),
                    "IndexX", CVQPar(ix), "IndexY", CVQPar(iy), "Name",
                    CVQPar::ByPointer(VQ_WTEXT, name.data()), "SizeX", CVQPar(sx), "SizeY", CVQPar(sy));
    CallOther("VQGrainseek", "Measurement", &list, ctx);
    return 0;
}

int32_t CVQManager::ExperimentIdle(CVQStatus* ctx) {
    const CVQVar path = (*ctx->m_pCurrVars)["Datas"][m_nSurveyData.load()];
    if (m_nSurveyData == -1 || !path.Exists()) return 0;
    const int32_t stamp = path.GetStamp();
    if (stamp == m_nSurveyStamp) return 0;
    int32_t sample = m_nSampleImage;
    const int32_t made = MakeSampleImage(m_nSurveyData, &sample, ctx, true);
    m_nSampleImage = sample;
    // The stamp is the survey's that was made into the sample image: a pass
    // that could not make it is tried again by the next one.
    if (made != 0) return 0;
    m_nSurveyStamp = stamp;
    CVQParList changed("ExpType", CVQPar(static_cast<int32_t>(Settings(ctx)["ExpType"])), "Mode",
                       CVQPar(int32_t{-2}), "DataID", CVQPar(sample));
    CallOther("VQGrainseek", "Measurement", &changed, ctx);
    return 0;
}

void CVQManager::MakeExperimentName(const std::u16string& base) {
    const std::string b = kestrola::os::utf16ToUtf8(base);
    auto info = [](const std::string& stem) { return ExperimentPath(kestrola::os::utf8ToUtf16(stem + "__Info.txt")); };
    std::string suffix, name = b;
    int32_t i = 0;
    std::error_code ec;
    while (std::filesystem::exists(info(name), ec) && i < 256) {
        suffix.assign(1, static_cast<char>('A' + i % 24));
        if (i >= 24) suffix += static_cast<char>('A' + (i - 24) % 24);
        name = b + "_" + suffix;
        ++i;
    }
    // Every lettered name taken: a numbered one, so that no earlier
    // experiment's info file and images are taken over.
    for (int32_t n = 1; std::filesystem::exists(info(name), ec) && n <= 1000000; ++n)
        name = b + "_" + std::to_string(n);
    const std::filesystem::path file = info(name);
    CreateFolders(file);
    // An info file of an earlier experiment is never overwritten.
    if (!std::filesystem::exists(file, ec)) std::ofstream(file, std::ios::binary).close();
    m_ExpBase = kestrola::os::utf8ToUtf16(ExperimentPath(kestrola::os::utf8ToUtf16(name)).string());
}

int32_t CVQManager::CreateFolders(const std::filesystem::path& file) {
    if (!file.has_parent_path()) return 0;
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    return ec ? E_FAIL : 0;
}

int32_t CVQManager::CallBackVideoInit(int32_t video, double minX, double minY, double maxX, double maxY,
                                      int32_t countX, int32_t countY, CVQStatus* ctx) {
    CVQVideoGrid g;
    g.first[0] = minX;
    g.first[1] = minY;
    g.last[0] = maxX;
    g.last[1] = maxY;
    g.count[0] = countX;
    g.count[1] = countY;
    CVQVar path = (*ctx->m_pCurrVars)["Datas"][video];
    double lo = 0, hi = 0, span = 0;
    if (m_pRoot->GetLimits(&path, 1, &lo, &hi, &span, 0) == 0) g.size[0] = span;
    if (m_pRoot->GetLimits(&path, 2, &lo, &hi, &span, 0) == 0) g.size[1] = span;
    std::lock_guard lock(m_Lock);
    m_Grid = g;
    return 0;
}

namespace {

// Whether the tile's rectangle lies inside the sample, its survey apart.
bool TileInsideShape(int32_t c, int32_t r, const CVQVideoGrid& g, int32_t shape, double W, double H) {
    const int32_t nx = g.count[0], ny = g.count[1];
    const double x = g.first[0] + (g.last[0] - g.first[0]) * c / std::max(nx - 1, 1);
    const double y = g.first[1] + (g.last[1] - g.first[1]) * r / std::max(ny - 1, 1);
    const double x1 = x - g.size[0] / 2, x2 = x + g.size[0] / 2, y1 = y - g.size[1] / 2, y2 = y + g.size[1] / 2;
    const double a = std::max(std::fabs(x1), std::fabs(x2)), b = std::max(std::fabs(y1), std::fabs(y2));
    if (a > std::fabs(W / 2 * 1.05) || b > std::fabs(H / 2 * 1.05)) return false;
    if ((shape & 3) == 3 && (std::max(x1, x2) > 0 || std::max(y1, y2) > 0)) return false;
    if ((shape & 1) && W / 2 != 0 && H / 2 != 0) return (b / (H / 2)) * (b / (H / 2)) + (a / (W / 2)) * (a / (W / 2)) <= 1;
    return true;
}

// The survey's even spread over the n tiles inside, met in grid order: the
// t-th takes the number t x (survey - 1) / (n - 1), and a tile is kept when
// its number differs from the one before it.
struct SurveySpread {
    int32_t survey = 0, inside = 0;
    int32_t t = 0, previous = -1;
    bool Next() {
        const int32_t u = inside < 3 ? 1 : inside - 1;
        const auto v = static_cast<int32_t>(static_cast<int64_t>(t++) * (survey - 1) / u);
        const bool kept = v != previous;
        previous = v;
        return kept;
    }
};

}  // namespace

std::vector<bool> TilesInsideSample(const CVQVideoGrid& g, int32_t shape, int32_t survey, double W, double H) {
    const int32_t nx = g.count[0], ny = g.count[1];
    std::vector<bool> inside(static_cast<size_t>(std::max(nx, 0)) * static_cast<size_t>(std::max(ny, 0)));
    int32_t n = 0;
    for (size_t i = 0; i < inside.size(); ++i) {
        inside[i] = TileInsideShape(static_cast<int32_t>(i % nx), static_cast<int32_t>(i / nx), g, shape, W, H);
        n += inside[i];
    }
    if (survey <= 0 || survey >= n) return inside;
    SurveySpread spread{survey, n};
    for (size_t i = 0; i < inside.size(); ++i)
        if (inside[i]) inside[i] = spread.Next();
    return inside;
}

bool TileInsideSample(int32_t c, int32_t r, const CVQVideoGrid& g, int32_t shape, int32_t survey, double W, double H) {
    const int32_t nx = g.count[0], ny = g.count[1];
    // A tile outside the grid has no place in the survey's spread.
    if (c < 0 || r < 0 || c >= nx || r >= ny) return TileInsideShape(c, r, g, shape, W, H);
    // The grid's counts come from the sequencer, and a tile's index is an
    // int: a grid of more tiles has none that can be numbered.
    const int64_t tiles = static_cast<int64_t>(nx) * ny;
    if (tiles > INT32_MAX) return false;
    if (!TileInsideShape(c, r, g, shape, W, H)) return false;
    if (survey <= 0) return true;
    // The survey's spread, walked over the grid without holding it.
    auto inside = [&](int32_t i) { return TileInsideShape(i % nx, i / nx, g, shape, W, H); };
    int32_t n = 0;
    for (int32_t i = 0; i < static_cast<int32_t>(tiles); ++i) n += inside(i);
    if (survey >= n) return true;
    SurveySpread spread{survey, n};
    bool kept = false;
    for (int32_t i = 0, at = r * nx + c; i <= at; ++i)
        if (inside(i)) kept = spread.Next();
    return kept;
}

int32_t CVQManager::GradientParticleCount(CVQStatus* ctx) {
    const CVQVar table = ParticleData(ctx)["PartTable"];
    if (!table.Exists()) return 0;
    void* block = nullptr;
    int32_t kind = 0;
    const int32_t count = table.Call(0, &block, 0, VQT_GET_BLOCK, &kind);
    if (block) table.Release(block, VQT_GET_BLOCK);
    if (!block || (kind & VQ_KIND_MASK) != VQ_FLOAT) return E_FAIL;
    return count / kColumns;
}

namespace {

// Adds `shift` to every value of one axis; false when its values are no float block.
bool ShiftAxis(const CVQVar& image, int32_t axis, double shift) {
    const CVQVar node = image["Matrix"]["Axis"][axis]["Values"];
    void* block = nullptr;
    int32_t kind = 0;
    const int32_t count = node.Call(0, &block, 0, VQT_EDIT_BLOCK, &kind);
    if (!block) return false;
    const bool floats = (kind & VQ_KIND_MASK) == VQ_FLOAT;
    if (floats) {
        float* v = static_cast<float*>(block);
        for (int32_t i = 0; i < count; ++i) v[i] += static_cast<float>(shift);
    }
    node.Release(block, VQT_EDIT_BLOCK);
    return floats;
}

// An image's x and y axis values as they were before a shift, put back
// value for value (a float shifted there and back is not always itself).
struct SavedAxes {
    std::vector<float> values[2];

    explicit SavedAxes(const CVQVar& image) {
        for (int32_t k = 0; k < 2; ++k) values[k] = FloatsOf(image["Matrix"]["Axis"][k + 1]["Values"]);
    }
    // Puts one axis back; an axis whose block changed its size meanwhile is
    // shifted back instead.
    bool Restore(const CVQVar& image, int32_t axis, double shift) const {
        const std::vector<float>& saved = values[axis - 1];
        const CVQVar node = image["Matrix"]["Axis"][axis]["Values"];
        void* block = nullptr;
        int32_t kind = 0;
        const int32_t count = node.Call(0, &block, 0, VQT_EDIT_BLOCK, &kind);
        if (!block) return false;
        const bool same = (kind & VQ_KIND_MASK) == VQ_FLOAT && count == static_cast<int32_t>(saved.size());
        if (same) std::copy(saved.begin(), saved.end(), static_cast<float*>(block));
        node.Release(block, VQT_EDIT_BLOCK);
        return same || ShiftAxis(image, axis, -shift);
    }
};

// Adds dx to every x axis value and dy to every y axis value of an image. When
// the y axis cannot be shifted the x axis is put back: a refused tile leaves
// the image as it was.
bool ShiftAxes(const CVQVar& image, const SavedAxes& saved, double dx, double dy) {
    if (!ShiftAxis(image, 1, dx)) return false;
    if (ShiftAxis(image, 2, dy)) return true;
    saved.Restore(image, 1, dx);
    return false;
}

// The axes of a shifted image put back as they were.
bool RestoreAxes(const CVQVar& image, const SavedAxes& saved, double dx, double dy) {
    const bool x = saved.Restore(image, 1, dx);
    return saved.Restore(image, 2, dy) && x;
}

}  // namespace

int32_t CVQManager::CallBackVideo(int32_t data, int32_t video, int32_t ix, int32_t iy, double shiftX, double shiftY,
                                  int32_t* result, CVQStatus* ctx) {
    const CVQVar cur = *ctx->m_pCurrVars;
    const CVQVar image = cur["Datas"][video];
    CVQVar path = image;
    double minX = 0, maxX = 1, minY = 0, maxY = 1, span = 0;
    m_pRoot->GetLimits(&path, 1, &minX, &maxX, &span, 0);
    m_pRoot->GetLimits(&path, 2, &minY, &maxY, &span, 0);
    const CVQVar S = Settings(ctx);
    const int32_t survey = (static_cast<int32_t>(S["SurvMode"]) & 1) ? static_cast<int32_t>(S["SurvIm"]) : 0;
    CVQVideoGrid g;
    {
        std::lock_guard lock(m_Lock);
        g = m_Grid;
    }
    const int32_t nx = g.count[0];
    // A column or row outside the grid is no tile of it, even where its
    // index would name another.
    if (ix < 0 || iy < 0 || ix >= nx ||
        static_cast<int64_t>(nx) * iy + ix >= static_cast<int64_t>(nx) * g.count[1] ||
        !TileInsideSample(ix, iy, g, static_cast<int32_t>(S["SampleShape"]) & 0xFF, survey, S["ExpX"], S["ExpY"])) {
        if (result) *result &= ~1;
        return 0;
    }
    if (data == -1) return 0;
    char number[64];
    std::snprintf(number, sizeof number, "_video_%02i_%02i.k6i", iy + 1, ix + 1);
    const std::u16string file = m_ExpBase + kestrola::os::utf8ToUtf16(number);
    // Place the tile on the stage, segment and merge it, then put its axes back.
    const SavedAxes saved(image);
    if (!ShiftAxes(image, saved, shiftX, shiftY)) return E_FAIL;
    m_nSurveyData = data;
    if (static_cast<int32_t>(S["ExpSet"]) & 2) {
        const std::filesystem::path target = ExperimentPath(file);
        std::u16string leaf = kestrola::os::utf8ToUtf16(target.filename().string());
        m_pRoot->RootCall(VQR_CLEAN_FILE_NAME, ctx, 0, 0, leaf.data(), nullptr, nullptr, nullptr);
        leaf.resize(std::char_traits<char16_t>::length(leaf.c_str()));
        CreateFolders(target);
        const std::u16string name =
            kestrola::os::utf8ToUtf16((target.parent_path() / kestrola::os::utf16ToUtf8(leaf)).string());
        m_pRoot->DataOperation(VQD_SAVE, video, ctx, nullptr, nullptr, 0, name.c_str(), nullptr, nullptr);
    }
    {
        CVQParList segment("DataID", CVQPar(video));
        CallOther("VQGrainseek", "Segmentation", &segment, ctx);
    }
    // The idle pass makes the sample image; without one the tile gives up
    // after its deadline, its axes put back.
    for (int32_t step = 0; m_nSampleImage == -1 && !ctx->IsStopped(); ++step) {
        if (step >= m_nSampleWaitSteps) {
            m_pRoot->ReportError("Grainseek", 0, "No sample image was made for the survey", 0, 0, ctx, 0);
            RestoreAxes(image, saved, shiftX, shiftY);
            return E_FAIL;
        }
        if (m_WaitForSample) m_WaitForSample(ctx);
        else SleepTenth();
    }
    // The border a tile leaves to its right and lower neighbours; the last
    // column and row have none, so they keep theirs.
    const double none = std::numeric_limits<double>::max();
    const double limitX = ix + 1 >= nx ? none : std::max(minX, maxX) + shiftX - m_fTileBorder;
    const double limitY = iy + 1 >= g.count[1] ? none : std::max(minY, maxY) + shiftY - m_fTileBorder;
    if (m_fTileBorder != 0) DropParticlesBeyondLimits(video, ctx, limitX, limitY);
    MergeTileParticles(m_nSampleImage, video, ctx, limitX, limitY, 0.0);
    const int32_t count = std::max(GradientParticleCount(ctx), 0);
    m_nFoundParticles = count;
    m_nClipsReady = count;
    LocalsOf(ctx)["PartCount"] = count;
    MeasurementRequest(video, ix, iy, ctx);
    m_nMeasuredSpectra = m_nFoundParticles.load();
    if (static_cast<int32_t>(S["ExpMosMode"]) != 0) {
        m_pRoot->MoveStage("Video", 1.0, ctx, 0, nullptr, 0, 0, 0);
        CVQParList setup("Mode", CVQPar(int32_t{15}));
        CallOther("VQAcquisition", "Setup", &setup, ctx);
        int32_t state = 0;
        m_pRoot->MoveMotor(nullptr, ctx, 0, &state, nullptr);
        while ((state & 1) && !ctx->IsStopped()) {
            if (m_WaitForMotors) m_WaitForMotors(ctx);
            else SleepTenth();
            m_pRoot->MoveMotor(nullptr, ctx, 0, &state, nullptr);
        }
    }
    m_nLastTile = nx * iy + ix;
    return RestoreAxes(image, saved, shiftX, shiftY) ? 0 : E_FAIL;
}
