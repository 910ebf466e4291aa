// The configuration component base, the dialog model and its pages, headless
// against a stand-in component.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>

#include "hardware/QVHardware/config/config_pages.h"
#include "hardware/QVSystemLib/qv_device_enums.h"
#include "hardware/support/error_prompt.h"
#include "hardware/testing/config/stand_in_config_component.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"

namespace {

using kestrola::com::Variant;
using kestrola::hw::testing::StandInConfigComponent;
using namespace QVSYSTEMLIBLib;

// The one call the page made, as (item, index, sub, VARIANT).
const StandInConfigComponent::Call& onlyCall(const StandInConfigComponent& component) {
    // EXPECT rather than ASSERT, because gtest's fatal macros need a void function and this one
    // returns a reference. A wrong count marks the test as failed, yet the caller still gets
    // something to look at: the last call when there were several.
    EXPECT_EQ(component.calls.size(), 1u);
    // Static, because a reference to it leaves the function. The -1 address matches none of the
    // addresses the tests expect, so a page that passed nothing also fails the caller's address
    // checks. In the normal case the reference points into `component.calls`, so use it before the
    // next `calls.clear()`.
    static const StandInConfigComponent::Call none{-1, -1, -1, Variant()};
    return component.calls.empty() ? none : component.calls.back();
}

TEST(ConfigComponentTest, TypedReadersTakeTheirTypeAndClearTheOutputOnFailure) {
    StandInConfigComponent component;
    // More than 16 bits on purpose. GetShort keeps the low word 0x2345 and GetByte the low byte
    // 0x45, both with S_OK, so the narrow readers cut a large integer instead of refusing it.
    component.Store(1, 0, 0, Variant(int32_t(0x12345)));
    component.Store(2, 0, 0, Variant(true));
    component.Store(3, 0, 0, Variant(2.5f));
    // The outputs start with values other than the expected ones, so a reader that returned a
    // status without writing its output would be caught.
    int16_t s = 7;
    uint8_t b = 7;
    int32_t l = 7;
    bool flag = true;
    float f = 7;
    EXPECT_EQ(component.GetShort(1, 0, 0, &s), S_OK);
    EXPECT_EQ(s, 0x2345);
    EXPECT_EQ(component.GetByte(1, 0, 0, &b), S_OK);
    EXPECT_EQ(b, 0x45);
    EXPECT_EQ(component.GetBool(2, 0, 0, &flag), S_OK);
    EXPECT_TRUE(flag);
    EXPECT_EQ(component.GetFloat(3, 0, 0, &f), S_OK);
    EXPECT_EQ(f, 2.5f);
    // A wrong type and an item the component lacks: cleared, the error passed on.
    EXPECT_EQ(component.GetLong(2, 0, 0, &l), E_INVALIDARG);
    // Item 2 holds a VT_BOOL, which GetLong does not convert. The 7 from above has become 0, so a
    // caller that ignores the status sees zero and not its own old value.
    EXPECT_EQ(l, 0);
    // Nothing was stored under item 9, so E_NOTIMPL is the component's own answer. `flag` is still
    // true from the successful read of item 2, which is what makes the clearing visible.
    EXPECT_EQ(component.GetBool(9, 0, 0, &flag), E_NOTIMPL);
    EXPECT_FALSE(flag);
}

TEST(ConfigComponentTest, TypedWritersBuildTheirVariant) {
    // One row for each writer call. SetBool does not go by nonzero: 2 gives VARIANT_FALSE and
    // 0x101 gives VARIANT_TRUE. SetShort widens without the sign, so -1 arrives as 0xFFFF (65535)
    // in a VT_I4, while SetLong keeps -5 as it is.
    struct Case {
        std::function<HRESULT(StandInConfigComponent&)> write;
        VARTYPE vt;
        int32_t value;
    } cases[] = {
        {[](auto& c) { return c.SetBool(1, 0, 0, 2); }, VT_BOOL, VARIANT_FALSE},
        {[](auto& c) { return c.SetBool(1, 0, 0, 0x101); }, VT_BOOL, VARIANT_TRUE},
        {[](auto& c) { return c.SetShort(1, 0, 0, -1); }, VT_I4, 0xFFFF},
        {[](auto& c) { return c.SetByte(1, 0, 0, 0xAB); }, VT_I4, 0xAB},
        {[](auto& c) { return c.SetLong(1, 0, 0, -5); }, VT_I4, -5},
    };
    for (const Case& c : cases) {
        // A new component for each row, because onlyCall expects exactly one recorded call.
        StandInConfigComponent component;
        EXPECT_EQ(c.write(component), S_OK);
        const auto& call = onlyCall(component);
        EXPECT_EQ(call.value.vt, c.vt);
        // The VARIANT's values share one storage, so the member read has to follow the type. A
        // boolVal is 16 bits wide and VARIANT_TRUE is -1; widening it to int32_t keeps the sign,
        // so it compares equal to the table's value.
        EXPECT_EQ(c.vt == VT_BOOL ? int32_t(call.value.boolVal) : call.value.lVal, c.value);
    }
}

TEST(ConfigComponentTest, FirmwareComparisons) {
    StandInConfigComponent component;
    EXPECT_FALSE(component.IsFirmwareVersionAtLeast(0, 0));  // unread: -1.-1
    EXPECT_TRUE(component.IsFirmwareVersionAtMost(0, 0));
    EXPECT_TRUE(component.IsFirmwareVersionBelow(0, 0));
    // From here the version is 2.4. Asking for exactly 2.4 shows where the bounds lie: "at least"
    // and "at most" include the version itself, "below" does not.
    component.SetFirmware(2, 4);
    EXPECT_TRUE(component.IsFirmwareVersionAtLeast(2, 4));
    EXPECT_FALSE(component.IsFirmwareVersionBelow(2, 4));
    EXPECT_TRUE(component.IsFirmwareVersionAtMost(2, 4));
    // The major number decides first: 2.4 is not at least 3.0, although its minor number 4 is
    // greater than 0.
    EXPECT_FALSE(component.IsFirmwareVersionAtLeast(3, 0));
    EXPECT_TRUE(component.IsFirmwareVersion(2, 4));
    uint8_t bytes[4] = {1, 2, 3, 4};
    // Reverses the four bytes in place, so the caller's buffer holds the result and nothing is
    // returned.
    CQVConfigComponentBase::SwapBytes32(bytes);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{4, 3, 2, 1}));
}

// A component that overrides only GetItem, answering one fixed status and
// value: what the base does by itself.
class AnsweringComponent : public CQVConfigComponentBase {
public:
    AnsweringComponent() : CQVConfigComponentBase(qvstream(), nullptr) {}
    HRESULT GetItem(int32_t, int32_t, int32_t, kestrola::com::VARIANT* value) override {
        // Counted before the status is looked at, so a failing answer counts as well. That lets a
        // test prove that a reader asks once and does not try again after a failure.
        ++asked;
        // On failure `value` is left untouched. An output that is cleared afterwards was therefore
        // cleared by the reader in the base class, not by this component.
        if (FAILED(answer)) return answer;
        return kestrola::com::VariantCopy(value, &stored);
    }
    HRESULT answer = S_OK;
    Variant stored;
    int asked = 0;
};

// A VT_BOOL holding `raw` as it stands.
Variant rawFlag(int16_t raw) {
    Variant v;
    // Type and value are set directly so that a flag can hold 1, which is neither VARIANT_TRUE
    // (-1) nor VARIANT_FALSE (0).
    v.vt = VT_BOOL;
    v.boolVal = raw;
    return v;
}

// Overrides nothing, so whatever it answers comes from the base class. It also shows that the base
// has no pure virtual method left for a derived component to supply.
class BareComponent : public CQVConfigComponentBase {
public:
    BareComponent() : CQVConfigComponentBase(qvstream(), nullptr) {}
};

