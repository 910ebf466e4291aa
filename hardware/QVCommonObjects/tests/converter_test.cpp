// The units converter as its clients use it, through the coclass: a table
// of conversions, base-unit changes, unit texts, slit records, limit checks
// and display rounding.

#include <clocale>
#include <cmath>
#include <optional>

#include "hardware/QVCommonObjects/tests/common_objects_fixture.h"

namespace QVCOMMONOBJECTSLib::testing {
namespace {

// Googletest builds a new fixture object for each test, and SetUp creates a converter for it, so
// the tests count on starting with no hardware property stored. Within one test the converter
// keeps all that was set, and later expectations build on it.
class ConverterTest : public CommonObjectsTest {
protected:
    void SetUp() override {
        CommonObjectsTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so the tests use converter_
        // without a null check.
        ASSERT_EQ(createInstance(kConverterInterfaceProgId, &converter_), S_OK);
    }
    // Every value goes in as a double, unit enumerators included; the converter has to accept
    // units in that form. A failed ASSERT leaves only this helper, so the calling test carries on
    // with the property unset.
    void set(qvHardwareProperty property, double value) {
        ASSERT_EQ(converter_->SetHardwareProperty(property, Variant(value)), S_OK);
    }
    // A refused read gives nullopt, which compares unequal to any number, so EXPECT_EQ(get(p), x)
    // fails cleanly when nothing is stored. Where a test dereferences the result, the property
    // must have been set first.
    std::optional<double> get(qvHardwareProperty property) {
        Variant value;
        if (FAILED(converter_->GetHardwareProperty(property, value.put()))) return std::nullopt;
        double number = 0;
        value.toDouble(&number);
        return number;
    }
    // A monochromator counting in nanometres, 100 steps per nanometre,
    // gratings 1200/1200, limits 0 to 1500, backlash 2.
    void monochromator() {
        set(qvpMonoBaseUnits, qvuNanometers);
        set(qvpMonoStepsPerUnit, 100);
        set(qvpMonoBaseGrating, 1200);
        set(qvpMonoCurrentGrating, 1200);
        set(qvpMonoMinLimit, 0);
        set(qvpMonoMaxLimit, 1500);
        set(qvpMonoBacklashAmount, 2);
    }
    // Returns the display text, with "<null>" standing for a null string, so that a value without
    // display resolution differs from an empty text. Both outcomes must come with S_OK. The check
    // is an EXPECT because ASSERT macros need a function that returns void. The slit argument
    // matters for slit widths only and is otherwise passed as a missing optional.
    std::u16string roundOff(qvUnitsType type, qvUnits units, double value,
                            const Variant& slit = Variant::missing()) {
        BStr text;
        EXPECT_EQ(converter_->RoundOff(type, units, value, 0, slit, text.put()), S_OK);
        return text.get() ? text.str() : u"<null>";
    }

