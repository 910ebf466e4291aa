// A CCD acquisition as a controller produces it, through the server
// library as the build stages it: frames of 1,024 x 256 32-bit integers
// written through the data pointer, five accumulations averaged (a cosmic
// spike planted in one of them and removed), a dark on another wavelength
// grid subtracted, tab-delimited and SPC files saved and loaded, and the
// result read as an image.

#include <cmath>

#include "hardware/QVCommonObjects/tests/data_object_test_support.h"

namespace data_object_test {
namespace {

constexpr int32_t kColumns = 1024, kRows = 256, kAccumulations = 5;
constexpr int32_t kSpikeColumn = 500, kSpikeRow = 17, kSpikeAccumulation = 3;

const fs::path kStage = KESTROLA_STAGE_DIR;

// Counts of accumulation k (1-based) at a pixel: a spectrum with a peak, a
// slope along the slit and a small difference between accumulations.
int32_t Counts(int32_t k, int32_t column, int32_t row) {
    const double peak = 3000 * std::exp(-std::pow((column - 400) / 30.0, 2));
    return static_cast<int32_t>(1000 + peak + 2 * row + ((column * 7 + row * 3 + k * 11) % 13));
}

class ProducerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A new user over the staged install tree: the data interface, its
        // axes and its converter come from the server library that the
        // manifest names.
        os::setInstallRoot(kStage);
        os::setUserDataFolderForTests(scratch_ / "data");
        os::resetRegistryForTests(scratch_ / "user", kStage / "REGISTRY");
        com::ClassRegistry::instance().resetForTests();
    }
    void TearDown() override {
        com::ClassRegistry::instance().resetForTests();
        os::resetFolderMapForTests();
    }

    static ComPtr<IQVDataProvider> Create() {
        ComPtr<IQVDataProvider> data;
        EXPECT_EQ(com::createInstance(u"QVCommonObjects.QVDataInterface", &data), S_OK);
        return data;
    }
    // A frame as the controller reads it out: straight into the buffer.
    static ComPtr<IQVDataProvider> Frame(int32_t k) {
        ComPtr<IQVDataProvider> frame = Create();
        int32_t dims[2] = {kColumns, kRows};
        EXPECT_EQ(frame->Initialize(qvDFInt32, 2, dims, Variant::missing(), Variant::missing()),
                  S_OK);
        Variant pointer;
        EXPECT_EQ(frame->GetDataPtr(pointer.put()), S_OK);
        EXPECT_EQ(pointer.vt, VT_BYREF | VT_I4);
        for (int32_t row = 0; row < kRows; ++row)
            for (int32_t column = 0; column < kColumns; ++column)
                pointer.plVal[row * kColumns + column] = Counts(k, column, row);
        if (k == kSpikeAccumulation) pointer.plVal[kSpikeRow * kColumns + kSpikeColumn] += 60000;
        return frame;
    }
    // The running mean as the accumulation rounds it: element x (k - 1) plus
    // the new value, divided by k to the nearest integer.
    static double Mean(double previous, double value, int32_t k) {
        return std::trunc((previous * (k - 1) + value) / k + 0.5);
    }
    std::u16string Name(const char* file) const {
        const std::string path = (scratch_.path() / file).string();
        return std::u16string(path.begin(), path.end());
    }

    os::testing::ScratchFolder scratch_;
};

