#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "hardware/support/com_error_status.h"
#include "hardware/support/error_prompt.h"
#include "hardware/support/qv_err_handler.h"
#include "platform/com/error_info.h"
#include "platform/os/registry.h"
#include "platform/os/tests/scratch_folder.h"
#include "platform/os/text.h"

namespace com = kestrola::com;
namespace os = kestrola::os;

namespace {

constexpr com::CLSID kDeviceClsid = com::makeGuid("{0E5F1D2A-6B7C-4D8E-9F00-112233445566}");
constexpr com::CLSID kUnregisteredClsid = com::makeGuid("{0E5F1D2A-6B7C-4D8E-9F00-665544332211}");

// Answers every box with a fixed answer and keeps what was asked.
class RecordingPrompt final : public IQVErrorPrompt {
public:
    int32_t Ask(const QVPromptRequest& request) override {
        asked.push_back(request);
        return answer;
    }
    int32_t answer = IDNO;
    std::vector<QVPromptRequest> asked;
};

struct PostedError {
    std::u16string description;
    std::u16string source;
    com::GUID guid;
};

// Takes the calling thread's error object.
std::optional<PostedError> takePosted() {
    com::ComPtr<com::IErrorInfo> info;
    if (com::GetErrorInfo(0, info.put()) != S_OK || !info) return std::nullopt;
    PostedError posted;
    com::BStr description, source;
    info->GetDescription(description.put());
    info->GetSource(source.put());
    info->GetGUID(&posted.guid);
    posted.description = description.str();
    posted.source = source.str();
    return posted;
}

// Posts a record's error on this thread and hands it back as the exception a
// catching layer would see.
_com_error postAndCatch(CQVErrHandler& record) {
    com::SetErrorInfo(0, nullptr);
    record.PostErrorInfo();
    com::ComPtr<com::IErrorInfo> info;
    com::GetErrorInfo(0, info.put());
    return _com_error(record.GetHResult(), info.detach());
}

std::u16string description(std::u16string_view message, std::u16string_view system,
                           std::u16string_view component, std::u16string_view controller,
                           std::u16string_view functions, std::u16string_view suggestion) {
    return u"\nErrorMessage: " + std::u16string(message) + u",\nSystem: " + std::u16string(system) +
           u",\nComponent: " + std::u16string(component) + u",\nController: " +
           std::u16string(controller) + u",\nFunctions: " + std::u16string(functions) +
           u",\nSuggestion: " + std::u16string(suggestion) + u",";
}

_com_error foreignError(HRESULT hr, std::u16string_view text, std::u16string_view source = u"",
                        const com::GUID& guid = com::GUID_NULL) {
    com::ComPtr<com::ICreateErrorInfo> create;
    EXPECT_EQ(com::CreateErrorInfo(create.put()), S_OK);
    const std::u16string owned(text), ownedSource(source);
    create->SetDescription(owned.c_str());
    create->SetSource(ownedSource.c_str());
    create->SetGUID(guid);
    return _com_error(hr, create.as<com::IErrorInfo>().detach());
}

class ErrHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(scratch_ / "user");
        os::resetRegistryForTests(scratch_ / "user", scratch_ / "manifest");
        ASSERT_EQ(os::regSetString(HKEY_CLASSES_ROOT,
                                   u"CLSID\\" + com::guidToU16String(kDeviceClsid) + u"\\ProgID",
                                   u"", u"QVTest.Device.1"),
                  ERROR_SUCCESS);
        QVSetErrorPrompt(&prompt_);
        com::SetErrorInfo(0, nullptr);
    }
    void TearDown() override {
        QVSetErrorPrompt(nullptr);
        com::SetErrorInfo(0, nullptr);
    }

    os::testing::ScratchFolder scratch_;
    RecordingPrompt prompt_;
};

TEST_F(ErrHandlerTest, LocalFailureIsPostedWithItsMessageAndOneTrailEntryWithoutThrowing) {
    CQVErrHandler record(1);
    record.Reset();
    record.SetError(E_POINTER, "m_controllerObjectPtr == NULL");
    record.AddFunctionName("CQVControllerInterface::ExecuteCommandEx");
    EXPECT_NO_THROW(record.PostErrorInfo());

    const auto posted = takePosted();
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->description,
              description(u"m_controllerObjectPtr == NULL", u"", u"", u"",
                          u"\n\tCQVControllerInterface::ExecuteCommandEx", u""));
    EXPECT_EQ(posted->source, u"Unknown source");
    EXPECT_EQ(record.GetHResult(), E_POINTER);
}

