#include <gtest/gtest.h>

#include "app/core/messages/user_prompt.h"
#include "platform/os/log.h"
#include "platform/os/win_constants.h"

TEST(UserPrompt, HeadlessAnswerIsTheDefaultButton) {
    struct Case {
        uint32_t type;
        int32_t answer;
    };
    const Case cases[] = {
        {MB_OK, IDOK},
        {MB_OKCANCEL, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, IDYES},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_YESNO | MB_DEFBUTTON4, IDYES},  // no fourth button: the first
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
        {0xE, IDOK},  // unknown type
    };
    for (const Case& c : cases) EXPECT_EQ(VQDefaultAnswer(c.type), c.answer) << c.type;
}

TEST(UserPrompt, HeadlessPromptLogsAndNeverWaits) {
    CVQHeadlessPrompt prompt;
    EXPECT_EQ(prompt.Ask({u"Save changes?", u"Warning", MB_YESNO | MB_DEFBUTTON2, 0, nullptr}),
              IDNO);
    EXPECT_EQ(prompt.Ask({u"Saved", u"Info", MB_OK, 2000, nullptr}), 0);  // transient
    prompt.SetFixedAnswer(IDCANCEL);
    EXPECT_EQ(prompt.Ask({u"Again?", u"Error", MB_RETRYCANCEL, 0, nullptr}), IDCANCEL);
    ASSERT_EQ(prompt.Asked().size(), 3u);
    EXPECT_EQ(prompt.Asked()[0].text, u"Save changes?");
}

TEST(UserPrompt, ASecretIsNeverLogged) {
    std::vector<std::string> lines;
    kestrola::os::setLogSinkForTests(
        [&](kestrola::os::LogLevel, const std::string&, const std::string& text) {
            lines.push_back(text);
        });
    CVQHeadlessPrompt prompt;
    VQPromptRequest secret{u"Temporary password is <4242>", u"Accounts", MB_OK, 0, nullptr};
    secret.secret = true;
    prompt.Ask(secret);
    prompt.Ask({u"Saved 3 files", u"Accounts", MB_OK, 0, nullptr});
    kestrola::os::resetLogForTests();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].find("4242"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("a message was shown"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("Saved 3 files"), std::string::npos) << lines[1];
    // The caller still sees what was asked.
    EXPECT_EQ(prompt.Asked()[0].text, u"Temporary password is <4242>");
}

TEST(UserPrompt, InstalledPromptReplacesTheDefault) {
    struct Always : IVQUserPrompt {
        int32_t Ask(const VQPromptRequest&) override { return IDNO; }
    } always;
    VQSetUserPrompt(&always);
    EXPECT_EQ(VQUserPrompt().Ask({u"?", u"", MB_YESNO, 0, nullptr}), IDNO);
    VQSetUserPrompt(nullptr);
    EXPECT_EQ(&VQUserPrompt(), &VQHeadlessPrompt());
}
