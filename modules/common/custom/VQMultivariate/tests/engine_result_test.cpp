// The script method's result as the engine may give it: any integer type
// is its number; an answer that is no number is no success.

#include <gtest/gtest.h>

#include "modules/common/custom/VQMultivariate/multivariate.h"
#include "platform/com/object.h"

namespace multivariate_testing {
namespace {

namespace com = kestrola::com;

// An engine whose script method answers one fixed variant.
class FixedAnswerEngine final : public com::Object<com::IDispatch> {
public:
    explicit FixedAnswerEngine(const com::Variant& answer) : m_Answer(answer) {}
    HRESULT GetTypeInfoCount(uint32_t* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, com::LCID, com::ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(com::REFIID, const char16_t* const*, uint32_t, com::LCID, com::DISPID*) override {
        return E_NOTIMPL;
    }
    // The method id, the flags and the arguments are all ignored, so whatever script is run gets
    // the stored answer.
    HRESULT Invoke(com::DISPID, com::REFIID, com::LCID, uint16_t, com::DISPPARAMS*, com::VARIANT* result,
                   com::EXCEPINFO*, uint32_t*) override {
        // A COM caller that wants no return value may pass a null result. VariantCopy gives the
        // caller its own copy, so clearing that copy leaves m_Answer intact.
        if (result) com::VariantCopy(result, &m_Answer);
        // Success is reported even for an empty or text answer, so the -1 expected for those must
        // come from the answer's type, not from a failed call.
        return S_OK;
    }

private:
    com::Variant m_Answer;
};

class FixedAnswerDriver : public CVQEngineDriver {
public:
    explicit FixedAnswerDriver(const com::Variant& answer) {
        // The inherited m_pDispatch is what leads RunScript to the fake engine.
        m_pDispatch = com::makeObject<FixedAnswerEngine>(answer);
    }
};

TEST(EngineResult, TheScriptResultIsTheEnginesNumberInWhateverIntegerTypeItCame) {
    struct Case {
        const char* what;
        com::Variant answer;
        int32_t result;
    };
    // A byte 2 must come back as 2, while an empty variant and a text both give -1, which keeps
    // them distinct from a genuine 0.
    const Case cases[] = {
        {"32-bit 0", com::Variant(int32_t{0}), 0},
        {"32-bit 1", com::Variant(int32_t{1}), 1},
        {"16-bit 1", com::Variant(int16_t{1}), 1},
        {"byte 2", com::Variant(uint8_t{2}), 2},
        {"nothing", com::Variant(), -1},
        {"a text", com::Variant(std::u16string_view(u"text")), -1},
    };
    for (const Case& c : cases) {
        FixedAnswerDriver driver(c.answer);
        EXPECT_EQ(driver.RunScript(u":whos"), c.result) << c.what;
    }
}

}  // namespace
}  // namespace multivariate_testing