TEST_F(ErrHandlerTest, EachLayerPutsItsNameInFrontOfTheTrailItReceived) {
    CQVErrHandler inner(1);
    inner.Reset();
    inner.SetError(E_POINTER, "m_controllerObjectPtr == NULL");
    inner.SetControllerName(u"Quadrel");
    inner.AddFunctionName("CQVControllerInterface::ExecuteCommandEx");
    inner.SetSourceFromCLSID(kDeviceClsid);
    const _com_error caught = postAndCatch(inner);

    CQVErrHandler outer(1);
    outer.SetFromComError(caught);
    outer.AddFunctionName("CQVDevice::OpenCommunications");
    // A second name from the same layer replaces the first, not adds to it.
    outer.AddFunctionName("CQVDevice::OpenCommunicationsEx");
    const _com_error again = postAndCatch(outer);
    EXPECT_EQ(again.Error(), E_POINTER);
    EXPECT_EQ(again.Source(), u"QVTest.Device.1");
    EXPECT_EQ(again.Description(),
              description(u"m_controllerObjectPtr == NULL", u"", u"", u"Quadrel",
                          u"\n\tCQVDevice::OpenCommunicationsEx"
                          u"\n\tCQVControllerInterface::ExecuteCommandEx",
                          u""));

    // The third layer sees three entries, newest first.
    CQVErrHandler third(1);
    third.SetFromComError(again);
    third.AddFunctionName("CQVCCDBase::Initialize");
    EXPECT_EQ(third.GetDescription(),
              description(u"m_controllerObjectPtr == NULL", u"", u"", u"Quadrel",
                          u"\n\tCQVCCDBase::Initialize\n\tCQVDevice::OpenCommunicationsEx"
                          u"\n\tCQVControllerInterface::ExecuteCommandEx",
                          u""));
}

TEST_F(ErrHandlerTest, AdoptionKeepsOwnNamesWhereTheDescriptionHasNone) {
    CQVErrHandler record(1);
    record.SetControllerName(u"Tricen");
    record.SetComponentName(u"CCD TO BE NAMED");
    record.SetSystemName(u"Bench");
    // No "Controller: " entry and an empty component name.
    record.SetFromComError(
        foreignError(E_FAIL,
                     u"\nErrorMessage: Port busy,\nSystem: Lab 2,\nComponent: ,\nFunctions: "
                     u"\n\tCPortLink::Open,\nSuggestion: Close the other program,"));
    EXPECT_EQ(record.GetControllerName(), u"Tricen");
    EXPECT_EQ(record.GetComponentName(), u"CCD TO BE NAMED");
    EXPECT_EQ(record.GetSystemName(), u"Lab 2");
    EXPECT_EQ(record.GetDescription(),
              description(u"Port busy", u"Lab 2", u"CCD TO BE NAMED", u"Tricen",
                          u"\n\tCPortLink::Open", u"Close the other program"));
}

TEST_F(ErrHandlerTest, ADescriptionTooShortToParseLeavesTheStandardMessage) {
    CQVErrHandler record(1);
    record.SetFromComError(foreignError(E_FAIL, u"x"));
    EXPECT_EQ(record.GetDescription(), description(u"Unspecified error", u"", u"", u"", u"", u""));

    // An error without any error object: its standard text, nothing inherited.
    CQVErrHandler bare(1);
    bare.SetFromComError(_com_error(static_cast<HRESULT>(0x80040210u)));
    EXPECT_EQ(bare.GetDescription(), description(u"IDispatch error #16", u"", u"", u"", u"", u""));
}

// The values used to be cut at their first comma on the way through; they
// now keep every comma and backslash, and the posted text is the plain
// format: no escape garbles what a client shows.
TEST_F(ErrHandlerTest, ValuesWithCommasAndBackslashesSurviveTheRoundTrip) {
    CQVErrHandler inner(1);
    inner.Reset();
    inner.SetError(E_FAIL, "Port COM3, baud 9600, no answer");
    inner.SetComponentName(u"C:\\Data\\,odd\\");
    inner.SetSuggestion(u"Check the cable, then retry.");
    inner.AddFunctionName("CQVQuadrelCtrlr::SendCommandEx");
    const std::u16string plain =
        description(u"Port COM3, baud 9600, no answer", u"", u"C:\\Data\\,odd\\", u"",
                    u"\n\tCQVQuadrelCtrlr::SendCommandEx", u"Check the cable, then retry.");

    com::SetErrorInfo(0, nullptr);
    inner.PostErrorInfo();
    const std::optional<PostedError> posted = takePosted();
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->description, plain);

    CQVErrHandler outer(1);
    outer.SetFromComError(postAndCatch(inner));
    EXPECT_EQ(outer.GetComponentName(), u"C:\\Data\\,odd\\");
    EXPECT_EQ(outer.GetDescription(), plain);

    // What the user is shown carries the same plain values.
    outer.SetDisplayMode(2);
    prompt_.answer = IDYES;
    outer.Report();
    ASSERT_EQ(prompt_.asked.size(), 2u);
    EXPECT_EQ(prompt_.asked[1].text, plain);
}

