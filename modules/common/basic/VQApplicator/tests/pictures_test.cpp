// "GetMF" names from other modules stay inside the export folder.

#include "applicator_fixture.h"

namespace {

// The mode goes in and out through the pointer, so a caller can read back what the module wrote
// there.
int32_t GetMF(IVQRoot* root, CVQStatus* ctx, int32_t areaID, const std::u16string& name,
              int32_t* mode) {
    // The name is const, but its parameter takes a writable pointer, so a local copy supplies one
    // and lives until the call returns.
    std::u16string text = name;
    CVQParList params("AreaID", CVQPar(areaID), "Mode", CVQPar::ByPointer(VQ_INT, mode), "Name",
                      CVQPar::ByPointer(VQ_WTEXT, text.data()));
    return root->CallModule("VQApplicator", "GetMF", &params, ctx, 0);
}

TEST_F(ApplicatorTest, GetMFRefusesNamesThatLeaveTheExportFolder) {
    // Both slash styles count as separators; the last entry has no path part, yet must be refused
    // too.
    const char16_t* refused[] = {u"../escape.svg",
                                 u"..\\escape.svg",
                                 u"/tmp/abs.svg",
                                 u"sub/dir.svg",
                                 u"C:\\x.jpg",
                                 u"",
                                 u"..",
                                 u"name.txt"};
    for (const char16_t* name : refused) {
        SCOPED_TRACE(kestrola::os::utf16ToUtf8(name));
        int32_t mode = 0;
        EXPECT_EQ(GetMF(module, gui, AreaKey(0), name, &mode), E_INVALIDARG);
    }
}

TEST_F(ApplicatorTest, GetMFWithModeMinusOneReadsTheCopyMode) {
    Params()["CopyMode"] = 0x610;
    int32_t mode = -1;
    // The result is not checked: -1 turning into 0x610 shows the stored mode was written back.
    GetMF(module, gui, AreaKey(0), u"chart.svg", &mode);
    EXPECT_EQ(mode, 0x610);
}

}  // namespace
