/*
 * Exercises how a controller keeps the devices it drives: adding, refusing, finding and removing
 * them, and asking them for a converter. The tests share a small controller that accepts two
 * device types, and feed it fake devices whose class, type, number and channel index are set on
 * construction. Successful calls answer S_OK, while a refused add leaves as a COM error, which
 * ComErrorStatus turns back into a status to compare. No state passes between tests, since each
 * builds its own controller and devices.
 */
#include <gtest/gtest.h>

#include "hardware/QVHardware/controller_base.h"
#include "hardware/QVHardware/tests/fake_system_device.h"
#include "hardware/support/com_error.h"
#include "hardware/support/com_error_status.h"
#include "platform/com/variant.h"
#include "platform/os/text.h"

namespace {

using kestrola::com::makeObject;
using kestrola::com::Variant;
using namespace qvhardware_testing;

// Accepts only what its constructor registers, so a qvDevTypeFW device serves as the unsupported
// one below. Without these two registrations the adds that expect S_OK would be refused too.
class MonoAndCCDController : public CQVNullController {
public:
    MonoAndCCDController() : CQVNullController(qvstream()) {
        AddSupportedDeviceType(qvDevTypeMCD);
        AddSupportedDeviceType(qvDevTypeMono);
    }
};

TEST(ControlledDevicesTest, SystemDeviceFollowsTheLastAddedDevice) {
    MonoAndCCDController controller;
    auto ccd = makeObject<FakeSystemDevice>(qvDevClassDetector, qvDevTypeMCD);
    auto mono = makeObject<FakeSystemDevice>(qvDevClassMono, qvDevTypeMono);
    auto filter = makeObject<FakeSystemDevice>(qvDevClassAccessory, qvDevTypeFW);

    EXPECT_EQ(controller.AddControlledDevice(ccd.get()), S_OK);
    EXPECT_EQ(controller.GetSystemDevice().get(), static_cast<IQVSystemReqd*>(ccd.get()));
    EXPECT_EQ(controller.AddControlledDevice(mono.get()), S_OK);
    // Adding the mono succeeds and yet empties the system device: the last add decides, and the
    // earlier detector does not stay on as a fallback.
    EXPECT_FALSE(controller.GetSystemDevice());

    // Puts the detector back as system device, so that the refusal below has something to clear.
    EXPECT_EQ(controller.AddControlledDevice(ccd.get()), S_OK);
    // An unsupported device is refused, and still clears the system device.
    const HRESULT refused =
        ComErrorStatus([&] { return controller.AddControlledDevice(filter.get()); });
    EXPECT_EQ(refused, E_FAIL);
    EXPECT_FALSE(controller.GetSystemDevice());
    // The list does not merge duplicates: ccd, mono and ccd again make 3, and the refused filter
    // adds nothing.
    EXPECT_EQ(controller.ControlledDeviceCount(), 3u);
}

TEST(ControlledDevicesTest, RefusedDevicesSayWhy) {
    MonoAndCCDController controller;
    auto filter = makeObject<FakeSystemDevice>(qvDevClassAccessory, qvDevTypeFW);
    try {
        controller.AddControlledDevice(filter.get());
        // Reached only if the add returns normally; a refusal has to throw, not hand back a
        // failure code.
        FAIL() << "an unsupported device was accepted";
    } catch (const _com_error& error) {
        EXPECT_EQ(error.Error(), E_FAIL);
        const std::u16string description = error.Description();
        EXPECT_NE(description.find(u"Invalid Controller"), std::u16string::npos);
        EXPECT_NE(description.find(u"CQVControllerBase::AddControlledDevice"),
                  std::u16string::npos);
        // The record carries the controller's name from construction on.
        EXPECT_NE(description.find(u"\nController: Base Controller,"), std::u16string::npos)
            << kestrola::os::utf16ToUtf8(description);
    }
    // An object that is no device at all (here a converter) is refused
    // before anything is read from it.
    auto converter = makeObject<FakeConverter>();
    EXPECT_EQ(ComErrorStatus([&] { return controller.AddControlledDevice(converter.get()); }),
              E_NOINTERFACE);
    EXPECT_EQ(ComErrorStatus([&] { return controller.AddControlledDevice(nullptr); }), E_POINTER);
    // None of the three refusals (wrong type, no device interface, null) may leave an entry
    // behind.
    EXPECT_EQ(controller.ControlledDeviceCount(), 0u);
}

TEST(ControlledDevicesTest, ReferencesAreHeldUntilTheDeviceIsRemoved) {
    MonoAndCCDController controller;
    auto first = makeObject<FakeSystemDevice>(qvDevClassDetector, qvDevTypeMCD);
    auto second = makeObject<FakeSystemDevice>(qvDevClassMono, qvDevTypeMono);
    FakeSystemDevice* firstRaw = static_cast<FakeSystemDevice*>(first.get());
    // The baseline already includes the reference held by `first`, so later differences come from
    // the controller alone.
    const uint32_t before = firstRaw->References();
    controller.AddControlledDevice(first.get());
    controller.AddControlledDevice(second.get());
    // Compares with "greater than" because the number of references the controller takes is its
    // own affair; only their full return is checked exactly.
    EXPECT_GT(firstRaw->References(), before);

    controller.RemoveControlledDevice(first.get());
    // Removal must give back every reference taken for this device; one kept elsewhere in the
    // controller would show here as a count above the baseline.
    EXPECT_EQ(firstRaw->References(), before);
    EXPECT_EQ(controller.ControlledDeviceCount(), 1u);
    controller.ReleaseControlledDevices();
    EXPECT_EQ(controller.ControlledDeviceCount(), 0u);
    EXPECT_EQ(controller.FindControlledDevice(qvDevClassMono, qvDevTypeMono, -1), nullptr);
}

TEST(ControlledDevicesTest, FindMatchesClassTypeAndNumber) {
    MonoAndCCDController controller;
    auto mono3 = makeObject<FakeSystemDevice>(qvDevClassMono, qvDevTypeMono, 3);
    auto mono5 = makeObject<FakeSystemDevice>(qvDevClassMono, qvDevTypeMono, 5);
    auto ccd5 = makeObject<FakeSystemDevice>(qvDevClassDetector, qvDevTypeMCD, 5);
    // The order matters: mono3 goes in before mono5, which makes it the answer when any number
    // will do.
    for (auto* device : {mono3.get(), mono5.get(), ccd5.get()})
        controller.AddControlledDevice(device);

    // A number counts only together with class and type: 3 exists, but on a mono, so detector 3
    // finds nothing. Likewise qvDevClassMono and qvDevTypeMCD both occur, but on different
    // devices.
    const struct {
        qvDeviceClass deviceClass;
        qvDeviceType type;
        int32_t number;
        IQVSystemReqd* expected;
    } cases[] = {
        {qvDevClassMono, qvDevTypeMono, 5, mono5.get()},
        {qvDevClassMono, qvDevTypeMono, -1, mono3.get()},  // any number: the first
        {qvDevClassDetector, qvDevTypeMCD, 5, ccd5.get()},
        {qvDevClassDetector, qvDevTypeMCD, 3, nullptr},
        {qvDevClassMono, qvDevTypeMCD, -1, nullptr},  // class and type both count
    };
    for (const auto& c : cases) {
        IQVSystemReqd* found = controller.FindControlledDevice(c.deviceClass, c.type, c.number);
        EXPECT_EQ(found, c.expected) << c.deviceClass << "/" << c.type << "/" << c.number;
        // A found device comes back with a reference that the caller owns; without this Release it
        // would leak.
        if (found) found->Release();
    }
}

TEST(ControlledDevicesTest, ConverterOfTheLastMatchingDevice) {
    MonoAndCCDController controller;
    // The fourth argument is the channel index: a and b share 1, other has 0. Asking for 1
    // therefore matches two devices, and b wins as the later one.
    auto a = makeObject<FakeSystemDevice>(qvDevClassMono, qvDevTypeMono, 0, 1);
    auto b = makeObject<FakeSystemDevice>(qvDevClassMono, qvDevTypeMono, 1, 1);
    auto other = makeObject<FakeSystemDevice>(qvDevClassMono, qvDevTypeMono, 2, 0);
    auto convA = makeObject<FakeConverter>();
    auto convB = makeObject<FakeConverter>();
    auto convOther = makeObject<FakeConverter>();
    static_cast<FakeSystemDevice*>(a.get())->SetConverter(convA.get());
    static_cast<FakeSystemDevice*>(b.get())->SetConverter(convB.get());
    static_cast<FakeSystemDevice*>(other.get())->SetConverter(convOther.get());
    for (auto* device : {a.get(), b.get(), other.get()}) controller.AddControlledDevice(device);

    ComPtr<IQVConverter> converter;
    // The devices answer their channel index as text; the argument is a number.
    EXPECT_EQ(controller.GetControlledDeviceConverter(converter.put(), qvDevClassMono,
                                                      Variant(int32_t{1}), qvDevTypeMono),
              S_OK);
    EXPECT_EQ(converter.get(), convB.get());
    // A 16-bit 0 matches as the 32-bit 1 did, so the index is compared by value and not by variant
    // type.
    EXPECT_EQ(controller.GetControlledDeviceConverter(converter.put(), qvDevClassMono,
                                                      Variant(int16_t{0}), qvDevTypeMono),
              S_OK);
    EXPECT_EQ(converter.get(), convOther.get());
    // No match leaves the converter as it was.
    IQVConverter* held = converter.get();
    // The extra reference keeps the converter alive through the raw pointer while the call is
    // handed `out`; the Release at the end balances it.
    held->AddRef();
    IQVConverter* out = held;
    // No detector was added, yet the answer is S_OK. The status does not tell a match from a miss,
    // so a caller must start with a known pointer and look at it afterwards.
    EXPECT_EQ(controller.GetControlledDeviceConverter(&out, qvDevClassDetector, Variant(int32_t{1}),
                                                      qvDevTypeMCD),
              S_OK);
    EXPECT_EQ(out, held);
    held->Release();
}

}  // namespace
