// Who may change what in the protected store, case by case.
#include <gtest/gtest.h>

#include <functional>

#include "app/program/store_helper/store_rules.h"
#include "app/program/store_helper/tests/store_fixture.h"

namespace {

using kestrola::testing::FillExampleStore;

CVQVar Ben(const CVQVar& store) {
    return store["VQProtector"]["UsersW"][GetHashW(u"Ben")];
}
CVQVar Ada(const CVQVar& store) {
    return store["VQProtector"]["UsersW"][GetHashW(u"Ada")];
}

TEST(StoreRulesTest, EachCallerChangesOnlyWhatItMay) {
    struct Case {
        const char* what;
        std::function<void(const CVQVar& before, const CVQVar& after)> change;
        // Allowed for anyone, for Ben proven by password, for the system
        // account Ben, for a security administrator.
        bool anyone, owner, system, administrator;
    };
    const Case cases[] = {
        {"nothing", [](const CVQVar&, const CVQVar&) {}, true, true, true, true},
        {"a failed attempt counted", [](const CVQVar&, const CVQVar& a) { Ben(a)["Failed"] = 1; },
         true, true, true, true},
        {"a lock-out begins, the count starts over",
         [](const CVQVar& b, const CVQVar& a) {
             Ben(b)["Failed"] = 2;
             Ben(a)["Failed"] = 0;
             Ben(a)["LockedUntil"] = 2.0e9;
         },
         true, true, true, true},
        {"the count lowered without a lock-out",
         [](const CVQVar& b, const CVQVar& a) {
             Ben(b)["Failed"] = 2;
             Ben(a)["Failed"] = 1;
         },
         false, true, false, true},
        {"a lock-out lifted", [](const CVQVar& b, const CVQVar&) { Ben(b)["LockedUntil"] = 2.0e9; },
         false, true, false, true},
        {"the lock-out fields taken out of another account",
         [](const CVQVar& b, const CVQVar&) {
             Ada(b)["LockedUntil"] = 2.0e9;
             Ada(b)["Failed"] = 1;
         },
         false, false, false, true},
        {"the own password replaced",
         [](const CVQVar&, const CVQVar& a) {
             Ben(a)["Password"] = kestrola::testing::AdaHash().c_str();
             Ben(a)["New"].Remove(1);
         },
         false, true, false, true},
        {"another account's password replaced",
         [](const CVQVar&, const CVQVar& a) {
             Ada(a)["Password"] = kestrola::testing::BenHash().c_str();
         },
         false, false, false, true},
        {"the own level raised", [](const CVQVar&, const CVQVar& a) { Ben(a)["Level"] = 0; }, false,
         false, false, true},
        {"made a security administrator",
         [](const CVQVar&, const CVQVar& a) { Ben(a)["Mode"] = 2; }, false, false, false, true},
        {"an account added",
         [](const CVQVar&, const CVQVar& a) {
             a["VQProtector"]["UsersW"][GetHashW(u"Eve")]["Name"] = "Eve";
         },
         false, false, false, true},
        {"an account removed", [](const CVQVar&, const CVQVar& a) { Ada(a).Remove(1); }, false,
         false, false, true},
        {"the own signing key", [](const CVQVar&, const CVQVar& a) { Ben(a)["SignKey"] = "ab12"; },
         false, true, false, true},
        {"the system account's signing key registered",
         [](const CVQVar&, const CVQVar& a) {
             a["VQProtector"]["Users"][GetHashW(u"Ben")]["SignKey"] = "cd34";
         },
         false, false, true, true},
        {"another system account's signing key",
         [](const CVQVar&, const CVQVar& a) {
             a["VQProtector"]["Users"][GetHashW(u"Ada")]["SignKey"] = "cd34";
         },
         false, false, false, true},
        {"a policy changed",
         [](const CVQVar&, const CVQVar& a) { a["VQProtector"]["UserMode"] = 0x21; }, false, false,
         false, true},
        {"the users table changed",
         [](const CVQVar&, const CVQVar& a) { a["VQUsers"]["Table"][0]["Name"] = "Eve"; }, false,
         false, false, true},
    };
    for (const Case& c : cases) {
        CVQTree tree;
        const CVQVar before = tree.Root()["Before"], after = tree.Root()["After"];
        FillExampleStore(before);
        FillExampleStore(after);
        c.change(before, after);
        const bool expected[] = {c.anyone, c.owner, c.system, c.administrator};
        const VQStoreCaller callers[] = {VQStoreCaller::Anyone, VQStoreCaller::AccountOwner,
                                         VQStoreCaller::SystemAccountOwner,
                                         VQStoreCaller::SecurityAdministrator};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(VQStoreChangeRefusal(before, after, callers[i], u"Ben").empty(), expected[i])
                << c.what << ", caller " << i;
    }
}

}  // namespace
