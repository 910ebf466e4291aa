/*
 * Checks the scoped helpers that report an operation or back up data, plus time stamps and
 * parameter lists, against a recording root. The helpers act in their constructors and again in
 * their destructors, so the inner braces decide when an operation ends, and most expectations come
 * after them. The tests steer the outcome through the stop word and the recording root's answer,
 * failure count and flags.
 */
#include "sdk/module_request.h"

#include <gtest/gtest.h>

#include <cctype>

#include "sdk/module_utils_backup.h"
#include "sdk/tests/recording_root.h"
#include "sdk/vq_par.h"

namespace {

// The module root and the remembered time stamp flag outlive a test, so SetUp renews both, and
// TearDown clears the root pointer before the recording root is destroyed.
class ModuleRequest : public ::testing::Test {
protected:
    void SetUp() override {
        VQSetModuleRoot(&root);
        VQResetTimeStampForTests();
        ctx.m_pStopWord = &stop;
    }
    void TearDown() override { VQSetModuleRoot(nullptr); }

    CVQRecordingRoot root;
    std::atomic<uint32_t> stop{0};
    CVQStatus ctx;
};

TEST_F(ModuleRequest, OperationReportsStartThenOkOrStop) {
    { CVQOperationLog log(4097, "Treatment", nullptr, "Start", &ctx); }
    {
        CVQOperationLog log(4097, "Treatment", nullptr, "Start", &ctx);
        // Raised while the log is alive, so its destructor reports "Stop" in place of "OK".
        stop = 1;
    }
    EXPECT_EQ(root.Phases(), (std::vector<std::string>{"Start", "OK", "Start", "Stop"}));
    EXPECT_EQ(root.calls[0].i1, 32);
    EXPECT_EQ(root.calls[0].i2, 4097);
}

TEST_F(ModuleRequest, RefusedOperationWritesMinusOneAndReportsNoEnd) {
    root.answer = -1;
    int32_t io = 4100;
    {
        CVQOperationLog log("PLS", "Create model", &io, &ctx);
        EXPECT_TRUE(log.IsRefused());
    }
    EXPECT_EQ(io, -1);
    EXPECT_EQ(root.Phases(), std::vector<std::string>{"Start"});
}

TEST_F(ModuleRequest, ModeWithoutBitZeroAnnouncesNothing) {
    int32_t io = 5;
    { CVQOperationLog log(&io, "Treatment", nullptr, "Start", 2, &ctx); }
    EXPECT_TRUE(root.calls.empty());
    EXPECT_EQ(io, 5);
}

TEST_F(ModuleRequest, BackupModeTwoBacksUpButNeverRestores) {
    {
        CVQDataBackup backup(4097, 2, "Treatment", nullptr, &ctx);
        // The same failure makes mode 1 restore; here the single operation 8 shows that nothing
        // follows the backup.
        backup.m_hResult = E_FAIL;
    }
    EXPECT_EQ(root.dataOperations, std::vector<int32_t>{8});
}

TEST_F(ModuleRequest, BackupHandsTheStepsParametersToTheHistoryEntry) {
    const VQNamedValue values[] = {{"Degree", VQ_INT, {.i = 2}}};
    const VQNamedValueList list{1, values};
    { CVQDataBackup backup(4097, 1, "Base:Fit", &list, &ctx); }
    ASSERT_EQ(root.dataOperations, std::vector<int32_t>{7});
    // Compares addresses, not contents: the caller's own list reaches the root.
    EXPECT_EQ(root.dataLists, std::vector<const void*>{&list});
}

TEST_F(ModuleRequest, BackupModeOneRestoresAfterFailureStopOrLostMemory) {
    const struct {
        HRESULT result;
        bool stopped;
        int32_t newFailures;
        bool restored;
    } cases[] = {{S_OK, false, 0, false},
                 {E_FAIL, false, 0, true},
                 {S_OK, true, 0, true},
                 {S_OK, false, 1, true}};
    for (const auto& c : cases) {
        root.dataOperations.clear();
        stop = c.stopped ? 1 : 0;
        {
            CVQDataBackup backup(4097, 1, "Treatment", nullptr, &ctx);
            backup.m_hResult = c.result;
            // Raised after the constructor has run: new allocation failures force a restore even
            // though the result is S_OK.
            root.allocFailures += c.newFailures;
        }
        // Operation 7 is expected for each row; 6 follows only when the destructor restores.
        const std::vector<int32_t> expected =
            c.restored ? std::vector<int32_t>{7, 6} : std::vector<int32_t>{7};
        EXPECT_EQ(root.dataOperations, expected) << c.result << c.stopped << c.newFailures;
    }
    EXPECT_EQ(root.calls.back().code, VQR_PROGRESS);  // the progress display is ended
}

// The text's shape: 'd' a digit, any other character itself.
bool HasShape(const std::string& text, const std::string& shape) {
    if (text.size() != shape.size()) return false;
    // The cast keeps isdigit defined for bytes above 0x7F, which are negative where char is
    // signed.
    for (size_t i = 0; i < text.size(); ++i)
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i]))
                            : text[i] != shape[i])
            return false;
    return true;
}

TEST_F(ModuleRequest, TimeStampAsksTheFlagOnceAndAddsNoZoneWithoutIt) {
    std::string text;
    FormatTimeStamp(&text);
    EXPECT_TRUE(HasShape(text, "dd.dd.dddd dd:dd:dd")) << text;
    FormatTimeStamp(&text, false);
    EXPECT_TRUE(HasShape(text, "dd.dd.dddd dd:dd")) << text;
    EXPECT_EQ(root.appFlagQueries, 1);
    // Without this reset the flag read by the first call would stay in use and the new appFlags
    // would go unnoticed.
    VQResetTimeStampForTests();
    root.appFlags = 0x2000000;
    FormatTimeStamp(&text);
    // A zone follows the time, after a space and a space or "(".
    EXPECT_TRUE(text.find("  ") != std::string::npos || text.find(" (") != std::string::npos)
        << text;
}

TEST_F(ModuleRequest, ZoneSuffixBracketsTheNameUnlessItBringsItsOwn) {
    EXPECT_EQ(VQZoneSuffix("CET"), " (CET)");
    EXPECT_EQ(VQZoneSuffix("(UTC+01:00) Paris"), "  (UTC+01:00) Paris");
    EXPECT_EQ(VQZoneSuffix(nullptr), " ()");
    // 80 characters go in and 60 come out: a long name is cut before the bracket closes.
    const std::string longName(80, 'z');
    EXPECT_EQ(VQZoneSuffix(longName.c_str()), " (" + std::string(60, 'z') + ")");
}

TEST_F(ModuleRequest, ParameterListOfTwoPairsIsClosedByAZeroEntry) {
    CVQParList list("Mode", CVQPar(1), "DataID", CVQPar(4097));
    // Two pairs make two entries plus the closing one, hence 3.
    ASSERT_EQ(list.m_nCount, 3);
    EXPECT_EQ(list.m_pData[2].m_nKey, 0);
    EXPECT_EQ(list.m_pData[2].m_nKind, 0);
    EXPECT_EQ(list.m_pData[2].m_nValue, 0);
}

}  // namespace