TEST(ConfigComponentTest, TheBaseAnswersNotImplementedAndItsReadersPassEveryFailureOn) {
    BareComponent bare;
    // All calls in the list run once, in the order written, before the first comparison. A failing
    // comparison therefore doesn't say which call it belongs to; the position in the list has to
    // be found by hand.
    for (const HRESULT hr :
         {bare.ReadFromController(), bare.WriteToController(), bare.ShowConfigurationDialog(),
          bare.ReservedOperation1(0, 0, 0, 0), bare.ReservedOperation2(0, 0, 0),
          bare.ReservedOperation3(0), bare.ReservedOperation6(), bare.ReservedOperation8(),
          bare.SetLong(1, 0, 0, 5), bare.SetBool(1, 0, 0, 1), bare.SetFloat(1, 0, 0, 1.5f)})
        EXPECT_EQ(hr, E_NOTIMPL);
    // Started at 0 because the unread version is -1.-1: both outputs must have been written for
    // the comparison to hold. That negative pair is also why an unread component fails a test for
    // at least 0.0.
    int32_t major = 0, minor = 0;
    bare.GetFirmwareVersion(&major, &minor);
    EXPECT_EQ(std::make_pair(major, minor), std::make_pair(-1, -1));
    int32_t l = 7;
    EXPECT_EQ(bare.GetLong(1, 0, 0, &l), E_NOTIMPL);
    EXPECT_EQ(l, 0);

    // The answer's status passed on unchanged, the output cleared; a flag
    // counts as set only when it is VARIANT_TRUE; the low bits of a
    // negative integer.
    struct Case {
        const char* name;
        HRESULT answer;
        Variant stored;
        // Runs one typed reader and returns its status with the output widened to int64_t, so that
        // long, bool, short, byte and float readers fit into one table.
        std::function<std::pair<HRESULT, int64_t>(AnsweringComponent&)> read;
        HRESULT hr;
        int64_t value;
    };
    const Case cases[] = {
        {"failure", E_FAIL, Variant(int32_t(5)),
         [](AnsweringComponent& c) {
             // 9 and not 0, so the expected 0 proves that the output was cleared after E_FAIL. The
             // stored 5 must not show up either.
             int32_t v = 9;
             const HRESULT hr = c.GetLong(1, 0, 0, &v);
             return std::make_pair(hr, int64_t(v));
         },
         E_FAIL, 0},
        {"flag of 1", S_OK, rawFlag(1),
         [](AnsweringComponent& c) {
             // Starts true. The raw 1 is nonzero but not VARIANT_TRUE, so the read succeeds with
             // S_OK and still gives false.
             bool v = true;
             const HRESULT hr = c.GetBool(1, 0, 0, &v);
             return std::make_pair(hr, int64_t(v));
         },
         S_OK, 0},
        {"short of -1", S_OK, Variant(int32_t(-1)),
         [](AnsweringComponent& c) {
             // The stored -1 is 0xFFFFFFFF. Its low word 0xFFFF, taken as a signed 16-bit number,
             // is -1 again.
             int16_t v = 9;
             const HRESULT hr = c.GetShort(1, 0, 0, &v);
             return std::make_pair(hr, int64_t(v));
         },
         S_OK, -1},
        {"byte of -2", S_OK, Variant(int32_t(-2)),
         [](AnsweringComponent& c) {
             // The stored -2 is 0xFFFFFFFE, whose low byte is 0xFE. A byte has no sign, so it
             // reads as 254.
             uint8_t v = 9;
             const HRESULT hr = c.GetByte(1, 0, 0, &v);
             return std::make_pair(hr, int64_t(v));
         },
         S_OK, 0xFE},
        {"float as double", S_OK, Variant(2.5),
         [](AnsweringComponent& c) {
             // The stored value is a double. GetFloat refuses it with E_INVALIDARG although 2.5
             // would fit a float exactly: the type is compared, nothing is converted.
             float v = 9;
             const HRESULT hr = c.GetFloat(1, 0, 0, &v);
             return std::make_pair(hr, int64_t(v));
         },
         E_INVALIDARG, 0},
    };
    for (const Case& c : cases) {
        AnsweringComponent component;
        component.answer = c.answer;
        // The table is const and shared, so each row's value is copied into the component that is
        // about to answer with it.
        kestrola::com::VariantCopy(&component.stored, &c.stored);
        const auto [hr, value] = c.read(component);
        EXPECT_EQ(hr, c.hr) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
        EXPECT_EQ(component.asked, 1) << c.name;
    }

    StandInConfigComponent writer;
    // Three different numbers for item, index and sub-index, so that an exchange of two arguments
    // on the way to SetItem would show.
    EXPECT_EQ(writer.SetFloat(1, 2, 3, 1.25f), S_OK);
    const auto& call = onlyCall(writer);
    EXPECT_EQ(std::make_tuple(call.item, call.index, call.sub), std::make_tuple(1, 2, 3));
    // The float travels as a single-precision VT_R4, the type GetFloat accepts. 1.25 has an exact
    // binary form, so the plain equality below is reliable.
    EXPECT_EQ(call.value.vt, VT_R4);
    EXPECT_EQ(call.value.fltVal, 1.25f);

    uint8_t two[2] = {0x12, 0x34};
    CQVConfigComponentBase::SwapBytes16(two);
    EXPECT_EQ(std::vector<uint8_t>(two, two + 2), (std::vector<uint8_t>{0x34, 0x12}));
    // Here every nonzero value counts, so 2 becomes VARIANT_TRUE. SetBool follows a different rule
    // and turns the same 2 into VARIANT_FALSE, so the two can't be exchanged.
    EXPECT_EQ(CQVConfigComponentBase::ToVariantBool(2), VARIANT_TRUE);
    EXPECT_EQ(CQVConfigComponentBase::ToVariantBool(0), VARIANT_FALSE);
    // Any nonzero input, a negative one included, is brought to exactly 1.
    EXPECT_EQ(CQVConfigComponentBase::ToBool(-5), 1);
    EXPECT_EQ(CControllerConfigPage::ToBool(0), 0);
}

TEST(ConfigPageTest, SelectComboItemByDataTakesTheFirstMatch) {
    QVConfigControl combo;
    // "b" and "c" share the code 2. The search stops at "b", position 1, so a list with a repeated
    // code can never select its later entry by code.
    combo.entries = {{u"a", 1}, {u"b", 2}, {u"c", 2}};
    EXPECT_EQ(CControllerConfigPage::SelectComboItemByData(combo, 2), 1);
    EXPECT_EQ(combo.selected, 1);
    EXPECT_EQ(CControllerConfigPage::SelectComboItemByData(combo, 9), 0);
    // Code 9 is not in the list. The failed search leaves the earlier selection standing instead
    // of resetting it to -1, so a caller that needs an empty selection has to set that itself.
    EXPECT_EQ(combo.selected, 1);
}

TEST(ConfigPageTest, MotorPortsShowTheirTypesAndPassAChoice) {
    StandInConfigComponent component;
    component.Store(qvDevConfigMotorType, 0, 0, Variant(int32_t(99)));
    component.Store(qvDevConfigMotorType, 1, 0, Variant(int32_t(30)));  // not in the list
    CMotorTypesConfigPage page(u"Mono");
    page.SetConfigComponent(&component);
    // The component must be attached before this call, since this is where the page fills its
    // lists and reads the stored types.
    page.OnInitDialog();
    const QVConfigControl* motor1 = page.Control(258);
    // Stops the test if the control is missing, because the next lines dereference it.
    ASSERT_NE(motor1, nullptr);
    EXPECT_EQ(motor1->entries[static_cast<size_t>(motor1->selected)].first, u"99 - FW 6Pos.");
    // Port 1 answered with type 30, for which the list has no entry. The list then shows no
    // selection, which keeps an unknown type distinct from "no device".
    EXPECT_EQ(page.Control(259)->selected, -1);
    // Forgets whatever was recorded so far, so that onlyCall counts just the choice made next.
    component.calls.clear();
    // The motor lists start at control 258 for index 0, so 263 addresses index 5. The code 99 is
    // passed on, not its position in the list.
    page.OnSelectionChanged(263, 99);  // motor 6
    const auto& call = onlyCall(component);
    EXPECT_EQ(std::tie(call.item, call.index, call.sub, call.value.lVal),
              std::make_tuple(int32_t(qvDevConfigMotorType), 5, 0, 99));
}