    ComPtr<IQVConverter> converter_;
};

// One row of a conversion table: value in unit from, asked for in unit to. Rows that expect a
// failure carry 0 as result, which is not compared.
struct Conversion {
    double value;
    qvUnits from, to;
    HRESULT expected;
    double result;  // when expected succeeds
};

// Runs each row against the converter in its present state, so the same row can succeed or fail
// depending on the properties set before the call. Failures don't stop the table; the value and
// units in the message identify the row.
void expectConversions(IQVConverter* converter, std::initializer_list<Conversion> table) {
    for (const Conversion& c : table) {
        Variant out(-999.0);
        const HRESULT hr = converter->Convert(Variant(c.value), c.from, c.to, out.put());
        EXPECT_EQ(hr, c.expected) << c.value << " from " << c.from << " to " << c.to;
        // The output is looked at only when both the actual and the expected code are successes; a
        // mismatch of the two has already been reported, and dblVal would mean nothing after a
        // failure.
        if (SUCCEEDED(hr) && SUCCEEDED(c.expected)) {
            EXPECT_EQ(out.vt, VT_R8);
            // The tolerance is relative with a small absolute part, so an expected 0 still has
            // some room. It is tight enough to prove rounding: 0.123456789 microns are 123.456789
            // nm, 1e-6 away from the expected 123.45679, while the tolerance there is about
            // 1.2e-10.
            EXPECT_NEAR(out.dblVal, c.result, std::fabs(c.result) * 1e-12 + 1e-12)
                << c.value << " from " << c.from << " to " << c.to;
        }
    }
}

TEST_F(ConverterTest, ConversionsBetweenUnitsWithoutHardware) {
    expectConversions(converter_.get(),
                      {
                          {500, qvuNanometers, qvuWavenumbers, S_OK, 20000.0},
                          {500, qvuNanometers, qvuElectronVolts, S_OK, 2.479684878},
                          {500, qvuNanometers, qvuMillimeters, S_OK, 0.0005},
                          {500, qvuNanometers, qvuAngstroms, S_OK, 5000},
                          {100, qvuAngstroms, qvuNanometers, S_OK, 10.0},
                          {1.23456789, qvuNanometers, qvuNanometers, S_OK, 1.23456789},
                          {0.123456789, qvuMicrons, qvuNanometers, S_OK, 123.45679},  // 5 decimals
                          {0, qvuNanometers, qvuWavenumbers, S_OK, 1e12},
                          {0, qvuWavenumbers, qvuNanometers, E_INVALIDARG, 0},
                          {0, qvuElectronVolts, qvuNanometers, E_INVALIDARG, 0},
                          {3, qvuWavenumbers, qvuNanometers, S_OK, 3333333.333},  // 3 decimals
                          {20000, qvuWavenumbers, qvuElectronVolts, S_OK, 20000 * 0.0001239842},
                          {100, qvuDegreesCelcius, qvuDegreesFahrenheit, S_OK, 212},
                          {0, qvuDegreesKelvin, qvuDegreesCelcius, S_OK, -273.15},
                          {90, qvuMinutes, qvuHours, S_OK, 1.5},
                          {2, qvuMilliseconds, qvuNanoseconds, S_OK, 2e6},
                          {1500, qvuMillivolts, qvuVolts, S_OK, 1.5},
                          {2, qvuAmperes, qvuMicroAmps, S_OK, 2e6},
                          {2, qvuMilliliters, qvuMicroliters, S_OK, 2000},
                          {2, qvuMicroliters, qvuMilliliters, S_OK, 0.002},
                          {2, qvuMilliliters, qvuSeconds, E_FAIL, 0},
                          {1, qvuCounts, qvuCountsPerSecond, E_NOTIMPL, 0},
                          {1, qvuPixels, qvuNanometers, E_NOTIMPL, 0},
                          {1, qvuUndefined, qvuNanometers, E_FAIL, 0},
                          {1, qvuNanometers, qvuSeconds, E_FAIL, 0},
                          {1, qvuNanometers, qvuBandpass, E_FAIL, 0},
                          {1, qvuCell, qvuSteps, E_FAIL, 0},
                          {1, qvuSeconds, qvuVolts, E_FAIL, 0},
                          {1, qvUnits(77), qvuNanometers, E_FAIL, 0},
                          // Without the laser line, stage geometry or monochromator, the
                          // conversions that need them refuse.
                          {1000, qvuDeltaWavenumbers, qvuNanometers, E_INVALIDARG, 0},
                          {500, qvuNanometers, qvuDeltaWavenumbers, E_INVALIDARG, 0},
                          {500, qvuNanometers, qvuSteps, E_INVALIDARG, 0},
                          {500, qvuSteps, qvuNanometers, E_INVALIDARG, 0},
                          {1, qvuMillimeters, qvuBandpass, E_INVALIDARG, 0},
                          {2, qvuSpreadsheet, qvuSteps, E_INVALIDARG, 0},
                          {2, qvuInches, qvuSteps, E_INVALIDARG, 0},
                      });

    // Equal units hand the value back as it came, whatever its type.
    Variant out;
    // The same kind of text is refused below when the units differ, so S_OK here shows that equal
    // units are answered before the value is read as a number. For the same reason 1.23456789 nm
    // to nm in the table keeps all its decimals.
    ASSERT_EQ(
        converter_->Convert(Variant(u"not a number"), qvuNanometers, qvuNanometers, out.put()),
        S_OK);
    ASSERT_EQ(out.vt, VT_BSTR);
    EXPECT_EQ(bstrView(out.bstrVal), u"not a number");
    // A text that is no number cannot be converted; the output stays.
    out = Variant(7.0);
    // The address of out is passed directly, so the call is handed the variant that holds 7.0 and
    // the check below can tell whether a refused conversion wrote to it.
    EXPECT_EQ(converter_->Convert(Variant(u"abc"), qvuNanometers, qvuAngstroms, &out),
              E_INVALIDARG);
    EXPECT_EQ(out.dblVal, 7.0);
}

TEST_F(ConverterTest, ConversionsThatNeedTheHardware) {
    set(qvpLaserLine, 532);
    monochromator();
    set(qvpMonoLinearDispersion, 2);  // nm of bandpass per mm of slit
    set(qvpBandpassUnits, qvuNanometers);
    set(qvpXYInchesPerCell, 0.5);
    set(qvpXYStepsPerInch, 400);
    // The laser line at 532 nm is 18796.992 wavenumbers; a shift of 1000 leaves 17796.992, which
    // is about 561.893 nm. The outer round repeats the converter's rounding to 3 decimals, without
    // which the comparison would miss its tight tolerance.
    const double shifted = std::round(1e7 / (1e7 / 532.0 - 1000) * 1000) / 1000;
    // Steps are nanometres times steps per unit times base over current grating: 500 * 100 * 1200
    // / 1200 = 50000. Bandpass is slit width in mm times dispersion: 0.5 * 2 = 1. Stage cells go
    // through inches: 3 * 0.5 = 1.5 inches, times 400 = 600 steps. Bandpass converts to slit
    // widths but not to nanometres, even though it is measured in them here.
    expectConversions(
        converter_.get(),
        {
            {532, qvuNanometers, qvuDeltaWavenumbers, S_OK, 0.0},
            {1000, qvuDeltaWavenumbers, qvuNanometers, S_OK, shifted},
            {18796.992, qvuWavenumbers, qvuDeltaWavenumbers, S_OK, 1e7 / 532 - 18796.992},
            {500, qvuNanometers, qvuSteps, S_OK, 50000},
            {50000, qvuSteps, qvuNanometers, S_OK, 500},
            {5000, qvuAngstroms, qvuSteps, S_OK, 50000},
            {0.5, qvuMillimeters, qvuBandpass, S_OK, 1.0},
            {250, qvuMicrons, qvuBandpass, S_OK, 0.5},
            {1, qvuBandpass, qvuMillimeters, S_OK, 0.5},
            {1, qvuBandpass, qvuMicrons, S_OK, 500},
            {1, qvuBandpass, qvuNanometers, E_FAIL, 0},
            {3, qvuSpreadsheet, qvuInches, S_OK, 1.5},
            {3, qvuSpreadsheet, qvuSteps, S_OK, 600},
            {2, qvuInches, qvuSteps, S_OK, 800},
            {2, qvuInches, qvuMillimeters, E_FAIL, 0},
        });

    // The current grating scales the steps per unit (and dispersion).
    set(qvpMonoCurrentGrating, 600);
    // Halving the grooves doubles the ratio 1200 / 600 to 2, so 500 nm take 500 * 100 * 2 = 100000
    // steps and 0.5 mm of slit pass 0.5 * 2 * 2 = 2 nm.
    expectConversions(converter_.get(), {
                                            {500, qvuNanometers, qvuSteps, S_OK, 100000},
                                            {0.5, qvuMillimeters, qvuBandpass, S_OK, 2.0},
                                        });
    set(qvpMonoCurrentGrating, 0);
    expectConversions(converter_.get(), {{500, qvuNanometers, qvuSteps, E_INVALIDARG, 0}});

    // Bandpass units of bandpass lead nowhere: refused, not followed forever.
    set(qvpMonoCurrentGrating, 1200);
    set(qvpBandpassUnits, qvuBandpass);
    expectConversions(converter_.get(), {{1, qvuBandpass, qvuMillimeters, E_INVALIDARG, 0}});
}

// The stored properties build up through this test, and each table depends on exactly what was set
// above it. Moving a set call changes which missing or zero value the rows exercise.
TEST_F(ConverterTest, MissingPropertiesAndInnerFailuresAreAnswered) {
    // Steps per unit without a current grating has no effective value.
    set(qvpMonoBaseUnits, qvuNanometers);
    set(qvpMonoStepsPerUnit, 100);
    set(qvpMonoBaseGrating, 1200);
    set(qvpMonoLinearDispersion, 2);
    set(qvpBandpassUnits, qvuNanometers);
    // All but the current grating is present, and both directions of steps and of bandpass refuse.
    // Once it is set below, 100 steps are 1 nm, which is 1e7 wavenumbers; the way to seconds gets
    // as far as that 1 nm and then fails with the code of the second conversion.
    expectConversions(converter_.get(), {
                                            {500, qvuNanometers, qvuSteps, E_INVALIDARG, 0},
                                            {100, qvuSteps, qvuNanometers, E_INVALIDARG, 0},
                                            {1, qvuMillimeters, qvuBandpass, E_INVALIDARG, 0},
                                            {1, qvuBandpass, qvuMillimeters, E_INVALIDARG, 0},
                                        });
    set(qvpMonoCurrentGrating, 1200);
    // A failure of the conversion from the base units is passed on.
    expectConversions(converter_.get(), {
                                            {100, qvuSteps, qvuSeconds, E_FAIL, 0},
                                            {100, qvuSteps, qvuWavenumbers, S_OK, 1e7},
                                        });
    // Wavenumbers to a shift need the laser line: E_FAIL when it was never
    // stored, E_INVALIDARG when it is 0; nanometres to a shift with a zero
    // laser line give the stand-in 1e12.
    expectConversions(converter_.get(), {{100, qvuWavenumbers, qvuDeltaWavenumbers, E_FAIL, 0}});
    set(qvpLaserLine, 0);
    expectConversions(converter_.get(),
                      {
                          {100, qvuWavenumbers, qvuDeltaWavenumbers, E_INVALIDARG, 0},
                          {100, qvuDeltaWavenumbers, qvuNanometers, E_INVALIDARG, 0},
                          {500, qvuNanometers, qvuDeltaWavenumbers, S_OK, 1e12},
                          {0, qvuNanometers, qvuElectronVolts, S_OK, 1e12},
                      });
    // Base units the nanometres cannot reach leave steps unreachable too.
    ASSERT_EQ(converter_->SetHardwareProperty(qvpMonoBaseUnits, Variant(int32_t{qvuBandpass})),
              S_OK);
    expectConversions(converter_.get(), {{500, qvuNanometers, qvuSteps, E_FAIL, 0}});
}

// Setting the base unit is more than a store: the limits, the backlash and the steps per unit
// already held are rewritten in the new unit. The order therefore matters, since numbers set after
// the change are taken to be in the new unit.
TEST_F(ConverterTest, ANewBaseUnitReexpressesLimitsBacklashAndStepsPerUnit) {
    monochromator();
    // Steps cannot serve as the base unit. The refusal has to leave the old unit in place, or the
    // stored limits would be read in a unit they were never converted to.
    EXPECT_EQ(converter_->SetHardwareProperty(qvpMonoBaseUnits, Variant(int32_t{qvuSteps})),
              E_INVALIDARG);
    EXPECT_EQ(get(qvpMonoBaseUnits), static_cast<double>(qvuNanometers));

    set(qvpMonoBaseUnits, qvuAngstroms);
    // One nanometre is 10 Angstroms: the limits 0 and 1500 become 0 and 15000, the backlash 2
    // becomes 20. Steps per unit go the other way, from 100 to 10.
    EXPECT_EQ(get(qvpMonoMinLimit), 0.0);
    EXPECT_EQ(get(qvpMonoMaxLimit), 15000.0);
    EXPECT_EQ(get(qvpMonoBacklashAmount), 20.0);
    // 100 steps per nanometre are 10 steps per Angstrom: a position keeps its
    // step count across the change.
    EXPECT_DOUBLE_EQ(*get(qvpMonoStepsPerUnit), 10.0);
    // 500 nm are now 5000 Angstroms at 10 steps each, still 50000 steps.
    expectConversions(converter_.get(), {{500, qvuNanometers, qvuSteps, S_OK, 50000}});

    set(qvpMonoBaseUnits, qvuMicrons);
    // The second change starts from the values the first one rewrote: 15000 Angstroms are 1.5
    // microns, and 10 steps per Angstrom are 100000 per micron. 500 nm, or 0.5 microns, remain
    // 50000 steps.
    EXPECT_DOUBLE_EQ(*get(qvpMonoMaxLimit), 1.5);
    EXPECT_DOUBLE_EQ(*get(qvpMonoStepsPerUnit), 100000.0);
    expectConversions(converter_.get(), {{500, qvuNanometers, qvuSteps, S_OK, 50000}});

    // Reads: the units as integers, every other property as stored.
    Variant units;
    ASSERT_EQ(converter_->GetHardwareProperty(qvpMonoBaseUnits, units.put()), S_OK);
    // The unit went in as a double through set and comes back as a VT_I4.
    EXPECT_EQ(units.vt, VT_I4);
    EXPECT_EQ(units.lVal, qvuMicrons);
    // A property never stored is a failure, not a 0; slit records below behave differently.
    EXPECT_EQ(converter_->GetHardwareProperty(qvpLaserLine, units.put()), E_FAIL);
    set(qvHardwareProperty(99), 4.5);  // any key is kept
    EXPECT_EQ(get(qvHardwareProperty(99)), 4.5);
}

TEST_F(ConverterTest, UnitTextsAndTheUnitEnumeration) {
    struct Text {
        const char16_t* text;
        HRESULT expected;
        qvUnits units;
    };
    // Matching is case sensitive, as "nm" and "NM" show, and it takes more than the converter's
    // own texts: "inches" is accepted although the enumeration below names that unit "in". For
    // refused texts only the code is checked, so their units column isn't compared.
    for (const Text& t :
         {Text{u"nm", S_OK, qvuNanometers}, Text{u"NM", E_INVALIDARG, qvuUndefined},
          Text{u"Microvolts", S_OK, qvuMicrovolts}, Text{u"Cell", E_INVALIDARG, qvuUndefined},
          Text{u"cm-1", S_OK, qvuWavenumbers}, Text{u"inches", S_OK, qvuInches},
          Text{u"Amps", S_OK, qvuAmperes}}) {
        qvUnits units = qvUnits(-1);
        EXPECT_EQ(converter_->GetUnitsFromString(BStr(t.text).get(), &units), t.expected)
            << std::string(t.text, t.text + std::char_traits<char16_t>::length(t.text));
        if (t.expected == S_OK) {
            EXPECT_EQ(units, t.units);
        }
    }
    // The -1 is no unit, so it shows that a null text leaves the output alone.
    qvUnits untouched = qvUnits(-1);
    EXPECT_EQ(converter_->GetUnitsFromString(nullptr, &untouched), E_INVALIDARG);
    EXPECT_EQ(untouched, qvUnits(-1));

    // Every unit's text reads back as that unit, where it is accepted.
    qvUnits units = qvUnits(-1);
    Variant text;
    // The unit variable is the whole state of the walk: GetNextQVUnits advances the value it is
    // handed and returns the text for the new one.
    ASSERT_EQ(converter_->GetFirstQVUnits(&units, text.put()), S_OK);
    EXPECT_EQ(units, qvuUndefined);
    EXPECT_EQ(bstrView(text.bstrVal), u"Undefined");
    // The list starts with the text of the first unit so that each text sits at the index of its
    // enumerator; the lookups such as texts[qvuMicrons] rely on that.
    std::vector<std::u16string> texts{u"Undefined"};
    for (;;) {
        ASSERT_EQ(converter_->GetNextQVUnits(&units, text.put()), S_OK);
        // The end is recognised by the unit, because the call that reaches it still returns S_OK.
        // The break must come before the text is read, as the end's text is a VT_BSTR with a null
        // pointer.
        if (units == qvuTotalUnitsPlusOne) break;
        texts.emplace_back(bstrView(text.bstrVal));
        BStr direct;
        ASSERT_EQ(converter_->GetStringFromUnits(units, direct.put()), S_OK);
        EXPECT_EQ(direct, texts.back());
    }
    EXPECT_EQ(texts.size(), 36u);
    EXPECT_EQ(texts[qvuMicrons], u"Microns");
    EXPECT_EQ(texts[qvuCountsPerSecond], u"CPS");
    EXPECT_EQ(texts[qvuInches], u"in");
    EXPECT_EQ(text.vt, VT_BSTR);
    EXPECT_EQ(text.bstrVal, nullptr);
    // The walk doesn't stop or wrap at its end: 36 becomes 37, still with S_OK. A client that
    // tests only the return code would loop forever.
    ASSERT_EQ(converter_->GetNextQVUnits(&units, text.put()), S_OK);
    EXPECT_EQ(units, 37);  // calls past the end keep counting
    BStr none;
    // Asked directly for a text, the same end marker is an error, unlike in the walk.
    EXPECT_EQ(converter_->GetStringFromUnits(qvuTotalUnitsPlusOne, none.put()), E_FAIL);

    BStr type;
    ASSERT_EQ(converter_->GetStringFromUnitsType(qvutSlitWidth, type.put()), S_OK);
    EXPECT_EQ(type, u"Slit width");
    EXPECT_EQ(converter_->GetStringFromUnitsType(qvutIndex, type.put()), E_FAIL);
}

TEST_F(ConverterTest, SlitRecordsAndLimitChecks) {
    Variant value;
    // Reading a slit that has no record succeeds with 0.0, where the plain property read answers
    // E_FAIL.
    ASSERT_EQ(converter_->GetHardwarePropertySlits(qvpSlitMaxLimit, Front_Exit, value.put()), S_OK);
    EXPECT_EQ(value.vt, VT_R8);
    EXPECT_EQ(value.dblVal, 0.0);
    // The unit is kept as a whole number, so 2.9 is cut to 2 and not rounded to 3, yet it reads
    // back as a double.
    ASSERT_EQ(converter_->SetHardwarePropertySlits(qvpSlitBaseUnits, Front_Exit, Variant(2.9)),
              S_OK);
    converter_->GetHardwarePropertySlits(qvpSlitBaseUnits, Front_Exit, value.put());
    EXPECT_EQ(value.dblVal, 2.0);
    // Another property creates the record without a field.
    ASSERT_EQ(converter_->SetHardwarePropertySlits(qvpLaserLine, Side_Exit, Variant(5.0)), S_OK);
    converter_->GetHardwarePropertySlits(qvpLaserLine, Side_Exit, value.put());
    EXPECT_EQ(value.dblVal, 0.0);
    EXPECT_EQ(converter_->SetHardwarePropertySlits(qvpSlitMaxLimit, Front_Exit, Variant(u"wide")),
              E_INVALIDARG);

    monochromator();
    converter_->SetHardwarePropertySlits(qvpSlitBaseUnits, Front_Entrance,
                                         Variant(int32_t{qvuMicrons}));
    converter_->SetHardwarePropertySlits(qvpSlitMinLimit, Front_Entrance, Variant(0.0));
    converter_->SetHardwarePropertySlits(qvpSlitMaxLimit, Front_Entrance, Variant(2000.0));
    // One limit check: part and index choose whose limits apply, and units are those of the
    // target, not of the stored limits.
    struct Check {
        qvDeviceType device;
        qvSubDeviceType part;
        int32_t index;
        double target;
        qvUnits units;
        VARIANT_BOOL inside;
    };
    // The target is converted to the base unit before it is compared, and the limits themselves
    // count as inside. 16000 Angstroms are 1600 nm, above 1500; 1.5 mm are 1500 microns, under the
    // slit's 2000, and 2.5 mm are not. Filter wheels and mirrors have no limits here, so even 1e9
    // passes. Inside is written as 1; COM's VARIANT_TRUE is -1 and wouldn't match.
    for (const Check& c : {
             Check{qvDevTypeFW, qvSubDevTypeUndefined, 0, 1e9, qvuNanometers, 1},
             Check{qvDevTypeMono, qvSubDevTypeUndefined, 0, 1600, qvuNanometers, 0},
             Check{qvDevTypeMono, qvSubDevTypeUndefined, 0, 1500, qvuNanometers, 1},
             Check{qvDevTypeMono, qvSubDevTypeUndefined, 0, 16000, qvuAngstroms, 0},
             Check{qvDevTypeMono, qvSubDevTypeUndefined, 0, 10000, qvuAngstroms, 1},
             Check{qvDevTypeMono, qvSubDevTypeSlit, Front_Entrance, 1.5, qvuMillimeters, 1},
             Check{qvDevTypeMono, qvSubDevTypeSlit, Front_Entrance, 2.5, qvuMillimeters, 0},
             // A slit without record has limits 0 and 0, and a target it cannot
             // convert counts as 0: inside.
             Check{qvDevTypeMono, qvSubDevTypeSlit, Second_Intermediate, 1, qvuMillimeters, 1},
             Check{qvDevTypeMono, qvSubDevTypeMirror, 0, 1e9, qvuNanometers, 1},
         }) {
        // The start value -5 is neither expected answer, so a call that succeeds without writing
        // its output fails the row.
        VariantBool inside = VARIANT_BOOL(-5);
        ASSERT_EQ(converter_->ValidateHardwareProperty(c.device, c.part, c.index, Variant(c.target),
                                                       c.units, &inside),
                  S_OK);
        EXPECT_EQ(inside.value, c.inside) << c.target << " of unit " << c.units;
    }

    set(qvpMonoCurrentGrating, 600);
    Variant base;
    // The position is scaled by current over base grating: 500 * 600 / 1200 = 250. This is the
    // inverse of the ratio used for steps.
    ASSERT_EQ(converter_->ConvertToBaseGrating(Variant(500.0), qvuNanometers, base.put()), S_OK);
    EXPECT_EQ(base.dblVal, 250.0);
    // A grating of no grooves has no ratio either: it would place every
    // position at 0.
    set(qvpMonoCurrentGrating, 0);
    EXPECT_EQ(converter_->ConvertToBaseGrating(Variant(500.0), qvuNanometers, base.put()),
              E_INVALIDARG);
    set(qvpMonoCurrentGrating, 600);
    set(qvpMonoBaseGrating, 0);
    // A base grating of 0 would be the divisor of that ratio, so it is refused as well.
    EXPECT_EQ(converter_->ConvertToBaseGrating(Variant(500.0), qvuNanometers, base.put()),
              E_INVALIDARG);
}

// The number of decimals follows from the size of one motor step in the displayed unit. The
// monochromator's properties are changed between the checks, so each expectation depends on the
// last values set.
TEST_F(ConverterTest, DisplayRoundingShowsOneMotorStep) {
    monochromator();
    // 100 steps per nm make one step 0.01 nm, hence two decimals. In Angstroms the same step is
    // 0.1, hence one.
    EXPECT_EQ(roundOff(qvutWavelength, qvuNanometers, 532.123456), u"532.12");
    EXPECT_EQ(roundOff(qvutWavelength, qvuAngstroms, 5321.23456), u"5321.2");
    // A time has no motor step behind it; the call succeeds with a null text.
    EXPECT_EQ(roundOff(qvutTime, qvuSeconds, 1.5), u"<null>");
    set(qvpMonoStepsPerUnit, 1);
    EXPECT_EQ(roundOff(qvutWavelength, qvuNanometers, 532.6), u"533");
    set(qvpMonoStepsPerUnit, 2e6);
    // One step is 5e-7 nm, which lies between 1e-7 and 1e-6 and so shows seven decimals, trailing
    // zeros included.
    EXPECT_EQ(roundOff(qvutWavelength, qvuNanometers, 1.25), u"1.2500000");
    // Each decade of resolution, from its lower bound: one step of exactly
    // 0.1 shows one decimal, of 1e-8 eight, anything finer nine.
    const struct {
        double steps;
        const char16_t* text;
    } decades[] = {
        {0.5, u"2"},          {10, u"1.5"},          {100, u"1.50"},         {1e3, u"1.500"},
        {1e4, u"1.5000"},     {1e5, u"1.50000"},     {1e6, u"1.500000"},     {1e7, u"1.5000000"},
        {1e8, u"1.50000000"}, {1e9, u"1.500000000"}, {1e12, u"1.500000000"},
    };
    // Most rows put the step right on a bound, such as 1 / 10 = 0.1, so they fail if the
    // comparison leaves the bound out. At 0.5 steps per nm a step is 2 nm and no decimals remain,
    // which turns 1.5 into "2"; 1e12 stays at the cap of nine.
    for (const auto& d : decades) {
        set(qvpMonoStepsPerUnit, d.steps);
        EXPECT_EQ(roundOff(qvutWavelength, qvuNanometers, 1.5), d.text) << d.steps;
    }
    set(qvpMonoStepsPerUnit, 100);
    set(qvpMonoCurrentGrating, 2400);  // a finer grating resolves finer steps
    // 1200 / 2400 halves the step of 0.01 nm to 0.005, which needs a third decimal.
    EXPECT_EQ(roundOff(qvutWavelength, qvuNanometers, 532.123456), u"532.123");
    set(qvpMonoCurrentGrating, 0);
    // Without a usable grating there is no step size, and the answer is a null text rather than an
    // error code.
    EXPECT_EQ(roundOff(qvutWavelength, qvuNanometers, 532.1), u"<null>");
    // Counted in wavenumbers the finer grating widens the step instead:
    // 10 steps per 1/cm give 0.1, 1200/2400 make it 0.2.
    set(qvpMonoBaseUnits, qvuWavenumbers);
    set(qvpMonoStepsPerUnit, 10);
    set(qvpMonoCurrentGrating, 2400);
    EXPECT_EQ(roundOff(qvutWavelength, qvuWavenumbers, 1234.5678), u"1234.6");
    set(qvpMonoBaseUnits, qvuNanometers);
    set(qvpMonoStepsPerUnit, 100);

    converter_->SetHardwarePropertySlits(qvpSlitStepsPerUnit, Side_Entrance, Variant(1000.0));
    converter_->SetHardwarePropertySlits(qvpSlitBaseUnits, Side_Entrance,
                                         Variant(int32_t{qvuMillimeters}));
    // For slit widths the resolution comes from the record of the slit named in the last argument:
    // 1000 steps per mm are 0.001 mm, three decimals. Shown in microns that step is 1, so no
    // decimals are left. A slit without steps per unit gives a null text.
    EXPECT_EQ(roundOff(qvutSlitWidth, qvuMillimeters, 0.12345, Variant(int32_t{Side_Entrance})),
              u"0.123");
    EXPECT_EQ(roundOff(qvutSlitWidth, qvuMicrons, 123.45, Variant(int32_t{Side_Entrance})), u"123");
    EXPECT_EQ(roundOff(qvutSlitWidth, qvuMillimeters, 0.1, Variant(int32_t{Front_Exit})),
              u"<null>");
}

TEST_F(ConverterTest, NumbersAreRoundedAndPrintedWithoutTheUserLocale) {
    // The name is copied into a string because setlocale may overwrite the storage it returned on
    // the next call.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.utf8")) GTEST_SKIP() << "no German locale installed";
    monochromator();
    // Both results are taken while the German locale is active and compared only after the old one
    // is restored, since the locale belongs to the whole process and would leak into later tests.
    const std::u16string rounded = roundOff(qvutWavelength, qvuNanometers, 532.123456);
    Variant out;
    converter_->Convert(Variant(500.0), qvuNanometers, qvuElectronVolts, out.put());
    std::setlocale(LC_ALL, previous.c_str());
    // With the locale's decimal comma the text would be "532,12".
    EXPECT_EQ(rounded, u"532.12");
    // The comparison is exact. Rounding that went through text under this locale could stop
    // reading at the decimal sign and give 2.
    EXPECT_EQ(out.dblVal, 2.479684878);
}

}  // namespace
}  // namespace QVCOMMONOBJECTSLib::testing
