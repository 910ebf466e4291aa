/*
 * Runs CVQTranslator against a scratch folder and checks the texts it returns, the buffers it
 * fills and the file in which it collects untranslated texts. A test stores a language number in
 * the tree's Info/Lang node, loads it, and then looks texts up by section. Storing the number has
 * no effect by itself: a load has to pick it up, and after the first load it takes a forced one.
 * Lookups write into a buffer the caller owns and answer with a pointer, or null when there is
 * nothing to translate or no room.
 */
#include "app/gui/translation/translation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/core/tree/tree_object.h"
#include "app/core/tree/tree_state.h"
#include "app/gui/tests/translation_scratch.h"
#include "platform/os/folders.h"
#include "platform/os/ini_file.h"
#include "platform/os/text.h"
#include "sdk/name_key.h"
#include "sdk/vq_status.h"

namespace fs = std::filesystem;
namespace os = kestrola::os;

namespace {

// Sections are keyed by the hash as a signed number. In the collection file the section name is
// that number in decimal, which is why tests build it with std::to_string(kModule).
const int32_t kModule = static_cast<int32_t>(GetHash("VQLangTest"));
const int32_t kParticler = static_cast<int32_t>(GetHash("VQParticler"));
constexpr int32_t kLangDe = 2, kLangFr = 1, kLangJp = 3;

class TranslationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep test processes running side by side out of each
        // other's files.
        scratch = fs::temp_directory_path() /
                  ("kestrola-lang-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The translator member already exists here, since member initialisers run before SetUp; a
        // language must be loaded after this call, when the scratch folders are in place.
        VQStartTranslationScratch(scratch);
        tree = std::make_unique<CVQTree>();
        data = tree->Root();
        ctx.m_pCurrVars = &data;
    }
    void TearDown() override { VQEndTranslationScratch(scratch); }

    VQTranslatorSetup MakeSetup() {
        VQTranslatorSetup setup;
        setup.interfaceFolder = [] { return std::u16string(u"INTERFACE\\"); };
        // Reads the member at the time of the call, so a test can switch collecting on after the
        // translator was built.
        setup.collectUntranslated = [this] { return collect; };
        setup.currentModuleKey = [] { return kModule; };
        return setup;
    }
    // Forced, because an unforced load after the first one selects nothing. The result is dropped:
    // a language without a file is a valid choice here too.
    void Use(int32_t language) {
        data["Info"]["Lang"] = language;
        translator.LoadLanguage(true, &ctx);
    }
    std::u16string Text(const char* text, int32_t section = kModule, uint32_t options = 0,
                        int32_t capacity = 1024) {
        // Eight units beyond the capacity act as a guard: with capacity 14, indexes 14 to 21 must
        // still hold '#' afterwards.
        buffer.assign(static_cast<size_t>(capacity) + 8, u'#');
        const char16_t* result =
            translator.Translate(text, buffer.data(), capacity, section, options);
        return result ? std::u16string(result) : std::u16string(u"(null)");
    }

    fs::path scratch;
    std::unique_ptr<CVQTree> tree;
    CVQVar data;
    CVQStatus ctx;
    bool collect = false;
    // Its callbacks capture this and read collect, so it is declared after that member and
    // destroyed before it.
    CVQTranslator translator{MakeSetup()};
    std::u16string buffer;
};

// Numbers outside 0 to 5 end at the last name, negative ones too: -1 gives "ru", not "en".
TEST(LanguageNumbers, ClampToSixNames) {
    const struct {
        int32_t number;
        const char16_t* name;
    } cases[] = {{0, u"en"}, {1, u"fr"}, {2, u"de"},  {3, u"jp"},        {4, u"ch"},
                 {5, u"ru"}, {7, u"ru"}, {-1, u"ru"}, {INT32_MIN, u"ru"}};
    for (const auto& c : cases) {
        EXPECT_EQ(CVQLanguageFiles::LanguageName(CVQLanguageFiles::ClampLanguage(c.number)),
                  std::u16string(c.name))
            << c.number;
    }
}

// The result tells whether a load selected something. An unforced load after the first leaves
// German in place even though the node now says French.
TEST_F(TranslationTest, OnlyTheFirstUnforcedLoadSelects) {
    data["Info"]["Lang"] = kLangDe;
    EXPECT_TRUE(translator.LoadLanguage(false, &ctx));
    EXPECT_EQ(translator.LanguageName(), u"de");
    EXPECT_TRUE(translator.TranslationOn());

    data["Info"]["Lang"] = kLangFr;
    EXPECT_FALSE(translator.LoadLanguage(false, &ctx));
    EXPECT_EQ(translator.LanguageName(), u"de");
    EXPECT_TRUE(translator.LoadLanguage(true, &ctx));
    EXPECT_EQ(translator.LanguageName(), u"fr");
    EXPECT_FALSE(translator.LoadLanguage(true, &ctx)) << "same language, same mode";
}