// The motor-port page reads the gratings by index (not sub-index), shows the
// offset signed, and every control writes its own item, index and sub-index.
TEST(ConfigPageTest, MotorPortsPageReadsAndWritesEachItemAtItsOwnAddress) {
    StandInConfigComponent component;
    // The seven binary lists run from control 267 to 273, so index 6 belongs to 273, which is
    // checked below.
    component.Store(qvDevConfigBinaryType, 6, 0, Variant(int32_t(11)));
    component.Store(qvDevConfigMonoDriveType, 0, 0, Variant(int32_t(2)));
    component.Store(qvDevConfigMonoLimitType, 0, 0, Variant(int32_t(4)));
    component.Store(qvDevConfigMonoAutoCal, 0, 0, Variant(true));
    component.Store(qvDevConfigMonoOffset, 0, 0, Variant(int32_t(-25)));
    component.Store(qvDevConfigMonoGratingDensity, 0, 0, Variant(int32_t(1800)));
    component.Store(qvDevConfigMonoGratingDensity, 1, 0, Variant(int32_t(600)));
    // A decoy: a page that used the sub-index for the grating number would show 150 in control 229
    // instead of the 600 stored at index 1.
    component.Store(qvDevConfigMonoGratingDensity, 0, 1, Variant(int32_t(150)));  // not this page's
    CMotorTypesConfigPage page(u"Mono");
    page.SetConfigComponent(&component);
    page.OnInitDialog();
    // Gives the selected text, or an empty string if the control is missing or has no selection.
    // Without the check on `selected`, -1 would turn into a huge size_t and read far outside the
    // entries.
    auto shown = [&](int32_t id) {
        const QVConfigControl* c = page.Control(id);
        return c && c->selected >= 0 ? c->entries[static_cast<size_t>(c->selected)].first
                                     : std::u16string();
    };
    EXPECT_EQ(shown(273), u"11 - Lateral Shutter");
    // No binary type was stored for index 0. The failed read clears its output to 0, and 0 is a
    // code in this list, so "0 - No Device" is selected. An unanswered port therefore looks the
    // same as one that answered 0.
    EXPECT_EQ(shown(267), u"0 - No Device") << "an unanswered port reads as 0";
    EXPECT_EQ(shown(256), u"2 - Multiplexed Cntrlr");
    EXPECT_EQ(shown(257), u"4 - Inverted Shared(mux)");
    EXPECT_TRUE(page.Control(275)->checked);
    EXPECT_EQ(page.Control(230)->text, u"-25");
    EXPECT_EQ(page.Control(227)->text, u"1800");
    EXPECT_EQ(page.Control(229)->text, u"600");

    const struct {
        std::function<void()> act;
        // The full address the page is expected to write to. Controls 227 and 229 share one item
        // and differ only in the index, so comparing the item alone would not tell them apart.
        int32_t item, index, sub;
        VARTYPE vt;
        int32_t value;
    } cases[] = {
        {[&] { page.OnSelectionChanged(267, 7); }, qvDevConfigBinaryType, 0, 0, VT_I4, 7},
        {[&] { page.OnSelectionChanged(273, 1); }, qvDevConfigBinaryType, 6, 0, VT_I4, 1},
        {[&] { page.OnSelectionChanged(266, 129); }, qvDevConfigMotorType, 8, 0, VT_I4, 129},
        {[&] { page.OnSelectionChanged(256, 1); }, qvDevConfigMonoDriveType, 0, 0, VT_I4, 1},
        {[&] { page.OnSelectionChanged(257, 3); }, qvDevConfigMonoLimitType, 0, 0, VT_I4, 3},
        {[&] { page.OnCheckClicked(275, false); }, qvDevConfigMonoAutoCal, 0, 0, VT_BOOL, 0},
        {[&] { page.OnEditKillFocus(227, u"2400"); }, qvDevConfigMonoGratingDensity, 0, 0, VT_I4,
         2400},
        {[&] { page.OnEditKillFocus(229, u"300"); }, qvDevConfigMonoGratingDensity, 1, 0, VT_I4, 300},
        {[&] { page.OnEditKillFocus(230, u"-40"); }, qvDevConfigMonoOffset, 0, 0, VT_I4, -40},
        // A number goes as typed, also beyond the controller's words: the
        // component holds it at their ends, not the page.
        {[&] { page.OnEditKillFocus(227, u"70000"); }, qvDevConfigMonoGratingDensity, 0, 0, VT_I4,
         70000},
        {[&] { page.OnEditKillFocus(230, u"-40000"); }, qvDevConfigMonoOffset, 0, 0, VT_I4, -40000},
    };
    for (const auto& c : cases) {
        // Item times 100 plus index names the failing row in the output, for instance index 6 of
        // an item as that item's number followed by 06.
        SCOPED_TRACE(c.item * 100 + c.index);
        // All rows work on the same page and component. The list of calls is emptied for each row,
        // but the stored values carry over from one row to the next.
        component.calls.clear();
        c.act();
        const auto& call = onlyCall(component);
        EXPECT_EQ(std::tie(call.item, call.index, call.sub), std::tie(c.item, c.index, c.sub));
        EXPECT_EQ(call.value.vt, c.vt);
        if (c.vt == VT_I4) {
            EXPECT_EQ(call.value.lVal, c.value);
        } else {
            // The one row that is not VT_I4 is the check box being cleared, so the expected value
            // can be fixed here.
            EXPECT_EQ(call.value.boolVal, VARIANT_FALSE);
        }
    }
    // The edit held 600 after OnInitDialog, and the test never touched the control's text itself.
    // The 300 comes from the page bringing its control up to date after it passed the edit.
    EXPECT_EQ(page.Control(229)->text, u"300") << "the edit shows what the component holds";
}

// Edits pass a number as VT_I4, other text as it stands, an empty edit not at all.
TEST(ConfigPageTest, EditsPassNumbersAsIntegersAndOtherTextAsText) {
    struct Case {
        // Hands over a new page owned by the caller; the loop takes it into a unique_ptr at once.
        // Each row needs its own page because the page classes differ.
        std::function<CControllerConfigPage*()> make;
        int32_t edit;
        std::u16string text;
        // Compared only when a call is expected. The rows with VT_EMPTY carry zeros that mean
        // nothing.
        int32_t item, index, sub;
        VARTYPE vt;  // VT_EMPTY: nothing passed
        int32_t value;
    };
    // What counts as a number depends on the page. The IEEE 488 edit sends "1a" as text, while the
    // high-voltage edits take the leading digits: "12ab" gives 12 and "ab" gives 0. The low limit
    // of those edits is -32768, passed as its bit pattern 0x8000, hence 32768 in the VT_I4. In the
    // address edit 0xFFFFFFFF still fits 32 bits and arrives as -1.
    const Case cases[] = {
        {[] { return new CQuadrelMonoConfigPage(u"Mono"); }, 228, u"-12", qvDevConfigMonoOffset, 0,
         0, VT_I4, -12},
        {[] { return new CQuadrelMonoConfigPage(u"Mono"); }, 231, u"", 0, 0, 0, VT_EMPTY, 0},
        {[] { return new CGeneralConfigPage(); }, 216, u"1a", qvDevConfigIEEE488Addr, 0, 0, VT_BSTR,
         0},
        {[] { return new CAccessoriesConfigPage(u"System Accessory"); }, 256, u"12ab",
         qvDevConfigHighVoltageLimit, 1, 0, VT_I4, 12},
        {[] { return new CAccessoriesConfigPage(u"System Accessory"); }, 255, u"ab",
         qvDevConfigHighVoltageLimit, 0, 0, VT_I4, 0},
        // An edit left empty passes nothing.
        {[] { return new CGeneralConfigPage(); }, 216, u"", 0, 0, 0, VT_EMPTY, 0},
        {[] { return new CAccessoriesConfigPage(u"System Accessory"); }, 255, u"", 0, 0, 0,
         VT_EMPTY, 0},
        // The limit is a 16-bit item: a larger number is held at its end
        // (70000 was stored as 4464); the word goes as its 16 bits.
        {[] { return new CAccessoriesConfigPage(u"System Accessory"); }, 255, u"70000",
         qvDevConfigHighVoltageLimit, 0, 0, VT_I4, 32767},
        {[] { return new CAccessoriesConfigPage(u"System Accessory"); }, 256, u"-99999999999",
         qvDevConfigHighVoltageLimit, 1, 0, VT_I4, 0x8000},
        {[] { return new CAcqMonoConfigPage(u"Mono 3", 2); }, 229, u"1200.00",
         qvDevConfigMonoGratingDensity, 2, 1, VT_I4, 1200},
        {[] { return new CAcqMonoConfigPage(u"Mono 3", 2); }, 278, u"0x0012",
         qvDevConfigSaqMonoDirect_1, 2, 2, VT_I4, 0x12},
        {[] { return new CAcqMonoConfigPage(u"Mono 3", 2); }, 278, u"0xFFFFFFFF",
         qvDevConfigSaqMonoDirect_1, 2, 2, VT_I4, -1},
        // Hexadecimal beyond 32 bits, or with blanks or a sign inside, is no
        // address: nothing is passed (it was cut to its low 32 bits).
        {[] { return new CAcqMonoConfigPage(u"Mono 3", 2); }, 278, u"0x1FFFFFFFF", 0, 0, 0,
         VT_EMPTY, 0},
        {[] { return new CAcqMonoConfigPage(u"Mono 3", 2); }, 278, u"0x 12", 0, 0, 0, VT_EMPTY, 0},
        {[] { return new CAcqMonoConfigPage(u"Mono 3", 2); }, 278, u"0x-12", 0, 0, 0, VT_EMPTY, 0},
    };
    for (const Case& c : cases) {
        StandInConfigComponent component;
        std::unique_ptr<CControllerConfigPage> page(c.make());
        page->SetConfigComponent(&component);
        page->OnInitDialog();
        // Setting up the page must not count towards the one call expected from the edit.
        component.calls.clear();
        page->OnEditKillFocus(c.edit, c.text);
        // Copies each UTF-16 unit into a char, which is enough for the plain ASCII texts of the
        // table. It serves the failure messages only.
        const std::string label = std::string(c.text.begin(), c.text.end());
        if (c.vt == VT_EMPTY) {
            EXPECT_TRUE(component.calls.empty()) << label;
            // Goes on to the next row, since onlyCall would report the missing call as a failure
            // although it is the expected outcome.
            continue;
        }
        const auto& call = onlyCall(component);
        EXPECT_EQ(std::tie(call.item, call.index, call.sub), std::tie(c.item, c.index, c.sub))
            << label;
        EXPECT_EQ(call.value.vt, c.vt) << label;
        if (c.vt == VT_I4) {
            EXPECT_EQ(call.value.lVal, c.value) << label;
        }
    }
}

