// A data request's job on the worker: its caller waits for the job to be
// done, so the job ends done whatever its body does, a body that throws
// included, and leaves no gate of a finished request behind.

#include <gtest/gtest.h>

#include <stdexcept>

#include "modules/acquisition/basic/VQQV/request_job.h"

namespace {

using vqqv::CVQRequestGate;
using vqqv::JobResult;
using vqqv::RunRequestJob;

TEST(RequestJob, EndsDoneWithItsAnswerOrWithEFailWhenItsBodyThrows) {
    struct Case {
        const char* what;
        bool throws;
        HRESULT hr;
        int32_t format;
    };
    const Case cases[] = {{"an acquisition of 16-bit samples", false, S_OK, vqqv::kFormatSixteenBit},
                          {"a failed acquisition", false, E_FAIL, vqqv::kFormatThirtyTwoBit},
                          {"a body that throws", true, E_FAIL, vqqv::kFormatThirtyTwoBit}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* result = new JobResult;
        CVQRequestGate* current = nullptr;
        bool gated = false;
        const auto body = [&](int32_t* format) -> HRESULT {
            gated = current == &result->gate;
            if (c.throws) throw std::runtime_error("the component went away");
            *format = c.format;
            return c.hr;
        };
        if (c.throws)
            EXPECT_THROW(RunRequestJob(*result, current, body), std::runtime_error);
        else
            RunRequestJob(*result, current, body);
        EXPECT_TRUE(gated) << "the body writes through its own request's gate";
        EXPECT_EQ(current, nullptr);
        EXPECT_TRUE(result->done) << "the waiting caller is woken";
        EXPECT_EQ(result->hr, c.hr);
        EXPECT_EQ(result->format, c.format);
        // The worker has let go: the caller's release is the last one.
        EXPECT_EQ(result->holders, 1);
        result->Release();
    }
}

}  // namespace
