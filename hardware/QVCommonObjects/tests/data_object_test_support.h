#pragma once
// What the data object tests share: a fixture that registers the data
// interface and the stand-ins of its companions in the class registry over
// scratch folders, and small helpers to build data objects and read them
// back.

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "hardware/QVCommonObjects/tests/data_object_companions.h"
#include "platform/com/safe_array.h"
#include "platform/os/folders.h"
#include "platform/os/registry.h"
#include "platform/os/tests/scratch_folder.h"

namespace data_object_test {

namespace os = kestrola::os;
namespace fs = std::filesystem;

inline std::vector<double> ArrayValues(const VARIANT& array);

// Every element as a double (from GetRawData).
inline std::vector<double> Elements(IQVDataObject* data) {
    Variant raw;
    EXPECT_EQ(data->GetRawData(raw.put()), S_OK);
    return ArrayValues(raw);
}

inline std::vector<double> ArrayValues(const VARIANT& array) {
    std::vector<double> values;
    if (!(array.vt & VT_ARRAY) || !array.parray) return values;
    const uint64_t count = com::safeArrayElementCount(array.parray);
    const void* data = array.parray->pvData;
    for (uint64_t i = 0; i < count; ++i) {
        switch (array.vt & VT_TYPEMASK) {
            case VT_UI1:
                values.push_back(static_cast<const uint8_t*>(data)[i]);
                break;
            case VT_UI2:
                values.push_back(static_cast<const uint16_t*>(data)[i]);
                break;
            case VT_I4:
                values.push_back(static_cast<const int32_t*>(data)[i]);
                break;
            case VT_R4:
                values.push_back(static_cast<const float*>(data)[i]);
                break;
            case VT_R8:
                values.push_back(static_cast<const double*>(data)[i]);
                break;
            default:
                ADD_FAILURE() << "array of type " << array.vt;
                return values;
        }
    }
    return values;
}

inline void SetValues(IQVDataProvider* data, std::initializer_list<double> values) {
    int32_t index = 1;
    for (double value : values) {
        ASSERT_EQ(data->SetElement(1, &index, Variant(value)), S_OK) << "element " << index;
        ++index;
    }
}

inline void SetAxisValues(IQVDataObject* data, int32_t dimension,
                          const std::vector<double>& values) {
    ComPtr<IQVAxis> axis;
    ASSERT_EQ(data->GetAxis(dimension, axis.put()), S_OK);
    ASSERT_TRUE(axis);
    SAFEARRAY* array = com::SafeArrayCreateVector(VT_R8, 0, static_cast<uint32_t>(values.size()));
    std::copy(values.begin(), values.end(), static_cast<double*>(array->pvData));
    ASSERT_EQ(axis->SetValuesByArray(Variant::adoptArray(array, VT_R8)), S_OK);
}

inline std::vector<double> AxisValues(IQVDataObject* data, int32_t dimension) {
    ComPtr<IQVAxis> axis;
    EXPECT_EQ(data->GetAxis(dimension, axis.put()), S_OK);
    Variant values;
    if (axis) axis->GetValuesByArray(values.put());
    return ArrayValues(values);
}

// The natural cubic spline from its defining equations, independent of the
// component's: curvatures M with M0 = Mn-1 = 0 and slopes continuous at the
// inner points (a tridiagonal system, solved by elimination), evaluated in
// the form with the curvatures at both ends of an interval.
class ReferenceSpline {
public:
    ReferenceSpline(std::vector<double> x, std::vector<double> y)
        : x_(std::move(x)), y_(std::move(y)), m_(x_.size(), 0) {
        const size_t n = x_.size();
        std::vector<double> lower(n, 0), diagonal(n, 1), upper(n, 0), right(n, 0);
        for (size_t i = 1; i + 1 < n; ++i) {
            lower[i] = x_[i] - x_[i - 1];
            upper[i] = x_[i + 1] - x_[i];
            diagonal[i] = 2 * (lower[i] + upper[i]);
            right[i] = 6 * ((y_[i + 1] - y_[i]) / upper[i] - (y_[i] - y_[i - 1]) / lower[i]);
        }
        for (size_t i = 1; i < n; ++i) {
            const double f = lower[i] / diagonal[i - 1];
            diagonal[i] -= f * upper[i - 1];
            right[i] -= f * right[i - 1];
        }
        m_[n - 1] = right[n - 1] / diagonal[n - 1];
        for (size_t i = n - 1; i-- > 0;) m_[i] = (right[i] - upper[i] * m_[i + 1]) / diagonal[i];
    }
    double operator()(double at) const {
        size_t i = 0;
        while (i + 2 < x_.size() && at > x_[i + 1]) ++i;
        const double h = x_[i + 1] - x_[i], l = x_[i + 1] - at, r = at - x_[i];
        return m_[i] * l * l * l / (6 * h) + m_[i + 1] * r * r * r / (6 * h) +
               (y_[i] / h - m_[i] * h / 6) * l + (y_[i + 1] / h - m_[i + 1] * h / 6) * r;
    }

private:
    std::vector<double> x_, y_, m_;
};

// Data objects of this component in process, over scratch folders.
class DataObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        os::setUserDataFolderForTests(scratch_ / "data");
        os::resetRegistryForTests(scratch_ / "user", scratch_ / "no-manifest");
        auto& registry = com::ClassRegistry::instance();
        registry.resetForTests();
        registry.registerClass(dataInterfaceRegistration(), &com::createObjectAs<CQVDataInterface>);
        RegisterCompanions();
    }
    void TearDown() override {
        com::ClassRegistry::instance().resetForTests();
        os::resetFolderMapForTests();
    }

    // A new data object by its ProgID, initialized; `mode` and `count` are
    // left out when mode is 0.
    static ComPtr<IQVDataProvider> Make(qvDataObjectDataFormat format, std::vector<int32_t> dims,
                                        int32_t mode = 0, int32_t count = 1) {
        ComPtr<IQVDataProvider> data;
        EXPECT_EQ(com::createInstance(kDataInterfaceProgId, &data), S_OK);
        if (!data) return data;
        const Variant modeArg = mode ? Variant(mode) : Variant::missing();
        const Variant countArg = mode ? Variant(count) : Variant::missing();
        EXPECT_EQ(data->Initialize(format, static_cast<int32_t>(dims.size()), dims.data(), modeArg,
                                   countArg),
                  S_OK);
        return data;
    }

    os::testing::ScratchFolder scratch_;
};

}  // namespace data_object_test