TEST(ConfigPageTest, GeneralAndAccessoryPagesShowTheStoredValuesAndPassAClick) {
    StandInConfigComponent component;
    component.Store(qvDevConfigIEEE488Addr, 0, 0, Variant(int32_t(200)));
    CGeneralConfigPage general;
    // Set before OnInitDialog, because the version labels 246 and 247 are filled from these
    // members there.
    general.m_strBootVersion = u"B 1.2";
    general.m_strMainVersion = u"M 3.4";
    general.SetConfigComponent(&component);
    general.OnInitDialog();
    EXPECT_EQ(general.Control(216)->text, u"200");
    EXPECT_EQ(general.Control(246)->text, u"B 1.2");
    EXPECT_EQ(general.Control(247)->text, u"M 3.4");

    // Only one flag of each kind is stored. The accessory flags start at control 245, so index 2
    // appears in 247. The flags nobody answered read as false and leave their boxes unchecked.
    component.Store(qvDevConfigSysAccsyInst, 2, 0, Variant(true));
    component.Store(qvDevConfigAcqModuleInst, 0, 0, Variant(true));
    component.Store(qvDevConfigHighVoltageInst, 1, 0, Variant(true));
    component.Store(qvDevConfigHighVoltageLimit, 0, 0, Variant(int32_t(-1500)));
    component.Store(qvDevConfigHighVoltageLimit, 1, 0, Variant(int32_t(900)));
    CAccessoriesConfigPage accessories(u"System Accessory");
    accessories.SetConfigComponent(&component);
    accessories.OnInitDialog();
    const std::pair<int32_t, bool> checks[] = {{245, false}, {247, true},  {249, false},
                                               {252, true},  {253, false}, {254, true}};
    for (auto [id, checked] : checks) EXPECT_EQ(accessories.Control(id)->checked, checked) << id;
    EXPECT_EQ(accessories.Control(255)->text, u"-1500");
    EXPECT_EQ(accessories.Control(256)->text, u"900");
    // The label counts from 1 while the index counts from 0: control 247 has index 2 and is called
    // "Accessory 3". The click below has to pass the index, not the number in the label.
    EXPECT_EQ(accessories.Control(247)->label, u"Accessory 3");
    component.calls.clear();
    accessories.OnCheckClicked(247, false);
    const auto& call = onlyCall(component);
    EXPECT_EQ(std::tie(call.item, call.index, call.sub), std::make_tuple(81, 2, 0));
    EXPECT_EQ(call.value.vt, VT_BOOL);
    EXPECT_EQ(call.value.boolVal, VARIANT_FALSE);
}

// A component that, like the controllers' own, refuses a text holding no
// number and changes nothing then.
class NumbersOnlyComponent : public StandInConfigComponent {
public:
    HRESULT SetItem(int32_t item, int32_t index, int32_t sub, kestrola::com::VARIANT value) override {
        if (value.vt == VT_BSTR) return DISP_E_TYPEMISMATCH;
        return StandInConfigComponent::SetItem(item, index, sub, value);
    }
};

// After an edit the general and accessory pages show what the component
// holds, as the other pages do: a refused text, letters after the digits or
// a number beyond the 16-bit limit no longer stand in the edit as if stored.
TEST(ConfigPageTest, GeneralAndAccessoryEditsShowWhatTheComponentHolds) {
    struct Case {
        // Chooses which of the two pages goes into the sheet. It also decides which values count
        // as the earlier ones: 200 for the general page, 900 for the limits of the other.
        bool general;
        int32_t edit;
        std::u16string typed, shown;
    };
    // In the first row "1a" goes out as text, is refused, and the edit falls back to 200. The "7"
    // is accepted and stays. On the accessory page the text becomes a number before it is sent, so
    // nothing is refused there: "12ab" is stored and shown as 12, 70000 as 32767, "ab" as 0.
    const Case cases[] = {
        {true, 216, u"1a", u"200"},   {true, 216, u"7", u"7"},
        {false, 255, u"12ab", u"12"}, {false, 256, u"70000", u"32767"},
        {false, 255, u"ab", u"0"},
    };
    for (const Case& c : cases) {
        NumbersOnlyComponent component;
        component.Store(qvDevConfigIEEE488Addr, 0, 0, Variant(int32_t(200)));
        component.Store(qvDevConfigHighVoltageLimit, 0, 0, Variant(int32_t(900)));
        component.Store(qvDevConfigHighVoltageLimit, 1, 0, Variant(int32_t(900)));
        // Both pages are built for every row, but only one is added to the sheet, by address. They
        // are declared before the sheet and the dialog and so outlive both.
        CGeneralConfigPage general;
        CAccessoriesConfigPage accessories(u"System Accessory");
        CQVPropertySheet sheet;
        sheet.AddPage(c.general ? static_cast<CControllerConfigPage*>(&general) : &accessories);
        CControllerConfigDlg dialog(&component);
        ASSERT_EQ(dialog.SetPropertySheet(&sheet), S_OK);
        // The pages need the component before the dialog's OnInitDialog sets them up, otherwise
        // they would have nothing to read the 200 and 900 from.
        for (CControllerConfigPage* page : sheet.Pages()) page->SetConfigComponent(&component);
        dialog.OnInitDialog();
        // The request carries the callbacks through which a user interface reports what happened.
        // editDone takes the page's position in the sheet, 0 for the only page here, then the
        // control and the typed text, and returns the text the edit should show from then on.
        const QVControllerConfigRequest request = dialog.BuildRequest();
        EXPECT_EQ(request.editDone(0, c.edit, c.typed), c.shown)
            << std::string(c.typed.begin(), c.typed.end());
    }
}

