/*
 * Sets up an isolated registry for each test and offers helpers that build and read the
 * component's objects. SetUp points the install root and the registry store at a scratch folder
 * and registers six classes with the process-wide ClassRegistry; the creating helpers look classes
 * up there by ProgID, so they work only between SetUp and TearDown. Data goes in and out through
 * the public interfaces, never through the implementation classes. Helpers that return a value
 * report trouble with EXPECT, so a failed creation is followed by a null pointer.
 */
#pragma once
// Each test runs over its own registry store, with the component's classes
// registered from code, so the objects create one another by ProgID as they
// do inside the server. Helpers build small data objects through the data
// interface and read them back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "hardware/QVCommonObjects/analysis_interface.h"
#include "hardware/QVCommonObjects/axis_object.h"
#include "hardware/QVCommonObjects/common_objects_library.h"
#include "hardware/QVCommonObjects/converter_interface.h"
#include "hardware/QVCommonObjects/event_info.h"
#include "hardware/QVCommonObjects/qv_data_interface.h"
#include "hardware/QVCommonObjects/results_interface.h"
#include "platform/com/class_registry.h"
#include "platform/com/safe_array.h"
#include "platform/os/folders.h"
#include "platform/os/registry.h"
#include "platform/os/tests/scratch_folder.h"

namespace QVCOMMONOBJECTSLib::testing {

using namespace kestrola::com;
using namespace QVSYSTEMLIBLib;

// The helpers are public and static, needing no fixture state, so free functions and lambdas can
// call them as well.
class CommonObjectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        kestrola::os::setInstallRoot(scratch_ / "install");
        kestrola::os::resetRegistryForTests(scratch_ / "user", scratch_ / "no-manifest");
        auto& registry = ClassRegistry::instance();
        // Clears what an earlier test in this process registered. It has to come before the
        // registrations below, which it would otherwise wipe out.
        registry.resetForTests();
        // Each call pairs a class's registration data with the function that creates it. A class
        // that tests, or the objects themselves, create by ProgID has to be listed here.
        registry.registerClass(eventInfoRegistration(), &createObjectAs<CQVEventInfo>);
        registry.registerClass(dataInterfaceRegistration(), &createObjectAs<CQVDataInterface>);
        registry.registerClass(axisInterfaceRegistration(), &createObjectAs<CQVAxisInterface>);
        registry.registerClass(resultsInterfaceRegistration(),
                               &createObjectAs<CQVResultsInterface>);
        registry.registerClass(converterInterfaceRegistration(),
                               &createObjectAs<CQVConverterInterface>);
        registry.registerClass(analysisRegistration(), &createObjectAs<CQVAnalysis>);
    }
    // Both resets undo process-wide state, so the next test does not look into this one's folder.
    // googletest runs this before it destroys the fixture, while scratch_ still exists.
    void TearDown() override {
        ClassRegistry::instance().resetForTests();
        kestrola::os::resetFolderMapForTests();
    }

