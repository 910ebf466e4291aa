// Who may change what in the protected store, case by case.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "app/program/store_helper/store_rules.h"
#include "app/program/store_helper/tests/store_fixture.h"

namespace {

using kestrola::testing::FillExampleStore;

// Checks two sets of rules on a protected store built in memory: which callers may turn one state
// of it into another, and which lock-out values count as running or may be stored. The first test
// fills two stores alike, lets a table entry alter one or both, and asks for a refusal once per
// kind of caller; an empty refusal means the change is allowed. The second sets one field of one
// account and asks both questions of it. Time is the fixed kNow, so results do not depend on the
// machine's clock.
constexpr int64_t kNow = 1900000000;

// Gives a handle into the tree, not a copy: assigning through the returned value changes the store
// passed in, although that is a const reference. The table entries below rely on this.
CVQVar Ben(const CVQVar& store) {
    return store["VQProtector"]["UsersW"][GetHashW(u"Ben")];
}
CVQVar Ada(const CVQVar& store) {
    return store["VQProtector"]["UsersW"][GetHashW(u"Ada")];
}

// Each entry is judged for four callers, and the account named in the call is always Ben. The
// expected pattern: an administrator may do everything listed; the owner may change his own
// lock-out, password and signing key, but not his level or mode; a caller without proof may only
// count a failed attempt the way the policy would.
TEST(StoreRulesTest, EachCallerChangesOnlyWhatItMay) {
    struct Case {
        const char* what;
        // Receives both stores so that an entry can also set the starting state. What is written
        // to both sides alike is no change; only the difference between them is judged.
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
             // Two failures stand already, so this attempt is the third and brings the lock-out.
             // Count 2 goes to 0 and the end to kNow + 1800, which together make one permitted
             // step.
             Ben(b)["Failed"] = 2;
             Ben(a)["Failed"] = 0;
             Ben(a)["LockedUntil"] = kNow + 1800.0;
         },
         true, true, true, true},
        {"a failed attempt of a locked account, the lock-out kept",
         [](const CVQVar& b, const CVQVar& a) {
             // The same end on both sides leaves the lock-out untouched, so the count going up by
             // one is the whole difference.
             Ben(b)["LockedUntil"] = kNow + 600.0;
             Ben(a)["LockedUntil"] = kNow + 600.0;
             Ben(a)["Failed"] = 1;
         },
         true, true, true, true},
        {"the last failed attempt while a longer lock-out runs",
         [](const CVQVar& b, const CVQVar& a) {
             // The third failure would lock for 1800 seconds, but a lock-out of 7200 is already
             // running. The count starts over and the later end stays, so the step never shortens
             // a lock-out.
             Ben(b)["Failed"] = 2;
             Ben(b)["LockedUntil"] = kNow + 7200.0;
             Ben(a)["Failed"] = 0;
             Ben(a)["LockedUntil"] = kNow + 7200.0;
         },
         true, true, true, true},
        {"the count two more", [](const CVQVar&, const CVQVar& a) { Ben(a)["Failed"] = 2; }, false,
         true, false, true},
        {"the count at the attempts without a lock-out",
         [](const CVQVar& b, const CVQVar& a) {
             // From 2 to 3 is a single step up, yet it is refused without proof: the third failure
             // has to come with a lock-out and a count of 0.
             Ben(b)["Failed"] = 2;
             Ben(a)["Failed"] = 3;
         },
         false, true, false, true},
        {"a failed attempt counted while the policy counts none",
         [](const CVQVar& b, const CVQVar& a) {
             // Type is set to 0 in both stores so that the policy itself does not differ.
             // Otherwise the refusal could come from a changed policy instead of the count.
             b["VQProtector"]["Enter"]["Type"] = 0;
             a["VQProtector"]["Enter"]["Type"] = 0;
             Ben(a)["Failed"] = 1;
         },
         false, true, false, true},
        {"a 2-second lock-out that starts the count over",
         [](const CVQVar& b, const CVQVar& a) {
             // The count restarts from 1, before the third failure is reached, and the lock-out is
             // short as well.
             Ben(b)["Failed"] = 1;
             Ben(a)["Failed"] = 0;
             Ben(a)["LockedUntil"] = kNow + 2.0;
         },
         false, true, false, true},
        {"a 2-second lock-out once the count reaches the attempts",
         [](const CVQVar& b, const CVQVar& a) {
             // The same step as the permitted lock-out above except for its length, 2 seconds
             // instead of 1800, so the length alone decides the refusal.
             Ben(b)["Failed"] = 2;
             Ben(a)["Failed"] = 0;
             Ben(a)["LockedUntil"] = kNow + 2.0;
         },
         false, true, false, true},
        {"a lock-out until 9999",
         [](const CVQVar& b, const CVQVar& a) {
             // The opposite bound: count and restart are right, but the end lies far beyond the
             // 1800 seconds accepted above. Without this rule a caller with no proof could shut an
             // account for good.
             Ben(b)["Failed"] = 2;
             Ben(a)["Failed"] = 0;
             Ben(a)["LockedUntil"] = 253402300799.0;
         },
         false, true, false, true},
        {"a security administrator locked until 9999",
         [](const CVQVar&, const CVQVar& a) { Ada(a)["LockedUntil"] = 253402300799.0; }, false,
         false, false, true},
        {"a lock-out lifted by an end that is no number",
         [](const CVQVar& b, const CVQVar& a) {
             // A lock-out with 600 seconds left is overwritten by NaN. Comparisons such as
             // less-than are false for NaN, so a rule that only looked for an earlier end would
             // miss this change.
             Ben(b)["LockedUntil"] = kNow + 600.0;
             Ben(a)["LockedUntil"] = std::nan("");
         },
         false, true, false, true},
        {"another account's lock-out lifted by an end that is no number",
         [](const CVQVar& b, const CVQVar& a) {
             Ada(b)["LockedUntil"] = kNow + 600.0;
             Ada(a)["LockedUntil"] = std::nan("");
         },
         false, false, false, true},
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
             // Both fields are written to the first store only, so the second lacks them. 2.0e9 is
             // 100 million seconds after kNow, which makes this the removal of a running lock-out.
             Ada(b)["LockedUntil"] = 2.0e9;
             Ada(b)["Failed"] = 1;
         },
         false, false, false, true},
        {"the own password replaced",
         [](const CVQVar&, const CVQVar& a) {
             // The password is replaced and New removed in one change, so the owner's permission
             // has to cover both fields together.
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
             // This entry lives under Users, not UsersW, though both tables take the same kind of
             // hashed key. It is the one change here that the system account may make and the
             // password owner may not.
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
        // A fresh tree for every entry, so that no change carries over into the next.
        CVQTree tree;
        const CVQVar before = tree.Root()["Before"], after = tree.Root()["After"];
        FillExampleStore(before);
        FillExampleStore(after);
        c.change(before, after);
        // The order must match callers below, since the loop pairs the two arrays by index; the
        // number in a failure message is that index.
        const bool expected[] = {c.anyone, c.owner, c.system, c.administrator};
        const VQStoreCaller callers[] = {VQStoreCaller::Anyone, VQStoreCaller::AccountOwner,
                                         VQStoreCaller::SystemAccountOwner,
                                         VQStoreCaller::SecurityAdministrator};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(VQStoreChangeRefusal(before, after, callers[i], u"Ben", kNow).empty(),
                      expected[i])
                << c.what << ", caller " << i;
    }
}