TEST(ConfigPageTest, MonoPagesShowOrIgnoreTheStoredValues) {
    StandInConfigComponent component;
    component.Store(qvDevConfigMonoDriveInst, 0, 0, Variant(true));
    component.Store(qvDevConfigMonoType, 0, 0, Variant(int32_t(999)));
    // The standard page starts cleared whatever the controller holds.
    CMonoConfigPage standard(u"Mono", 0, 1);
    standard.SetConfigComponent(&component);
    standard.OnInitDialog();
    // The stored flag is true, so the unchecked box shows that this page does not take over what
    // the controller holds.
    EXPECT_FALSE(standard.Control(220)->checked);
    EXPECT_EQ(standard.Control(221)->selected, -1);
    // The single-monochromator page reads types as bytes: 999 never shows
    // as "USER DEFINED", and choosing it passes 999.
    CQuadrelMonoConfigPage quadrel(u"Mono");
    quadrel.SetConfigComponent(&component);
    quadrel.OnInitDialog();
    EXPECT_TRUE(quadrel.Control(220)->checked);
    // 999 is 0x3E7, and its low byte is 0xE7, or 231. No entry has that code, so nothing is
    // selected, even though the list does contain 999.
    EXPECT_EQ(quadrel.Control(221)->selected, -1);
    component.calls.clear();
    quadrel.OnSelectionChanged(221, 999);
    // Writing is not cut to a byte. The chosen code leaves the page as a full 999, so a value set
    // here would not be shown again the next time the page opens.
    EXPECT_EQ(onlyCall(component).value.lVal, 999);
    // The page with stored values follows the firmware in its lists.
    for (const auto& [major, minor, last] :
         {std::tuple{3, 0, u"19 - User Defined"}, std::tuple{3, 1, u"28 - User Defined Filter"}}) {
        // The firmware has to be known before the page is set up, because the length of the type
        // list depends on it: 3.0 gives the list that ends with code 19, 3.1 the one that ends
        // with 28.
        component.SetFirmware(major, minor);
        CAshgroveMonoConfigPage current(u"Mono 1", 0);
        current.SetConfigComponent(&component);
        current.OnInitDialog();
        EXPECT_EQ(current.Control(221)->entries.back().first, last);
        // The same component and the same stored flag as for the standard page above, but this
        // page shows it as checked.
        EXPECT_TRUE(current.Control(220)->checked);
    }
}

// The page with stored values reads every item at its own monochromator
// index ("Mono 2" is index 1) and passes every change there: each check box,
// list and edit to its own item and sub-index. Below firmware 3.1 the drive
// and limit types are not read, yet a choice of them is still passed.
TEST(ConfigPageTest, TheCurrentValuesMonoPageMapsEveryControlToItsItemAtItsIndex) {
    struct Control {
        // `id` is the control in the dialog, `item` and `sub` the address it stands for. The index
        // is not in the table, as it is 1 for the whole page.
        int32_t id, item, sub;
        int32_t stored;  // a flag (0/1), a type, an offset; a grating's density
    };
    const Control controls[] = {
        {220, qvDevConfigMonoDriveInst, 0, 1},       {223, qvDevConfigMonoAutoCal, 0, 1},
        {243, qvDevConfigMonoSlitInstFEn, 0, 1},     {245, qvDevConfigMonoSlitInstSEn, 0, 0},
        {247, qvDevConfigMonoSlitInstFEx, 0, 1},     {249, qvDevConfigMonoSlitInstSEx, 0, 0},
        {237, qvDevConfigMonoShutterInstFEn, 0, 1},  {238, qvDevConfigMonoShutterInstSEn, 0, 0},
        {236, qvDevConfigMonoMirrorInstEn, 0, 1},    {235, qvDevConfigMonoMirrorInstEx, 0, 0},
        {222, qvDevConfigMonoTurretInst, 0, 1},      {224, qvDevConfigMonoFilterWheelInst, 0, 1},
        {221, qvDevConfigMonoType, 0, 27},           {225, qvDevConfigMonoFilterWheelType, 0, 5},
        {244, qvDevConfigMonoSlitTypeFEn, 0, 7},     {248, qvDevConfigMonoSlitTypeFEx, 0, 2},
        {246, qvDevConfigMonoSlitTypeSEn, 0, 6},     {250, qvDevConfigMonoSlitTypeSEx, 0, 3},
        {256, qvDevConfigMonoDriveType, 0, 3},       {258, qvDevConfigMonoLimitType, 0, 5},
        {228, qvDevConfigMonoOffset, 0, -12},        {227, qvDevConfigMonoGratingDensity, 0, 1200},
        {229, qvDevConfigMonoGratingDensity, 1, 600},
    };
    // The table runs twice, with firmware 3.1 and with 3.0. What is shown differs between the two;
    // what a change passes on must not.
    for (const bool older : {false, true}) {
        StandInConfigComponent component;
        component.SetFirmware(3, older ? 0 : 1);
        for (const Control& c : controls) {
            // Lists the check boxes by hand because no page exists yet that could tell a control's
            // kind. The kind matters already for storing: the typed readers refuse a value of
            // another type, so a flag has to be stored as VT_BOOL.
            const std::set<int32_t> checks = {220, 222, 223, 224, 235, 236, 237,
                                              238, 243, 245, 247, 249};
            const bool flag = checks.count(c.id) != 0;
            if (flag) {
                component.Store(c.item, 1, c.sub, Variant(c.stored != 0));
                // Index 0 gets the opposite flag, so a page that read the wrong monochromator
                // would show each box the wrong way round.
                component.Store(c.item, 0, c.sub, Variant(c.stored == 0));
            } else {
                component.Store(c.item, 1, c.sub, Variant(int32_t(c.stored)));
                // No row of the table that isn't a flag has 1 as its own value, so a 1 on the page
                // would reveal a read from index 0.
                component.Store(c.item, 0, c.sub, Variant(int32_t(1)));
            }
        }
        CAshgroveMonoConfigPage page(u"Mono 2", 1);
        page.SetConfigComponent(&component);
        page.OnInitDialog();
        for (const Control& c : controls) {
            const QVConfigControl* control = page.Control(c.id);
            ASSERT_NE(control, nullptr) << c.id;
            const std::string label = std::to_string(c.id) + (older ? " below 3.1" : "");
            if (control->kind == QVConfigControlKind::Check) {
                EXPECT_EQ(control->checked, c.stored != 0) << label;
            } else if (control->kind == QVConfigControlKind::List) {
                const bool unread = older && (c.id == 256 || c.id == 258);
                // Below 3.1 the lists hold fewer types: 27 and 7 are not there.
                const bool absent = older && (c.id == 221 || c.id == 244 || c.id == 246);
                // Two different reasons lead to the same empty selection: either the item is not
                // read at all, or it is read but its code is not in the shorter list.
                if (unread || absent) {
                    EXPECT_EQ(control->selected, -1) << label;
                } else {
                    ASSERT_GE(control->selected, 0) << label;
                    // Compares the entry's code and not its position, so the test does not depend
                    // on the codes running without gaps.
                    EXPECT_EQ(control->entries[size_t(control->selected)].second, c.stored) << label;
                }
            } else {
                EXPECT_EQ(control->text, kestrola::os::utf8ToUtf16(std::to_string(c.stored))) << label;
            }
            component.calls.clear();
            if (control->kind == QVConfigControlKind::Check) {
                // Passes the opposite of the stored flag, so that each click is a real change.
                page.OnCheckClicked(c.id, c.stored == 0);
            } else if (control->kind == QVConfigControlKind::List) {
                // Code 2 is offered by each of these lists with both firmware versions. Control
                // 248 already holds 2 and a call is expected all the same: the page passes a
                // choice on without comparing it with the current value.
                page.OnSelectionChanged(c.id, 2);
            } else {
                // The same text goes to the offset and to the gratings. The page does not judge
                // the sign, so even a density of -40 is passed on.
                page.OnEditKillFocus(c.id, u"-40");
            }
            const auto& call = onlyCall(component);
            EXPECT_EQ(std::make_tuple(call.item, call.index, call.sub), std::make_tuple(c.item, 1, c.sub))
                << label;
            if (control->kind == QVConfigControlKind::Check) {
                EXPECT_EQ(call.value.vt, VT_BOOL) << label;
                // Tested against zero, because a set flag is -1 in a VARIANT and would not equal a
                // plain true.
                EXPECT_EQ(call.value.boolVal != 0, c.stored == 0) << label;
            } else {
                EXPECT_EQ(call.value.vt, VT_I4) << label;
                EXPECT_EQ(call.value.lVal, control->kind == QVConfigControlKind::List ? 2 : -40)
                    << label;
            }
        }
    }
}

