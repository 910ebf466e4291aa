#include <gtest/gtest.h>

#include "hardware/PortLink/device_string.h"

namespace kestrola::hw {
namespace {

using Kind = DeviceRequest::Kind;

TEST(DeviceStringTest, SerialFieldsReplaceDefaultsFromTheFirstOn) {
    struct Case {
        const char16_t* text;
        SerialSettings expected;
    } cases[] = {
        {u"S", {1, 19200, 8, 0, 0, 1}},
        {u"s:2,9600", {2, 9600, 8, 0, 0, 1}},
        {u"S:3,,7", {3, 0, 7, 0, 0, 1}},  // an empty field is 0, not the default
        {u"S:", {0, 19200, 8, 0, 0, 1}},
        {u"Serial port:4,9600,7,2,2,3,99", {4, 9600, 7, 2, 2, 3}},  // a seventh field is ignored
        {u"S: 5x,  115200", {5, 115200, 8, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        const auto request = parseDeviceString(c.text);
        ASSERT_TRUE(request) << std::string(c.text, c.text + 3);
        EXPECT_EQ(request->kind, Kind::serial);
        EXPECT_EQ(request->serial, c.expected);
    }
}

TEST(DeviceStringTest, OtherTransportsAndTheirFields) {
    auto gpib = parseDeviceString(u"G:12,5");
    ASSERT_TRUE(gpib);
    EXPECT_EQ(gpib->kind, Kind::gpib);
    EXPECT_EQ(gpib->gpibAddress, 12);
    EXPECT_EQ(parseDeviceString(u"g")->gpibAddress, 0);

    auto ip = parseDeviceString(u"IP:scope.lab,6000,UDP");
    ASSERT_TRUE(ip);
    EXPECT_EQ(ip->kind, Kind::ip);
    EXPECT_EQ(ip->ipConnection, "scope.lab,6000,UDP");
    EXPECT_FALSE(parseDeviceString(u"I")->ipConnection);
    EXPECT_EQ(parseDeviceString(u"I:")->ipConnection, "");

    for (const char16_t* text : {u"USB:,34323,", u"U:,34323,"}) {
        auto usb = parseDeviceString(text);
        ASSERT_TRUE(usb);
        EXPECT_EQ(usb->kind, Kind::usb);
        EXPECT_EQ(usb->productId, 34323);
        EXPECT_EQ(usb->prefix, "");
        EXPECT_EQ(usb->serialNumber, u"");
    }
    auto named = parseDeviceString(u"u:brd,6,A1,extra");
    EXPECT_EQ(named->prefix, "brd");
    EXPECT_EQ(named->productId, 6);
    EXPECT_EQ(named->serialNumber, u"A1");
    EXPECT_EQ(parseDeviceString(u"U")->productId, 0xFFFF);
    EXPECT_EQ(parseDeviceString(u"U:brd")->productId, 0);

    auto pci = parseDeviceString(u"PCI:anything,1,2");
    ASSERT_TRUE(pci);
    EXPECT_EQ(pci->kind, Kind::pci);
    EXPECT_EQ(pci->productId, 0xFFFF);
}

TEST(DeviceStringTest, UnknownFirstCharacterAndEmptyTextAreRefused) {
    for (const char16_t* text : {u"", u"X:1", u":S", u" S"}) EXPECT_FALSE(parseDeviceString(text));
}

}  // namespace
}  // namespace kestrola::hw
