#include "app/core/command_line.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* arg;
    uint32_t startFlags;
    uint32_t appFlags;
};

TEST(CommandLine, EachSwitchSetsExactlyItsBits) {
    const Case cases[] = {
        {"/Register", 0x1, 0},   {"/SuperUser", 0, 0x40}, {"/Treatment", 0, 0x400},
        {"/Admin", 0, 0x4000},   {"/SaveLang", 0, 0x800}, {"/Config", 0, 0x10000},
        {"/NoInit", 0, 0x20000}, {"/Stat", 0, 0x400000},  {"/QC", 0, 0x850000},
        {"/ReadO", 0x40, 0},     {"/Default", 0x20, 0},   {"/Correct", 0x80, 0},
        {"/Parameters", 0, 0},   {"/Multi", 0x8, 0},      {"/NoRegister", 0x10, 0},
        {"/CFR", 0, 0x1000000},  {"/Log", 0x1000, 0},     {"/ShowPPTab", 0, 0x20000000},
        {"/NOSupPRV", 0x400, 0}, {"-multi", 0x8, 0},      {"/qc", 0, 0x850000},
        {"/Unknown", 0, 0},      {"/Registe", 0, 0},
    };
    for (const Case& c : cases) {
        CVQCommandLine line;
        line.Parse({c.arg});
        EXPECT_EQ(line.m_nStartFlags, c.startFlags) << c.arg;
        EXPECT_EQ(line.m_nAppFlags, c.appFlags) << c.arg;
        EXPECT_EQ(line.m_nParamSet, 0) << c.arg;
        EXPECT_TRUE(line.m_FileName.empty()) << c.arg;
    }
}

TEST(CommandLine, ParametersSwitchChoosesTheSetByItsEleventhCharacter) {
    CVQCommandLine line;
    line.Parse({"/PARAMETERSX"});
    EXPECT_EQ(line.m_nParamSet, u'X');
    CVQCommandLine b;
    b.Parse({"-ParametersB", "/Multi"});
    EXPECT_EQ(b.m_nParamSet, u'B');
    EXPECT_EQ(b.m_nStartFlags, 0x8u);
}

TEST(CommandLine, FileNameParametersAreJoinedAndMarked) {
    CVQCommandLine line;
    line.Parse({"my", "spectrum.k6s", "/Multi"});
    EXPECT_EQ(line.m_FileName, u"my spectrum.k6s");
    EXPECT_EQ(line.m_nAppFlags, uint32_t(VQAF_START_FILE));
    EXPECT_EQ(line.m_nStartFlags, 0x8u);
}

TEST(CommandLine, DrivePathWithBlanksNamesTheWholeFile) {
    CVQCommandLine line;
    line.Parse({"C:\\My", "Spectra\\a.k6s"});
    EXPECT_EQ(line.m_FileName, u"C:\\My Spectra\\a.k6s");
}

TEST(CommandLine, HelpIsAskedForAndUnknownSwitchesAreKept) {
    for (const char* help : {"-h", "--help", "/?", "/HELP"}) {
        CVQCommandLine line;
        line.Parse({"/Multi", help});
        EXPECT_TRUE(line.m_bHelp) << help;
        EXPECT_TRUE(line.m_UnknownSwitches.empty()) << help;
    }
    CVQCommandLine line;
    line.Parse({"/Registe", "--multi", "-Multi", "/Parameters"});
    EXPECT_FALSE(line.m_bHelp);
    EXPECT_EQ(line.m_UnknownSwitches, (std::vector<std::u16string>{u"Registe", u"-multi"}));
    EXPECT_EQ(line.m_nStartFlags, uint32_t(VQSF_MULTI));
    const std::string usage = CVQCommandLine::Usage();
    for (const char* listed : {"Usage: Kestrola [SWITCH]... [FILE]", "  -Multi ", "  -ParametersX ",
                               "  -NOSupPRV ", "  -h, --help ", "QT_QPA_PLATFORM=offscreen"})
        EXPECT_NE(usage.find(listed), std::string::npos) << listed;
}

TEST(CommandLine, AbsoluteLinuxPathIsAFileNotASwitch) {
    CVQCommandLine line;
    line.Parse({"/data/maps/a.k6i"});
    EXPECT_EQ(line.m_FileName, u"/data/maps/a.k6i");
    EXPECT_EQ(line.m_nAppFlags, uint32_t(VQAF_START_FILE));
}

}  // namespace