TEST_F(ProducerTest, ACcdAcquisitionTravelsInDataObjects) {
    ComPtr<IQVDataProvider> image = Create();
    ComPtr<IQVDataProvider> spectrum = Create();
    ASSERT_TRUE(image && spectrum);
    int32_t imageDims[2] = {kColumns, kRows}, spectrumDims[1] = {kColumns};
    ASSERT_EQ(image->Initialize(qvDFInt32, 2, imageDims, Variant(int32_t{qvAppendModeAvg}),
                                Variant(kAccumulations)),
              S_OK);
    ASSERT_EQ(spectrum->Initialize(qvDFInt32, 1, spectrumDims, Variant(int32_t{qvAppendModeAvg}),
                                   Variant(kAccumulations)),
              S_OK);
    spectrum->SetPropertyValue(qvDIPCosmicEnabled, Variant(true));
    spectrum->SetPropertyValue(qvDIPCosmicParameter1, Variant(0.05));
    spectrum->SetPropertyValue(qvDIPCosmicParameter2, Variant(2000.0));

    // Five accumulations: the image averaged frame by frame, the spectrum
    // from each frame binned over the whole slit.
    std::vector<double> imageMean(kColumns * kRows, 0), spectrumMean(kColumns, 0);
    for (int32_t k = 1; k <= kAccumulations; ++k) {
        ComPtr<IQVDataProvider> frame = Frame(k);
        ASSERT_EQ(image->AppendDataObject(frame.as<IQVDataObject>().get()), S_OK);
        ComPtr<IQVDataObject> binned;
        ASSERT_EQ(frame->GetBinnedAsDataObject(1, kRows, binned.put()), S_OK);
        ASSERT_EQ(spectrum->AppendDataObject(binned.get()), S_OK);
        for (int32_t column = 0; column < kColumns; ++column) {
            double sum = 0;
            for (int32_t row = 0; row < kRows; ++row) {
                const double counts =
                    Counts(k, column, row) +
                    (k == kSpikeAccumulation && column == kSpikeColumn && row == kSpikeRow ? 60000
                                                                                           : 0);
                imageMean[row * kColumns + column] =
                    Mean(imageMean[row * kColumns + column], counts, k);
                sum += Counts(k, column, row);
            }
            // The spike's accumulation counts with the mean so far instead.
            const double value =
                k == kSpikeAccumulation && column == kSpikeColumn ? spectrumMean[column] : sum;
            spectrumMean[column] = Mean(spectrumMean[column], value, k);
        }
    }
    EXPECT_EQ(Elements(image.get()), imageMean);
    EXPECT_EQ(Elements(spectrum.get()), spectrumMean);

    // A dark measured on a coarser, shifted wavelength grid.
    std::vector<double> wavelengths(kColumns), darkX, darkY;
    for (int32_t p = 0; p < kColumns; ++p) wavelengths[p] = 500 + 0.1 * p;
    SetAxisValues(spectrum.get(), 1, wavelengths);
    for (int32_t j = 0; j < 500; ++j) {
        darkX.push_back(499.8 + 0.2 * j + 0.003 * (j % 3));
        darkY.push_back(100 + 10 * std::sin(j / 20.0));
    }
    ComPtr<IQVDataProvider> dark = Create();
    int32_t darkDims[1] = {500};
    ASSERT_EQ(dark->Initialize(qvDFDouble, 1, darkDims, Variant::missing(), Variant::missing()),
              S_OK);
    SetAxisValues(dark.get(), 1, darkX);
    Variant darkPointer;
    dark->GetDataPtr(darkPointer.put());
    std::copy(darkY.begin(), darkY.end(), darkPointer.pdblVal);
    ASSERT_EQ(spectrum->ConvertToDouble(), S_OK);
    ASSERT_EQ(spectrum->DoOperation(qvSubtract, Variant(static_cast<com::IDispatch*>(dark.get())),
                                    Variant::missing()),
              S_OK);
    const std::vector<double> corrected = Elements(spectrum.get());
    const ReferenceSpline spline(darkX, darkY);
    for (int32_t p = 0; p < kColumns; ++p) {
        const bool covered = wavelengths[p] <= darkX.back();
        const double expected =
            covered ? spectrumMean[p] - spline(wavelengths[p]) : spectrumMean[p];
        ASSERT_NEAR(corrected[p], expected, 1e-6) << "pixel " << p;
    }

    // Files: the image as text and SPC, the spectrum as SPC.
    const BStr description(u"");
    image->put_Description(description.get());
    spectrum->put_Description(description.get());
    for (const char* file : {"frame.txt", "frame.spc"}) {
        SCOPED_TRACE(file);
        const BStr name(Name(file));
        // A text name switches the object to text files until it is told
        // otherwise.
        image->put_FileType(qvSPC);
        ASSERT_EQ(image->Save(name.get()), S_OK);
        ComPtr<IQVDataProvider> loaded = Create();
        ASSERT_EQ(loaded->Load(name.get()), S_OK);
        int32_t size = 0;
        loaded->GetDimension(2, &size);
        EXPECT_EQ(size, kRows);
        EXPECT_EQ(Elements(loaded.get()), imageMean);
    }
    const BStr spectrumName(Name("spectrum.spc"));
    ASSERT_EQ(spectrum->Save(spectrumName.get()), S_OK);
    ComPtr<IQVDataProvider> loadedSpectrum = Create();
    ASSERT_EQ(loadedSpectrum->Load(spectrumName.get()), S_OK);
    const std::vector<double> reloaded = Elements(loadedSpectrum.get());
    const std::vector<double> axis = AxisValues(loadedSpectrum.get(), 1);
    ASSERT_EQ(reloaded.size(), corrected.size());
    for (int32_t p = 0; p < kColumns; ++p) {
        EXPECT_EQ(reloaded[p], static_cast<float>(corrected[p]));
        EXPECT_NEAR(axis[p], wavelengths[p], 1e-3);
    }

    // The averaged frame as an image: the array itself, and 4 x 4 bins.
    Variant array;
    ASSERT_EQ(image->GetDataAsArray(array.put(), Variant(false), Variant::missing()), S_OK);
    ASSERT_EQ(array.parray->cDims, 2);
    EXPECT_EQ(array.parray->bounds[0].cElements, static_cast<uint32_t>(kColumns));
    EXPECT_EQ(array.parray->bounds[1].cElements, static_cast<uint32_t>(kRows));
    int32_t at[2] = {kSpikeColumn, kSpikeRow};
    int32_t pixel = 0;
    ASSERT_EQ(com::SafeArrayGetElement(array.parray, at, &pixel), S_OK);
    EXPECT_EQ(pixel, imageMean[kSpikeRow * kColumns + kSpikeColumn]);
    static_cast<VARIANT&>(array) = VARIANT();  // the object's own array
    Variant bins;
    ASSERT_EQ(image->GetSubRegionAsArray(1, kColumns, 1, kRows, 4, 4, bins.put()), S_OK);
    const std::vector<double> binned = ArrayValues(bins);
    ASSERT_EQ(binned.size(), static_cast<size_t>(kColumns / 4 * kRows / 4));
    for (int32_t y = 0; y < kRows / 4; y += 13)
        for (int32_t x = 0; x < kColumns / 4; x += 7) {
            double sum = 0;
            for (int32_t r = 0; r < 4; ++r)
                for (int32_t c = 0; c < 4; ++c)
                    sum += imageMean[(4 * y + r) * kColumns + 4 * x + c];
            EXPECT_EQ(binned[y * (kColumns / 4) + x], sum);
        }
}

}  // namespace
}  // namespace data_object_test