// A description in the plain format whose value ends in a backslash used to
// run into the next entry, so the controller's name was not taken over.
TEST_F(ErrHandlerTest, AValueEndingInABackslashEndsAtItsSeparator) {
    const std::u16string text = description(u"Cannot open C:\\Tab1\\", u"Rig, bench 2",
                                            u"C:\\Tab1\\", u"Spectrograph 1", u"", u"");
    CQVErrHandler reader(1);
    reader.SetFromComError(foreignError(E_FAIL, text));
    EXPECT_EQ(reader.GetComponentName(), u"C:\\Tab1\\");
    EXPECT_EQ(reader.GetControllerName(), u"Spectrograph 1");
    EXPECT_EQ(reader.GetSystemName(), u"Rig, bench 2");
    EXPECT_EQ(reader.GetDescription(), text);

    // Entries that end otherwise than the format's are cut at the first comma.
    CQVErrHandler loose(1);
    loose.SetFromComError(foreignError(E_FAIL, u"\nController: Stage, left\n"));
    EXPECT_EQ(loose.GetControllerName(), u"Stage");
}

TEST_F(ErrHandlerTest, SummaryNamesTheStatusAndTheSource) {
    CQVErrHandler record(1);
    record.Reset();
    record.SetError(E_FAIL);
    EXPECT_EQ(record.GetSummary(),
              u"HRESULT: 0x80004005\nFrom: Unknown source\n\nShow error description details?");

    // An interface GUID with a short source names the ProgID of that GUID;
    // without one the source is none.
    record.SetFromComError(
        foreignError(static_cast<HRESULT>(0x80040203u), u"", u"?", kDeviceClsid));
    EXPECT_EQ(record.GetSummary(),
              u"HRESULT: 0x80040203\nFrom: QVTest.Device.1\n\nShow error description details?");
    record.SetFromComError(foreignError(E_POINTER, u"", u"", kUnregisteredClsid));
    EXPECT_EQ(record.GetSummary(),
              u"HRESULT: 0x80004003\nFrom: <Unknown>\n\nShow error description details?");
    // A longer source text is taken as it is.
    record.SetFromComError(foreignError(S_FALSE, u"", u"PortLink.ICommunications", kDeviceClsid));
    EXPECT_EQ(record.GetSummary(),
              u"HRESULT: 0x1\nFrom: PortLink.ICommunications\n\nShow error description details?");

    // A class without a ProgID leaves the source as it was.
    record.SetSourceFromCLSID(kUnregisteredClsid);
    EXPECT_EQ(record.GetSummary(),
              u"HRESULT: 0x1\nFrom: PortLink.ICommunications\n\nShow error description details?");
}

TEST_F(ErrHandlerTest, ThrowingRecordThrowsTheErrorItPosts) {
    CQVErrHandler record(0);
    record.Reset();
    record.SetError(static_cast<HRESULT>(0x80040204u), "Instrument error 12");
    record.AddFunctionName("CQVControllerBase::SendCommandEx");
    try {
        record.PostErrorInfo();
        FAIL() << "a throwing record must throw";
    } catch (const _com_error& error) {
        EXPECT_EQ(error.Error(), static_cast<HRESULT>(0x80040204u));
        EXPECT_EQ(error.Description(), record.GetDescription());
        EXPECT_EQ(error.Source(), u"Unknown source");
    }
    // The thread's error object is set as well.
    const auto posted = takePosted();
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->description, record.GetDescription());
}

TEST_F(ErrHandlerTest, ComErrorStatusAnswersTheRaisedStatusAndRunsTheWholeBodyOtherwise) {
    CQVErrHandler record(0);
    record.Reset();
    record.SetError(static_cast<HRESULT>(0x80040204u), "Instrument error 12");
    int steps = 0;
    EXPECT_EQ(ComErrorStatus([&] {
                  ++steps;
                  record.PostErrorInfo();
                  ++steps;
              }),
              static_cast<HRESULT>(0x80040204u));
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(ComErrorStatus([&] { ++steps; }), S_OK);
    EXPECT_EQ(steps, 2);
}

