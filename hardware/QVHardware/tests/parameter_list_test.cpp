#include <gtest/gtest.h>

#include <thread>

#include "hardware/QVHardware/parameter_list.h"
#include "platform/com/dispatch_call.h"
#include "platform/com/safe_array.h"

namespace {

using kestrola::com::ComPtr;
using kestrola::com::makeObject;
using kestrola::com::Variant;

ComPtr<CQVParameterList> makeList() {
    return makeObject<CQVParameterList>();
}

std::vector<int32_t> iterate(CQVParameterList& list) {
    std::vector<int32_t> values;
    Variant v;
    for (HRESULT hr = list.GetFirstParameter(v.put()); hr == S_OK;
         hr = list.GetNextParameter(v.put()))
        values.push_back(v.lVal);
    return values;
}

TEST(ParameterListTest, OneEntryPerIdInSignedIdOrder) {
    auto list = makeList();
    Variant v(int32_t(7));
    EXPECT_EQ(list->GetFirstParameter(&v), S_FALSE);
    EXPECT_EQ(v.lVal, 7);  // untouched
    EXPECT_EQ(list->GetNextParameter(&v), S_FALSE);

    list->AddParameter(Variant(int32_t(1)), static_cast<qvParamId>(40));
    list->AddParameter(Variant(int32_t(2)), static_cast<qvParamId>(40));
    list->AddParameter(Variant(int32_t(18)), qv_pid_integration_time);
    list->AddParameter(Variant(int32_t(3)), qv_pid_pass_thru_read_data);
    list->AddParameter(Variant(int32_t(-1)), static_cast<qvParamId>(-1));
    EXPECT_EQ(iterate(*list), (std::vector<int32_t>{-1, 3, 18, 2}));

    Variant missing(int32_t(7));
    EXPECT_EQ(list->GetParameterById(qv_pid_gain, &missing), S_OK);
    EXPECT_EQ(missing.vt, VT_EMPTY);
    Variant kept(int32_t(7));
    EXPECT_EQ(list->GetData(qv_pid_gain, &kept), S_OK);
    EXPECT_EQ(kept.lVal, 7);
    list->ClearParameterById(qv_pid_integration_time);
    list->ClearParameterById(qv_pid_gain);
    EXPECT_EQ(iterate(*list), (std::vector<int32_t>{-1, 3, 2}));
    list->Clear();
    EXPECT_TRUE(list->Entries().empty());
}

// Regression: values were handed out as bitwise copies and arrays as the
// list's own array, so two takers freed one array and a cleared list left
// callers holding freed texts.
TEST(ParameterListTest, ValuesAreCopiesTheCallerOwns) {
    auto list = makeList();
    list->AddParameter(Variant(u"COM4"), qv_pid_comm_device_name);
    kestrola::com::SAFEARRAY* array = kestrola::com::SafeArrayCreateVector(VT_UI1, 0, 3);
    list->AddParameter(Variant::adoptArray(array, VT_UI1), qv_pid_binary_data);

    Variant first, second, text, data;
    list->GetParameterById(qv_pid_binary_data, first.put());
    list->GetParameterById(qv_pid_binary_data, second.put());
    ASSERT_EQ(first.vt, VT_ARRAY | VT_UI1);
    EXPECT_NE(first.parray, second.parray);  // each taker frees its own
    list->GetData(qv_pid_comm_device_name, data.put());
    list->Clear();
    EXPECT_EQ(kestrola::com::bstrView(data.bstrVal), u"COM4");  // still valid after Clear
    EXPECT_EQ(kestrola::com::safeArrayElementCount(first.parray), 3u);
}

// Regression: one cursor served every caller, so two threads iterating one
// list skipped each other's entries.
TEST(ParameterListTest, EachThreadIteratesOnItsOwnCursor) {
    auto list = makeList();
    for (int32_t id = 0; id < 50; ++id) list->AddParameter(Variant(id), static_cast<qvParamId>(id));
    std::vector<int32_t> a, b;
    std::thread ta([&] { a = iterate(*list); }), tb([&] { b = iterate(*list); });
    ta.join();
    tb.join();
    EXPECT_EQ(a.size(), 50u);
    EXPECT_EQ(a, b);

    // An entry removed under the cursor does not lose the place.
    Variant v;
    list->GetFirstParameter(v.put());
    list->GetNextParameter(v.put());
    list->ClearParameterById(static_cast<qvParamId>(1));
    ASSERT_EQ(list->GetNextParameter(v.put()), S_OK);
    EXPECT_EQ(v.lVal, 2);
}

TEST(ParameterListTest, CreatedByProgIdAndCalledByName) {
    ASSERT_EQ(RegisterQVParameterListClass(), S_OK);
    ComPtr<IQVParameterList> list;
    ASSERT_EQ(kestrola::com::createInstance(u"QVHardware.QVParameterList", &list), S_OK);
    list->AddParameter(Variant(int32_t(9600)), qv_pid_comm_bRate);
    ComPtr<kestrola::com::IDispatch> dispatch = list.as<kestrola::com::IDispatch>();
    Variant args[] = {Variant(int32_t(qv_pid_comm_bRate))};
    Variant result;
    ASSERT_EQ(kestrola::com::callMethod(dispatch.get(), u"GetParameterById", args, result.put()),
              S_OK);
    EXPECT_EQ(result.lVal, 9600);
    kestrola::com::ClassRegistry::instance().resetForTests();
}

}  // namespace