// The single-monochromator page has the slits "Entrance" and "Exit" inside one
// group "Slits", and three rows "1" to "3" of a grating and its offset under
// the headings "Grating" and "Offset"; the standard page keeps its two slit groups.
TEST(ConfigPageTest, TheQuadrelMonoPageNamesItsGroupsAndRowsAsItsDialogDoes) {
    StandInConfigComponent component;
    // Collects the visible texts of one kind of control in the page's own order, so comparing
    // whole vectors checks the order as well. Labels carry their text in `text`, the other kinds
    // in `label`.
    const auto texts = [](const CControllerConfigPage& page, QVConfigControlKind kind) {
        std::vector<std::u16string> found;
        for (const QVConfigControl& c : page.Controls())
            if (c.kind == kind) found.push_back(kind == QVConfigControlKind::Label ? c.text : c.label);
        return found;
    };
    CQuadrelMonoConfigPage quadrel(u"Mono");
    quadrel.SetConfigComponent(&component);
    quadrel.OnInitDialog();
    EXPECT_EQ(texts(quadrel, QVConfigControlKind::Group),
              (std::vector<std::u16string>{u"Monochromator", u"Mirrors", u"Shutters", u"Slits",
                                           u"Setup"}));
    EXPECT_EQ(texts(quadrel, QVConfigControlKind::Label),
              (std::vector<std::u16string>{u"Entrance", u"Exit", u"Grating", u"Offset"}));
    for (int32_t row = 0; row < 3; ++row) {
        // The gratings sit at 227, 229 and 231 and each offset one control further on. Adding the
        // row to u'1' gives the digit, so row 2 at control 231 is labelled "3".
        EXPECT_EQ(quadrel.Control(227 + 2 * row)->label, std::u16string(1, u'1' + row));
        EXPECT_TRUE(quadrel.Control(228 + 2 * row)->sameRow) << "the offset beside its grating";
    }
    EXPECT_EQ(quadrel.Control(223)->label, u"Auto Calibration");

    CMonoConfigPage standard(u"Mono", 0, 1);
    standard.SetConfigComponent(&component);
    standard.OnInitDialog();
    const auto groups = texts(standard, QVConfigControlKind::Group);
    // The standard page is only searched for its two slit groups. Its other groups and their order
    // are left open here.
    EXPECT_NE(std::find(groups.begin(), groups.end(), u"Entrance Slits"), groups.end());
    EXPECT_NE(std::find(groups.begin(), groups.end(), u"Exit Slits"), groups.end());
    EXPECT_EQ(standard.Control(227)->label, u"Actual Grating 1");
}

// The option lists of the monochromator pages, code by code, with the
// texts the dialogs show (a model entry is checked by its code only). The
// four slit lists of a page hold the same list; the standard page's list
// variant 0 fills no monochromator or slit types.
TEST(ConfigPageTest, TheMonoPagesOfferTheirOptionListsCodeByCode) {
    // (code, text); an empty text: a model entry named by the maker.
    using Expected = std::vector<std::pair<int32_t, std::u16string>>;
    // Puts together a full list from a head, a run of codes without a text, and a tail. For mono1
    // that is 0, then 1 to 18, then 19: twenty entries in all.
    const auto models = [](Expected list, int32_t first, int32_t last, Expected tail) {
        for (int32_t n = first; n <= last; ++n) list.push_back({n, u""});
        list.insert(list.end(), tail.begin(), tail.end());
        return list;
    };
    const Expected mono1 = models({{0, u"0 - No Mono"}}, 1, 18, {{19, u"19 - User Defined"}});
    const Expected mono2 = models({{0, u"0 - No Mono"}}, 1, 19, {{20, u"20 - User Defined"}});
    // Code 19 is "User Defined" in mono1 but a model here, where "User Defined" has moved to 22. A
    // stored code therefore has a meaning only together with the list it was chosen from.
    const Expected mono3 =
        models({{0, u"0 - No Mono"}}, 1, 19,
               {{20, u"20 - Reserved"}, {21, u"21 - Reserved"}, {22, u"22 - User Defined"},
                {23, u"23 - Reserved"}, {24, u"24 - Reserved"}, {25, u"25 - Filter Wheel"},
                {26, u"26 - Reserved"}, {27, u"27 - Cmpct. 6Pos FW"},
                {28, u"28 - User Defined Filter"}});
    // The last code does not match its position: 999 stands at position 11, after 0 to 10. Code
    // that used the position as the value would pass 11.
    const Expected monoQuadrel = models({{0, u"0 - No Mono"}}, 1, 9,
                                        {{10, u"10 - Reserved"}, {999, u"USER DEFINED"}});
    const Expected slit1 = models({{0, u"0 - No Slit"}}, 1, 2, {{3, u"3 - User Defined"}});
    const Expected slit2 = models({{0, u"0 - No Slit"}}, 1, 3, {{4, u"4 - User Defined"}});
    const Expected slit3 =
        models({{0, u"0 - No Slit"}}, 1, 5, {{6, u"6 - Reserved"}, {7, u"7 - User Defined"}});
    const Expected slitQuadrel =
        models({{0, u"0 - No Slit"}}, 1, 4, {{5, u"5 - Reserved"}, {6, u"6 - Reserved"}});
    const Expected wheel = {{0, u"0 - No Filter Wheel"}, {1, u"1 - Reserved"},
                            {2, u"2 - Reserved"},        {3, u"3 - 6 Pos. Filter"},
                            {4, u"4 - Reserved"},        {5, u"5 - Compact 6 Pos. Filter"},
                            {6, u"6 - User Defined Type"}};
    // Takes the common list without its last entry, since code 6 means an internal filter on this
    // page and "User Defined Type" moves to 7. Codes 0 to 5 stay the same.
    Expected wheelQuadrel(wheel.begin(), wheel.end() - 1);
    wheelQuadrel.push_back({6, u"6 - Internal 6 Pos. Filter"});
    wheelQuadrel.push_back({7, u"7 - User Defined Type"});
    const Expected drive = {
        {0, u"0 - LSD Controller"}, {1, u"1 - MSD2 Controller"}, {2, u"2 - Multiplexed Cntrlr"}};
    const Expected driveCurrent = {{0, u"0 - LSD Controller"},
                                   {1, u"1 - MSD Controller"},
                                   {2, u"2 - Multiplexed Cntrlr"},
                                   {3, u"3 - Direct Powered Drive"}};
    const Expected limit = {{0, u"0 - No Limits"},
                            {1, u"1 - Seperate"},
                            {2, u"2 - Single Limit Line"},
                            {3, u"3 - Shared Limit (mux)"},
                            {4, u"4 - Inverted Shared(mux)"}};
    // Code 4 is replaced for one blank: this page writes "Shared (mux)", the standard page
    // "Shared(mux)". The texts are compared letter by letter, so the two lists can't be merged.
    Expected limitCurrent(limit.begin(), limit.end() - 1);
    limitCurrent.push_back({4, u"4 - Inverted Shared (mux)"});
    limitCurrent.push_back({5, u"5 - Inverted No Limit(mux)"});

    // Declared outside the loop and used by several rows through pointers. Each page lives for
    // just one pass and is gone before these two are.
    StandInConfigComponent older, newer;
    older.SetFirmware(3, 0);
    newer.SetFirmware(3, 1);
    struct Case {
        const char* name;
        std::function<CControllerConfigPage*()> make;
        StandInConfigComponent* component;
        Expected mono, slit, filterWheel, driveType, limitType;  // drive/limit: none on 106
        // Needed as a separate flag, because a missing control and an empty list both come back
        // from listOf as an empty result.
        bool driveAndLimit;
    };
    // On the standard page the third constructor argument picks the lists: variant 1 offers the
    // short ones even with firmware 3.1. The page with stored values has no such argument and goes
    // by the firmware instead, which is why it appears twice, once with each component.
    const Case cases[] = {
        {"variant 1", [] { return new CMonoConfigPage(u"Mono", 0, 1); }, &newer, mono1, slit1,
         wheel, drive, limit, true},
        {"variant 2", [] { return new CMonoConfigPage(u"Mono", 0, 2); }, &newer, mono2, slit2,
         wheel, drive, limit, true},
        {"variant 3", [] { return new CMonoConfigPage(u"Mono", 0, 3); }, &newer, mono3, slit3,
         wheel, drive, limit, true},
        {"variant 0", [] { return new CMonoConfigPage(u"Mono", 0, 0); }, &newer, {}, {}, wheel,
         drive, limit, true},
        {"current below 3.1", [] { return new CAshgroveMonoConfigPage(u"Mono 1", 0); }, &older,
         mono1, slit1, wheel, driveCurrent, limitCurrent, true},
        {"current from 3.1", [] { return new CAshgroveMonoConfigPage(u"Mono 2", 1); }, &newer,
         mono3, slit3, wheel, driveCurrent, limitCurrent, true},
        {"single monochromator", [] { return new CQuadrelMonoConfigPage(u"Mono"); }, &newer,
         monoQuadrel, slitQuadrel, wheelQuadrel, {}, {}, false},
    };
    const auto listOf = [](CControllerConfigPage& page, int32_t id) {
        Expected found;
        const QVConfigControl* list = page.Control(id);
        if (!list) return found;
        EXPECT_EQ(list->kind, QVConfigControlKind::List) << id;
        // The control keeps (text, code), the expected lists (code, text), so the pair is turned
        // round here.
        for (const auto& [text, data] : list->entries) found.push_back({data, text});
        return found;
    };
    // Model texts are the implementer's: compared by code only.
    const auto matches = [](const Expected& found, const Expected& expected) {
        // Lengths first: this keeps the index inside both lists and makes a list with extra
        // entries at its end fail.
        if (found.size() != expected.size()) return false;
        for (size_t i = 0; i < found.size(); ++i)
            if (found[i].first != expected[i].first ||
                (!expected[i].second.empty() && found[i].second != expected[i].second))
                return false;
        return true;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CControllerConfigPage> page(c.make());
        page->SetConfigComponent(c.component);
        page->OnInitDialog();
        // Variant 0 expects an empty list here and in the slit lists, while its filter wheel,
        // drive and limit lists are still filled.
        EXPECT_TRUE(matches(listOf(*page, 221), c.mono));
        for (int32_t slit : {244, 246, 248, 250})
            EXPECT_TRUE(matches(listOf(*page, slit), c.slit)) << slit;
        EXPECT_TRUE(matches(listOf(*page, 225), c.filterWheel));
        EXPECT_EQ(page->Control(256) != nullptr, c.driveAndLimit);
        EXPECT_EQ(page->Control(258) != nullptr, c.driveAndLimit);
        if (c.driveAndLimit) {
            EXPECT_TRUE(matches(listOf(*page, 256), c.driveType));
            EXPECT_TRUE(matches(listOf(*page, 258), c.limitType));
        }
    }
}