TEST_F(ErrHandlerTest, ComErrorStatusAnswersTheBodysOwnStatusUnlessItRaises) {
    CQVErrHandler record(0);
    record.Reset();
    record.SetError(static_cast<HRESULT>(0x80040204u), "Instrument error 12");
    EXPECT_EQ(ComErrorStatus([]() -> HRESULT { return E_INVALIDARG; }), E_INVALIDARG);
    EXPECT_EQ(ComErrorStatus([]() -> HRESULT { return S_FALSE; }), S_FALSE);
    EXPECT_EQ(ComErrorStatus([&]() -> HRESULT {
                  record.PostErrorInfo();
                  return S_FALSE;
              }),
              static_cast<HRESULT>(0x80040204u));
}

TEST_F(ErrHandlerTest, ResetClearsThePerErrorTextsAndKeepsTheNames) {
    CQVErrHandler record(1);
    record.SetControllerName(u"Quessen");
    record.SetComponentName(u"CCD");
    record.SetSystemName(u"Lab");
    record.SetFromComError(
        foreignError(E_FAIL, description(u"old", u"", u"", u"", u"\n\tA::B", u"old suggestion")));
    record.Reset();
    record.AddFunctionName("C::D");
    EXPECT_EQ(record.GetHResult(), S_OK);
    EXPECT_EQ(record.GetDescription(),
              description(u"", u"Lab", u"CCD", u"Quessen", u"\n\tC::D", u""));
}

TEST_F(ErrHandlerTest, MessageTemplatesAreExpandedAndAFailedExpansionKeepsTheMessage) {
    struct Case {
        const char* text;
        std::u16string message;
    };
    const Case cases[] = {
        {"Value 100%% reached", u"Value 100% reached"},
        {"Line%nnext%tcolumn", u"Line\r\nnext\tcolumn"},
        {"Ends here%0 not this", u"Ends here"},
        {"Temperature \xB0"
         "C",
         u"Temperature \u00B0C"},
        {"Needs an insert %1", u"Temperature \u00B0C"},  // fails: the message stays
    };
    CQVErrHandler record(1);
    for (const Case& c : cases) {
        record.SetError(E_FAIL, c.text);
        EXPECT_EQ(record.GetDescription(), description(c.message, u"", u"", u"", u"", u""))
            << c.text;
    }
    record.SetError(E_ABORT);  // no text: the message stays too
    EXPECT_EQ(record.GetHResult(), E_ABORT);
    EXPECT_EQ(record.GetDescription(),
              description(u"Temperature \u00B0C", u"", u"", u"", u"", u""));
}

TEST_F(ErrHandlerTest, ReportShowsBoxesByDisplayMode) {
    struct Case {
        int32_t mode;
        int32_t answer;
        std::vector<std::u16string> captions;
    };
    const Case cases[] = {
        {0, IDYES, {}},
        {1, IDYES, {}},
        {3, IDYES, {}},
        {2, IDNO, {u"Error Information"}},
        {2, IDYES, {u"Error Information", u"Error Details"}},
        {7, IDOK, {u"Error"}},
    };
    for (const Case& c : cases) {
        CQVLogger logger;
        CQVErrHandler record(1, &logger);
        record.Reset();
        record.SetError(E_FAIL, "Failed");
        record.SetDisplayMode(c.mode);
        prompt_.asked.clear();
        prompt_.answer = c.answer;
        record.Report();
        std::vector<std::u16string> captions;
        for (const auto& request : prompt_.asked) captions.push_back(request.caption);
        EXPECT_EQ(captions, c.captions) << "mode " << c.mode;
        if (c.mode == 2) {
            EXPECT_EQ(prompt_.asked[0].text, record.GetSummary());
            EXPECT_EQ(prompt_.asked[0].boxType, MB_YESNO);
        }
        if (c.mode == 7) {
            EXPECT_EQ(prompt_.asked[0].text, u"invalid display mode");
        }
        EXPECT_EQ(record.GetDisplayMode(), c.mode);
    }
}

TEST_F(ErrHandlerTest, HeadlessPromptAnswersWithTheDefaultButtonAndKeepsTheQuestion) {
    QVSetErrorPrompt(nullptr);
    QVHeadlessErrorPrompt().ClearLog();
    CQVErrHandler record(1);
    record.Reset();
    record.SetError(E_FAIL, "Failed");
    record.SetDisplayMode(2);
    testing::internal::CaptureStderr();
    record.Report();
    const std::string logged = testing::internal::GetCapturedStderr();
    const auto asked = QVHeadlessErrorPrompt().Asked();
    ASSERT_EQ(asked.size(), 2u);  // Yes is the default button: the details follow
    EXPECT_EQ(asked[1].caption, u"Error Details");
    EXPECT_NE(logged.find("Error Information"), std::string::npos);
    EXPECT_EQ(QVDefaultAnswer(MB_YESNO | MB_DEFBUTTON2), IDNO);
}

}  // namespace