TEST_F(TranslationTest, LiveModeRemembersItsOwnLanguage) {
    Use(kLangDe);
    EXPECT_TRUE(translator.LoadLanguage(true, &ctx, true)) << "live mode had none";
    EXPECT_FALSE(translator.LoadLanguage(true, &ctx, true));
    EXPECT_TRUE(translator.LoadLanguage(true, &ctx, false)) << "live mode cleared normal mode";
}

TEST_F(TranslationTest, GermanUtf16File) {
    Use(kLangDe);
    // An argument sits between "<%1" and ">". The number is one digit, so "<%16.1.2>" carries
    // "6.1.2". It is filled in even when the text has no translation (Paste), and dropped when the
    // translation has no place for it.
    const struct {
        const char* text;
        int32_t section;
        // With VQTR_TWO_HALVES the parts around the colon are looked up separately and each falls
        // back to English alone: "Other:Value" gives "Other:Wert". An empty first half gives null.
        // Without the option the whole text is one key, so "Name:Value" stays as it is.
        uint32_t options;
        // Percent signs in a translation are plain text and come out unchanged. Under kParticler
        // the argument is translated as well: Area and Count change, Other has no translation and
        // stays.
        const char16_t* expected;
    } cases[] = {
        {"Open", kModule, 0, u"Datei \u00f6ffnen"},  // module section first
        {"Open", 77, 0, u"\u00d6ffnen"},             // then "Common"
        {"Open", 0, 0, u"Datei \u00f6ffnen"},        // 0: the current module
        {"Unknown text", kModule, 0, u"Unknown text"},
        {"Copy <%1Map 3>", kModule, 0, u"Kopieren Map 3"},
        {"Paste <%1Map 3>", kModule, 0, u"Paste Map 3"},
        {"Version <%16.1.2>", kModule, 0, u"Fassung 6.1.2"},
        {"No place <%1x>", kModule, 0, u"Ohne Platz"},
        {"Two words", kModule, 0, u"Zwei\nW\u00f6rter"},
        {"Line one\nline two", kModule, 0, u"Zeile eins\nZeile zwei"},
        {"Name:Value", kModule, VQTR_TWO_HALVES, u"Bezeichnung:Wert"},
        {"Name: Other", kModule, VQTR_TWO_HALVES, u"Bezeichnung: Other"},
        {"Name:", kModule, VQTR_TWO_HALVES, u"Bezeichnung:"},
        {"Other:Value", kModule, VQTR_TWO_HALVES, u"Other:Wert"},
        {"Name:Value", kModule, 0, u"Name:Value"},
        {":Value", kModule, VQTR_TWO_HALVES, u"(null)"},
        {"", kModule, 0, u"(null)"},
        {"Bad format", kModule, 0, u"Fehler %s %n %s"},
        {"Particles <%1Area>", kParticler, 0, u"Partikel Fl\u00e4che"},
        {"Particles <%1Count>", kParticler, 0, u"Partikel Anzahl"},
        {"Particles <%1Other>", kParticler, 0, u"Partikel Other"},
    };
    for (const auto& c : cases) EXPECT_EQ(Text(c.text, c.section, c.options), c.expected) << c.text;
    EXPECT_EQ(translator.Translate(nullptr, buffer.data(), 10, kModule, 0), nullptr);
}

// A key left with an empty value (a collection file copied over before every
// text was filled in) is no translation: the text stays in English, the
// "Common" translation still serves it, and it is collected again.
TEST_F(TranslationTest, AnEmptyTranslationKeepsTheEnglishText) {
    collect = true;
    Use(kLangDe);
    const struct {
        const char* text;
        uint32_t options;
        const char16_t* expected;
    } cases[] = {
        {"Blank", 0, u"Blank"},
        {"Filled", 0, u"Gef\u00fcllt"},
        {"Blank:Value", VQTR_TWO_HALVES, u"Blank:Wert"},
    };
    for (const auto& c : cases) EXPECT_EQ(Text(c.text, kModule, c.options), c.expected) << c.text;
    // Read while the translator is still alive, so collected texts must be on disk by the time
    // Translate returns.
    const auto document = os::loadIniFile(scratch / "user" / "INTERFACE" / "Langw_de.ini");
    const std::u16string module = os::cp1252ToUtf16(std::to_string(kModule));
    // An empty string means the key was collected without a translation; no value at all means it
    // was not collected.
    EXPECT_EQ(document->value(module, u"Blank"), std::u16string());
    EXPECT_FALSE(document->value(module, u"Filled"));
}

TEST_F(TranslationTest, SingleByteFile) {
    Use(kLangFr);
    EXPECT_TRUE(translator.TranslationOn());
    EXPECT_EQ(Text("Settings"), u"Param\u00e8tres");
    EXPECT_EQ(Text("Copy <%1Map 3>"), u"Copier Map 3");
    EXPECT_EQ(Text("Close"), u"Close");
}

