#include "app/gui/translation/translation_calls.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/core/root.h"
#include "app/core/tree/tree_object.h"
#include "app/core/tree/tree_state.h"
#include "app/gui/tests/translation_scratch.h"
#include "platform/os/folders.h"
#include "platform/os/ini_file.h"
#include "sdk/name_key.h"
#include "sdk/vq_status.h"

namespace fs = std::filesystem;

namespace {

class TranslationCallTest : public ::testing::Test {
protected:
    void SetUp() override {
        scratch = fs::temp_directory_path() / ("kestrola-lang-call-" + std::to_string(::getpid()));
        VQStartTranslationScratch(scratch);
        data = tree.Root();
        ctx.m_pCurrVars = &data;
        data["Info"]["Lang"] = 2;
        root.Runner().SetParameterFolders(u"", u"", u"INTERFACE\\");
        VQRegisterTranslationCalls(root, translator);
        translator.LoadLanguage(true, &ctx);
    }
    void TearDown() override { VQEndTranslationScratch(scratch); }
    int32_t Call(const char* text, char16_t* out, int32_t capacity, int32_t section = 0) {
        return root.RootCall(VQR_TRANSLATE, &ctx, capacity, section, const_cast<char*>(text), out,
                             nullptr, nullptr);
    }

    fs::path scratch;
    CVQRoot root;
    CVQTree tree;
    CVQVar data;
    CVQStatus ctx;
    CVQTranslator translator{VQTranslatorSetupFor(root)};
};

TEST_F(TranslationCallTest, LeavesTheResultInTheCallersBuffer) {
    char16_t out[64] = u"untouched";
    EXPECT_EQ(Call("Copy <%1Map 3>", out, 64), 1);
    EXPECT_EQ(std::u16string(out), u"Kopieren Map 3");
    EXPECT_EQ(Call("Copy <%1Map 3>", out, 6), 1);
    EXPECT_EQ(std::u16string(out), u"Kopie");
    EXPECT_EQ(Call("Copy <%1Map 3>", out, 12), 1);
    EXPECT_EQ(std::u16string(out), u"Kopieren Ma") << "the argument goes in before the cut";
    EXPECT_EQ(Call("Open", out, 64, static_cast<int32_t>(GetHash("VQLangTest"))), 1);
    EXPECT_EQ(std::u16string(out), u"Datei \u00f6ffnen");
}

TEST_F(TranslationCallTest, NullOrEmptyTextLeavesTheBuffer) {
    char16_t out[16] = u"untouched";
    EXPECT_EQ(Call(nullptr, out, 16), 0);
    EXPECT_EQ(Call("", out, 16), 0);
    EXPECT_EQ(Call("Open", nullptr, 16), 0);
    EXPECT_EQ(std::u16string(out), u"untouched");
}

// General call 47 names the language in use by its key; the three further
// words are the caller's to have written (0 here).
TEST_F(TranslationCallTest, TheFrameInfoCallGivesTheKeyOfTheLanguageInUse) {
    ASSERT_FALSE(translator.LanguageName().empty());
    int32_t words[4] = {-1, -1, -1, -1};
    EXPECT_EQ(root.RootCall(VQR_FRAME_INFO, &ctx, 0, 0, &words[0], &words[1], &words[2], &words[3]),
              0);
    EXPECT_EQ(words[0], static_cast<int32_t>(GetHashW(translator.LanguageName().c_str())));
    EXPECT_EQ(words[1], 0);
    EXPECT_EQ(words[2], 0);
    EXPECT_EQ(words[3], 0);
    EXPECT_EQ(root.RootCall(VQR_FRAME_INFO, &ctx, 0, 0, nullptr, nullptr, nullptr, nullptr), 0);
}

}  // namespace