public:
    static ComPtr<IQVResultsProvider> newResults() {
        ComPtr<IQVResultsProvider> results;
        EXPECT_EQ(createInstance(kResultsInterfaceProgId, &results), S_OK);
        return results;
    }

    // A one-dimensional double object with these elements.
    static ComPtr<IQVDataProvider> spectrum(std::u16string_view description,
                                            const std::vector<double>& elements,
                                            int32_t cycle = 1) {
        ComPtr<IQVDataProvider> object;
        EXPECT_EQ(createInstance(kDataInterfaceProgId, &object), S_OK);
        // Initialize takes a pointer to the sizes, one per dimension; a single integer serves as
        // an array of one. The shape is set before the elements are.
        int32_t size = static_cast<int32_t>(elements.size());
        EXPECT_EQ(object->Initialize(qvDFDouble, 1, &size, Variant::missing(), Variant::missing()),
                  S_OK);
        SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, static_cast<uint32_t>(size));
        std::copy(elements.begin(), elements.end(), static_cast<double*>(array->pvData));
        EXPECT_EQ(object->SetRawData(Variant::adoptArray(array, VT_R8)), S_OK);
        object->put_Description(BStr(description).get());
        object->put_Cycle(cycle);
        return object;
    }

    // An object of 16-bit or 32-bit integers, floats or doubles of the given
    // shape, holding `elements` (first dimension fastest).
    static ComPtr<IQVDataProvider> dataObject(std::u16string_view description,
                                              qvDataObjectDataFormat format,
                                              std::vector<int32_t> dims,
                                              const std::vector<double>& elements) {
        ComPtr<IQVDataProvider> object;
        EXPECT_EQ(createInstance(kDataInterfaceProgId, &object), S_OK);
        EXPECT_EQ(object->Initialize(format, static_cast<int32_t>(dims.size()), dims.data(),
                                     Variant::missing(), Variant::missing()),
                  S_OK);
        // Formats other than the three named here are filled as doubles, so only these and
        // qvDFDouble suit this helper.
        const VARTYPE vt = format == qvDFInt16   ? VT_I2
                           : format == qvDFInt32 ? VT_I4
                           : format == qvDFFloat ? VT_R4
                                                 : VT_R8;
        // The array is flat whatever the shape, so the caller passes as many elements as the
        // dimensions multiply to: {4, 3} takes 12, and the element at (1, 2) is number 1 + 4 * 2 =
        // 9.
        SAFEARRAY* array = SafeArrayCreateVector(vt, 0, static_cast<uint32_t>(elements.size()));
        for (size_t i = 0; i < elements.size(); ++i) {
            void* element = static_cast<char*>(array->pvData) + i * array->cbElements;
            // Casting to an integer type drops the fraction, so 2.7 is stored as 2. The caller
            // must keep values within the range of the chosen format.
            if (vt == VT_I2) *static_cast<int16_t*>(element) = static_cast<int16_t>(elements[i]);
            if (vt == VT_I4) *static_cast<int32_t*>(element) = static_cast<int32_t>(elements[i]);
            if (vt == VT_R4) *static_cast<float*>(element) = static_cast<float>(elements[i]);
            if (vt == VT_R8) *static_cast<double*>(element) = elements[i];
        }
        EXPECT_EQ(object->SetRawData(Variant::adoptArray(array, vt)), S_OK);
        object->put_Description(BStr(description).get());
        return object;
    }

    static void setProperty(IQVDataProvider* object, qvDataItemProperty property,
                            const Variant& value) {
        EXPECT_EQ(object->SetPropertyValue(property, value), S_OK);
    }

    // Gives axis 1 evenly spaced values from `first` to `last`.
    static void setFirstAxis(IQVDataObject* object, double first, double last) {
        ComPtr<IQVAxis> axis;
        // A failed ASSERT leaves only this helper, not the calling test, which runs on unless it
        // checks for fatal failures.
        ASSERT_EQ(object->GetAxis(1, axis.put()), S_OK);
        ASSERT_TRUE(axis);
        int32_t min = 0;
        int32_t max = 0;
        axis->GetLimits(&min, &max);
        // Both limits are included, so 0 to 3 means four values; from 500 to 530 they become 500,
        // 510, 520 and 530. A single value takes `first`, which avoids dividing by zero.
        const int32_t count = max - min + 1;
        SAFEARRAY* values = SafeArrayCreateVector(VT_R8, 0, static_cast<uint32_t>(count));
        for (int32_t i = 0; i < count; ++i)
            static_cast<double*>(values->pvData)[i] =
                count == 1 ? first : first + (last - first) * i / (count - 1);
        ASSERT_EQ(axis->SetValuesByArray(Variant::adoptArray(values, VT_R8)), S_OK);
    }

    // The elements of an object of any numeric format, as doubles.
    static std::vector<double> elementsOf(IQVDataObject* object) {
        Variant data;
        EXPECT_EQ(object->GetDataAsArray(data.put(), Variant(true), Variant::missing()), S_OK);
        std::vector<double> elements;
        // An object without an array gives an empty list, so comparisons fail normally instead of
        // reading through a null pointer.
        if (!(data.vt & VT_ARRAY) || !data.parray) return elements;
        const uint64_t count = safeArrayElementCount(data.parray);
        for (uint64_t i = 0; i < count; ++i) {
            Variant element;
            element.vt = data.parray->vt;
            std::memcpy(&element.llVal,
                        static_cast<const char*>(data.parray->pvData) + i * data.parray->cbElements,
                        data.parray->cbElements);
            double value = 0;
            element.toDouble(&value);
            elements.push_back(value);
        }
        return elements;
    }

    static std::u16string descriptionOf(IQVDataObject* object) {
        BStr description;
        // A null object is allowed and simply skips the call.
        if (object) object->get_Description(description.put());
        return description.str();
    }

    // Descriptions of every object a GetFirst/GetNext pair hands out.
    template <class First, class Next>
    static std::vector<std::u16string> walk(First first, Next next) {
        std::vector<std::u16string> seen;
        ComPtr<IQVDataObject> object;
        first(object.put());
        // The walk ends when a call leaves the pointer null, so `next` has to do that after the
        // last object or the loop would not stop.
        while (object) {
            seen.push_back(descriptionOf(object.get()));
            next(object.put());
        }
        return seen;
    }

    // GetFirstDataObject has to run before GetNextDataObject, and walk keeps that order. The
    // result is what tests compare to check how objects are arranged.
    static std::vector<std::u16string> storeOrder(IQVResultsObject* results) {
        return walk([&](IQVDataObject** o) { results->GetFirstDataObject(o); },
                    [&](IQVDataObject** o) { results->GetNextDataObject(o); });
    }

protected:
    // A member, so each test gets its own folder and files written by one test are not seen by the
    // next.
    kestrola::os::testing::ScratchFolder scratch_;
};

}  // namespace QVCOMMONOBJECTSLib::testing