// Placeholders are still resolved with translation off, so callers may pass "<%1...>" texts in any
// language.
TEST_F(TranslationTest, MissingLanguageFileKeepsEnglish) {
    Use(kLangJp);
    EXPECT_FALSE(translator.TranslationOn());
    EXPECT_EQ(Text("Open"), u"Open");
    EXPECT_EQ(Text("Copy <%1Map 3>"), u"Copy Map 3");
    EXPECT_EQ(Text("Two words"), u"Two words");
}

TEST_F(TranslationTest, ResultsAreCutToTheCapacity) {
    Use(kLangDe);
    // Capacity counts the terminator, so 4 leaves three characters. It limits the result and not
    // the key: cut first, "Open" would become "Ope" and miss its translation.
    EXPECT_EQ(Text("Open", kModule, 0, 4), u"Dat") << "the whole text is looked up";
    EXPECT_EQ(buffer[3], u'\0');
    EXPECT_EQ(Text("Name:Value", kModule, VQTR_TWO_HALVES, 12), u"Bezeichnung");
    // Thirteen characters and the terminator at index 13 fill the capacity of 14 exactly; index 14
    // is the first guard unit.
    EXPECT_EQ(Text("Name:Value", kModule, VQTR_TWO_HALVES, 14), u"Bezeichnung:W");
    EXPECT_EQ(buffer[14], u'#') << "nothing written past the capacity";
    EXPECT_EQ(Text("Open", kModule, 0, 1), u"");
    // Capacity 1 still has room for an empty string; capacity 0 has no room for the terminator,
    // hence null.
    EXPECT_EQ(translator.Translate("Open", buffer.data(), 0, kModule, 0), nullptr);

    const std::string longArgument(3000, 'x');
    const std::u16string joined = Text(("Copy <%1" + longArgument + ">").c_str());
    EXPECT_EQ(joined.size(), static_cast<size_t>(CVQTranslator::kResultChars - 1));
    EXPECT_EQ(joined.substr(0, 9), u"Kopieren ");
}

TEST_F(TranslationTest, ConvertOnlyGivesNarrowText) {
    char narrow[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(translator.Translate(u"\u00d6ffnen", narrow, 4, false, 0, 0), narrow);
    // Three characters and a terminator fill the four bytes. The literal is split because "f" is a
    // hex digit and would otherwise be read as part of the \xD6 escape.
    EXPECT_EQ(std::string(narrow),
              "\xD6"
              "ff");
}

// Keys are collected with the argument taken out, "Paste <%1>", so one entry serves every
// argument, and a line break is stored as U+FFA4. The single letter "x" and "3 items" are left
// out, as are texts that have a translation.
TEST_F(TranslationTest, SaveLangCollectsUntranslatedTexts) {
    collect = true;
    Use(kLangDe);
    for (const char* text : {"Unknown text", "x", "3 items", "Open", "Copy <%1Map 3>",
                             "Paste <%1Map 3>", "New\nline", "Unknown text"})
        Text(text);
    Text("Elsewhere", 77);

    const fs::path written = scratch / "user" / "INTERFACE" / "Langw_de.ini";
    ASSERT_TRUE(fs::exists(written));
    // Collecting writes below the user folder; the test data the translations come from must stay
    // untouched.
    EXPECT_FALSE(fs::exists(fs::path(KESTROLA_TEST_DATA_DIR) / "INTERFACE" / "Langw_de.ini"));
    const auto document = os::loadIniFile(written);
    const std::u16string module = os::cp1252ToUtf16(std::to_string(kModule));
    for (const char16_t* key : {u"Unknown text", u"Paste <%1>", u"New\uffa4line"})
        EXPECT_EQ(document->value(module, key), std::u16string()) << os::utf16ToUtf8(key);
    for (const char16_t* key : {u"x", u"3 items", u"Open", u"Copy <%1>"})
        EXPECT_FALSE(document->value(module, key)) << os::utf16ToUtf8(key);
    EXPECT_EQ(document->value(u"77", u"Elsewhere"), std::u16string());
}

TEST_F(TranslationTest, WithoutSaveLangNothingIsWritten) {
    Use(kLangDe);
    Text("Unknown text");
    EXPECT_FALSE(fs::exists(scratch / "user" / "INTERFACE"));
}

// Four threads share one translator but use their own arguments and buffers. If results passed
// through common storage, one thread could read another's "Map" number. Text() is no use here
// because it writes to the fixture's single buffer.
TEST_F(TranslationTest, ThreadsKeepTheirOwnResults) {
    Use(kLangDe);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The loop counter is captured by value since it moves on while the thread runs; the rest
        // may be references because the threads are joined before those locals end.
        threads.emplace_back([&, t] {
            const std::string argument = "Map " + std::to_string(t);
            const std::u16string expected = u"Kopieren " + os::cp1252ToUtf16(argument);
            char16_t local[64];
            for (int i = 0; i < 200; ++i) {
                const char16_t* result = translator.Translate(("Copy <%1" + argument + ">").c_str(),
                                                              local, 64, kModule, 0);
                if (!result || expected != result) ++wrong;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
