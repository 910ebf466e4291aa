// Data objects used from several threads at once: producers, readers and
// enumerations see whole operations, and objects that operate on each other
// from two threads do not deadlock.

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "hardware/QVCommonObjects/tests/data_object_test_support.h"

namespace data_object_test {
namespace {

using ThreadsTest = DataObjectTest;

TEST_F(ThreadsTest, PointsAppendedFromSeveralThreadsAreAllCounted) {
    ComPtr<IQVDataProvider> data = Make(qvDFInt32, {64}, qvAppendModeSum, 1);
    constexpr int kProducers = 4, kPoints = 5000;
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p)
        threads.emplace_back([&] {
            for (int i = 0; i < kPoints; ++i) EXPECT_EQ(data->AppendDataPoint(Variant(1)), S_OK);
        });
    // Readers copy the data, take statistics and walk the properties and
    // markers while another thread changes them.
    threads.emplace_back([&] {
        while (!done) {
            Variant array;
            data->GetDataAsArray(array.put(), Variant::missing(), Variant::missing());
            Variant sum;
            data->PerformAnalysis(qvAnalysisSum, sum.put());
            EXPECT_LE(sum.dblVal, kProducers * kPoints);
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; !done; ++i) {
            data->SetPropertyValue(static_cast<qvDataItemProperty>(20 + i % 40), Variant(i));
            data->SetEventMarker(Variant(i));
            if (i % 50 == 0) data->ClearEventMarkers();
        }
    });
    threads.emplace_back([&] {
        while (!done) {
            qvDataItemProperty property;
            Variant value;
            int32_t last = -1;
            for (data->GetFirstProperty(&property, value.put()); property != qvDIPUndefined;
                 data->GetNextProperty(&property, value.put())) {
                EXPECT_GT(property, last);
                last = property;
            }
            int32_t point = 0, accumulation = 0;
            for (data->GetFirstEventMarker(value.put(), &point, &accumulation); point >= 0;
                 data->GetNextEventMarker(value.put(), &point, &accumulation)) {
            }
        }
    });
    for (int p = 0; p < kProducers; ++p) threads[p].join();
    done = true;
    for (size_t t = kProducers; t < threads.size(); ++t) threads[t].join();
    Variant sum;
    data->PerformAnalysis(qvAnalysisSum, sum.put());
    EXPECT_EQ(sum.dblVal, kProducers * kPoints);
}

TEST_F(ThreadsTest, TwoObjectsOperatingOnEachOtherFromTwoThreadsFinish) {
    ComPtr<IQVDataProvider> a = Make(qvDFDouble, {256}, qvAppendModeSum, 1);
    ComPtr<IQVDataProvider> b = Make(qvDFDouble, {256}, qvAppendModeSum, 1);
    ComPtr<IQVDataObject> objectA = a.as<IQVDataObject>(), objectB = b.as<IQVDataObject>();
    auto run = [](IQVDataProvider* target, IQVDataObject* operand) {
        return std::async(std::launch::async, [=] {
            for (int i = 0; i < 2000; ++i) {
                target->AppendDataObject(operand);
                target->DoOperation(qvAdd, Variant(static_cast<com::IDispatch*>(operand)),
                                    Variant::missing());
                target->GlueDataObject(operand, qvGlueModeSimple, Variant(0));
            }
        });
    };
    auto first = run(a.get(), objectB.get());
    auto second = run(b.get(), objectA.get());
    // Each would wait for the other's lock forever if they were taken in turn.
    ASSERT_EQ(first.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    ASSERT_EQ(second.wait_for(std::chrono::seconds(60)), std::future_status::ready);
}

}  // namespace
}  // namespace data_object_test