// Whether an account is locked and whether its value may be stored are separate answers. An end
// that is NaN, infinite, too large or a text counts as locked, so a damaged value does not open
// the account, and the store refuses it too. An end of -5 is simply past, so the account is open,
// but it still may not be stored.
TEST(StoreRulesTest, ALockOutRunsUntilAFiniteEndAndAStoreHoldsNoOther) {
    struct Case {
        const char* what;
        std::function<void(const CVQVar&)> set;
        bool locked, storable;
    };
    // The whole number fits 32 bits and lies 100 million seconds after kNow, so an integer end
    // works like a floating one. The infinite end is negative and still locks: it is not read as a
    // time long past.
    const Case cases[] = {
        {"none", [](const CVQVar&) {}, false, true},
        {"ended", [](const CVQVar& b) { b["LockedUntil"] = kNow - 1.0; }, false, true},
        {"running", [](const CVQVar& b) { b["LockedUntil"] = kNow + 1.0; }, true, true},
        {"a whole number", [](const CVQVar& b) { b["LockedUntil"] = int32_t{2000000000}; }, true,
         true},
        {"nan", [](const CVQVar& b) { b["LockedUntil"] = std::nan(""); }, true, false},
        {"infinite", [](const CVQVar& b) { b["LockedUntil"] = -HUGE_VAL; }, true, false},
        {"past a 64-bit time", [](const CVQVar& b) { b["LockedUntil"] = 1e300; }, true, false},
        {"before 1970", [](const CVQVar& b) { b["LockedUntil"] = -5.0; }, false, false},
        {"a text", [](const CVQVar& b) { b["LockedUntil"] = "soon"; }, true, false},
        {"a count below 0", [](const CVQVar& b) { b["Failed"] = -1; }, false, false},
        {"a count that is a fraction", [](const CVQVar& b) { b["Failed"] = 1.5; }, false, false},
    };
    for (const Case& c : cases) {
        CVQTree tree;
        const CVQVar store = tree.Root()["Store"];
        FillExampleStore(store);
        c.set(Ben(store));
        EXPECT_EQ(VQLockedAt(Ben(store), kNow), c.locked) << c.what;
        // Judges the entire store, so the untouched example data has to pass as well for the first
        // entries to be storable.
        EXPECT_EQ(VQStoreValueRefusal(store).empty(), c.storable) << c.what;
    }
}

}  // namespace