TEST(ConfigPageTest, AcquisitionPagesAddressTheirSlotsAndPositions) {
    StandInConfigComponent component;
    component.Store(qvDevConfigAcqModuleType, 7, 0, Variant(int32_t(3)));
    // A slot's device and its index are read from two addresses: the device at sub-index 4, the
    // index at 4 * 256 = 1024. Writing is different, as the changes below show: both go out in one
    // number at sub-index 4.
    component.Store(qvDevConfigSaqMonoDirect_2, 1, 4, Variant(int32_t(115)));
    component.Store(qvDevConfigSaqMonoDirect_2, 1, 4 * 256, Variant(int32_t(3)));
    CAcqModuleConfigPage modules(u"Acq Module");
    modules.SetConfigComponent(&component);
    modules.OnInitDialog();
    EXPECT_EQ(modules.Control(287)->label, u"8");
    // Module types start at control 280, so index 7 is control 287, labelled "8".
    EXPECT_EQ(modules.Control(287)->selected, 3);

    CAcqMonoConfigPage mono(u"Mono 2", 1);
    mono.SetConfigComponent(&component);
    mono.OnInitDialog();
    // Slot 4 (row "05") shows its device and index.
    EXPECT_EQ(mono.Control(283)->label, u"05");
    const QVConfigControl* device = mono.Control(283);
    EXPECT_EQ(device->entries[static_cast<size_t>(device->selected)].first, u"Four Cell Changer");
    // Either list of a slot passes both of that slot's choices: the index
    // list, then the device list, of slot 4; then the last slot's device.
    const struct {
        // The number passed is index * 256 + device. First 6 * 256 + 115 = 1651 with the stored
        // device 115, then 6 * 256 + 116 = 1652, which relies on the 6 chosen in the row before,
        // so the order of the rows matters. Slot 15 has nothing stored, its index adds 0 and 25
        // goes out alone.
        int32_t id, data, slot, value;
    } changes[] = {{299, 6, 4, 6 * 256 + 115}, {283, 116, 4, 6 * 256 + 116}, {294, 25, 15, 25}};
    for (const auto& change : changes) {
        SCOPED_TRACE(change.id);
        component.calls.clear();
        // Control gives read-only access, but a real list box would already show the new choice
        // when it reports it. The page builds its number from both lists of the slot, so the
        // selection must be changed before OnSelectionChanged runs.
        QVConfigControl* list = const_cast<QVConfigControl*>(mono.Control(change.id));
        CControllerConfigPage::SelectComboItemByData(*list, change.data);
        mono.OnSelectionChanged(change.id, change.data);
        const auto& call = onlyCall(component);
        EXPECT_EQ(std::tie(call.item, call.index, call.sub, call.value.lVal),
                  std::make_tuple(int32_t(qvDevConfigSaqMonoDirect_2), 1, change.slot, change.value));
    }
}

// The acquisition controller's general and module pages show what the
// component holds, and a choice made in them reaches the component, so the
// write that follows keeps it.
TEST(ConfigPageTest, AcquisitionGeneralAndModulePagesShowAndPassTheirChoices) {
    StandInConfigComponent component;
    component.Store(qvDevConfigChopperType, 0, 0, Variant(int32_t(3)));
    component.Store(qvDevConfigPhosType, 0, 0, Variant(int32_t(2)));
    component.Store(qvDevConfigInstLifetime, 0, 0, Variant(int32_t(1)));
    component.Store(qvDevConfigAcqModuleType, 2, 0, Variant(int32_t(5)));
    CAcqGeneralConfigPage general(u"General");
    general.m_strBootVersion = u"B 2.0";
    general.SetConfigComponent(&component);
    general.OnInitDialog();
    EXPECT_EQ(general.Control(246)->text, u"B 2.0");
    const std::pair<int32_t, const char16_t*> shown[] = {
        {279, u"Double Chopper"}, {280, u"External Trigger"}, {282, u"Lifetime Installed"}};
    for (auto [id, text] : shown) {
        const QVConfigControl* list = general.Control(id);
        // Stops before the cast below could turn a selection of -1 into an index far outside the
        // entries.
        ASSERT_GE(list->selected, 0) << id;
        EXPECT_EQ(list->entries[static_cast<size_t>(list->selected)].first, text) << id;
    }
    CAcqModuleConfigPage modules(u"Acq Module");
    modules.SetConfigComponent(&component);
    modules.OnInitDialog();
    // Control 282 is the module at index 2 here, but the lifetime list on the general page.
    // Control numbers are unique only within a page, so they must always be used together with
    // their page.
    EXPECT_EQ(modules.Control(282)->entries[static_cast<size_t>(modules.Control(282)->selected)].first,
              u"LockIn Voltage Module (millivolts)");

    struct Case {
        // Points to one of the two pages on the stack, which outlive the table; nothing is owned
        // here.
        CControllerConfigPage* page;
        int32_t id, data;
        int32_t item, index;
    };
    const Case cases[] = {
        {&general, 279, 5, qvDevConfigChopperType, 0},
        {&general, 280, 0, qvDevConfigPhosType, 0},
        {&general, 282, 0, qvDevConfigInstLifetime, 0},
        {&modules, 280, 1, qvDevConfigAcqModuleType, 0},
        {&modules, 287, 7, qvDevConfigAcqModuleType, 7},
    };
    // One component serves both pages. The item tells them apart: 280 writes the trigger type from
    // the general page and the type of module 0 from the other.
    for (const Case& c : cases) {
        component.calls.clear();
        c.page->OnSelectionChanged(c.id, c.data);
        const auto& call = onlyCall(component);
        EXPECT_EQ(std::tie(call.item, call.index, call.sub), std::make_tuple(c.item, c.index, 0)) << c.id;
        EXPECT_EQ(call.value.vt, VT_I4) << c.id;
        EXPECT_EQ(call.value.lVal, c.data) << c.id;
    }
    // The version labels are no lists.
    component.calls.clear();
    general.OnSelectionChanged(246, 1);
    // A report for a control that isn't a list is dropped without a call, so the version text
    // can't end up as a setting.
    EXPECT_TRUE(component.calls.empty());
}

TEST(ConfigPageTest, AcquisitionMonoPageShowsItsNumbersAndPassesItsEdits) {
    StandInConfigComponent component;
    // The address is shown in hexadecimal with at least four digits, so 0xAB becomes "0x00AB".
    component.Store(qvDevConfigSaqMonoDirect_1, 2, 2, Variant(int32_t(0xAB)));
    // 0x305 holds 5 in its low byte and 3 above it. The controller list selects by the 5 alone;
    // with the whole value, 773, it would find nothing.
    component.Store(qvDevConfigSaqMonoDirect_2, 2, 0, Variant(int32_t(0x305)));
    component.Store(qvDevConfigSaqMonoDirect_2, 2, 1, Variant(int32_t(999)));
    component.Store(qvDevConfigMonoGratingDensity, 2, 1, Variant(1200.5f));
    CAcqMonoConfigPage mono(u"Mono 3", 2);
    mono.SetConfigComponent(&component);
    mono.OnInitDialog();
    EXPECT_EQ(mono.Control(278)->text, u"0x00AB");
    EXPECT_EQ(mono.Control(229)->text, u"1200.50");
    // Nothing is stored for this grating, so the cleared 0 is shown. The three leading blanks
    // bring it to seven characters, the width of "1200.50" above.
    EXPECT_EQ(mono.Control(227)->text, u"   0.00");
    // The controller list takes the low byte; a device value the list lacks
    // selects nothing.
    const QVConfigControl* controller = mono.Control(279);
    EXPECT_EQ(controller->entries[static_cast<size_t>(controller->selected)].first, u"PC23 Controller");
    EXPECT_EQ(mono.Control(280)->selected, -1);

    struct Case {
        int32_t id;
        std::u16string text;
        int32_t item, sub;
        VARTYPE vt;
        int32_t value;  // for VT_I4
    };
    // A density in display form goes back as an integer, and "dense" goes as text for the
    // component to judge. The address takes both notations: 4660 and 0x1234 are the same number
    // and must give the same result.
    const Case cases[] = {
        {229, u"1200.00", qvDevConfigMonoGratingDensity, 1, VT_I4, 1200},
        {231, u"dense", qvDevConfigMonoGratingDensity, 2, VT_BSTR, 0},
        {278, u"4660", qvDevConfigSaqMonoDirect_1, 2, VT_I4, 4660},
        {278, u"0x1234", qvDevConfigSaqMonoDirect_1, 2, VT_I4, 0x1234},
    };
    for (const Case& c : cases) {
        component.calls.clear();
        mono.OnEditKillFocus(c.id, c.text);
        // Has to stop the test, since front() on an empty list is undefined.
        ASSERT_FALSE(component.calls.empty()) << c.id << " " << std::string(c.text.begin(), c.text.end());
        const auto& call = component.calls.front();
        EXPECT_EQ(std::tie(call.item, call.index, call.sub), std::make_tuple(c.item, 2, c.sub));
        EXPECT_EQ(call.value.vt, c.vt);
        if (c.vt == VT_I4) EXPECT_EQ(call.value.lVal, c.value);
        else EXPECT_EQ(kestrola::com::bstrView(call.value.bstrVal), c.text);
    }
    // An address that is neither a number nor its display form, and an
    // empty edit, pass nothing.
    component.calls.clear();
    mono.OnEditKillFocus(278, u"0x12G4");
    mono.OnEditKillFocus(278, u"");
    mono.OnEditKillFocus(227, u"");
    // One check for the three edits above: a single call from any of them would fail it.
    EXPECT_TRUE(component.calls.empty());
}

class RecordingPage final : public CControllerConfigPage {
public:
    RecordingPage() : CControllerConfigPage(u"General", 107) {}
    // Does not call the base class, so no controls are made and no component is needed. The
    // counter shows how often the dialog set the page up.
    void OnInitDialog() override { ++inits; }
    int inits = 0;
};

TEST(ConfigDialogTest, ApplyDisablesTheButtonsAroundOneWriteAndCancelWritesNothing) {
    StandInConfigComponent component;
    CControllerConfigDlg dialog(&component);
    // A missing sheet is refused, and the refusal leaves the dialog usable: the same object
    // accepts a real sheet a few lines further down.
    EXPECT_EQ(dialog.SetPropertySheet(nullptr), E_FAIL);
    RecordingPage first, second;
    CQVPropertySheet sheet;
    sheet.AddPage(&first);
    sheet.AddPage(&second);
    ASSERT_EQ(dialog.SetPropertySheet(&sheet), S_OK);
    // Starts as true, so a write that never happened would fail the check below just as one made
    // with enabled buttons would.
    bool enabledDuringWrite = true;
    // Runs while the component is writing, the only moment at which the disabled state can be
    // observed from outside.
    component.onWrite = [&] { enabledDuringWrite = dialog.ButtonsEnabled(); };
    dialog.BuildRequest().apply();
    EXPECT_EQ(component.writes, 1);
    EXPECT_FALSE(enabledDuringWrite);
    EXPECT_TRUE(dialog.ButtonsEnabled());
    // Nobody at the headless prompt: Cancel, after every page was set up.
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // Still the one write from the apply above, so closing with Cancel added none.
    EXPECT_EQ(component.writes, 1);
    // Counted over the request built earlier and the DoModal together: each page is set up once,
    // not again for each step.
    EXPECT_EQ(first.inits, 1);
    EXPECT_EQ(second.inits, 1);
}

// The components only log why a write failed: Apply tells the user, and only
// when the write failed.
TEST(ConfigDialogTest, AnApplyWhoseWriteFailsIsToldToTheUser) {
    const struct {
        HRESULT answer;
        // The number of prompts expected. E_NOTIMPL counts as a failure too, so a component that
        // can't write at all is reported and not passed over.
        size_t told;
    } cases[] = {{S_OK, 0}, {E_FAIL, 1}, {E_UNEXPECTED, 1}, {E_NOTIMPL, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        StandInConfigComponent component;
        component.writeAnswer = c.answer;
        CControllerConfigDlg dialog(&component);
        CQVHeadlessErrorPrompt prompt;
        // The prompt is registered for the whole process by address, while it lives for one pass
        // only. It is therefore taken out again right after OnApply, before it goes out of scope
        // and before the next row brings its own.
        QVSetErrorPrompt(&prompt);
        dialog.OnApply();
        QVSetErrorPrompt(nullptr);
        EXPECT_EQ(component.writes, 1);
        // Holds for the failing rows as well: the buttons must come back whatever the write
        // answered, or the user could neither try again nor close the dialog.
        EXPECT_TRUE(dialog.ButtonsEnabled());
        const std::vector<QVPromptRequest> asked = prompt.Asked();
        // Stops on a wrong count, because asked[0] below needs at least one entry.
        ASSERT_EQ(asked.size(), c.told);
        if (c.told) {
            EXPECT_EQ(asked[0].caption, u"Controller Configuration");
            char code[16];
            // "0x", eight digits and the terminator take 11 of the 16 characters. The cast gives
            // %X the unsigned value it expects, so E_FAIL prints as 0x80004005.
            std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(c.answer));
            // Looks just for the status code inside the message, so the wording around it can
            // change without breaking the test.
            EXPECT_NE(kestrola::os::utf16ToUtf8(asked[0].text).find(code), std::string::npos);
        }
    }
}

}  // namespace
