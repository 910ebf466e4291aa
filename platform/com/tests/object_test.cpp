#include <gtest/gtest.h>

#include "platform/com/class_factory.h"
#include "platform/com/com_ptr.h"
#include "platform/com/error_info.h"
#include "platform/com/object.h"

using namespace kestrola::com;

namespace {

struct IAnimal : IUnknown {
    static constexpr IID iid = makeGuid("{6A0E3F10-1111-4C2B-9D8E-000000000001}");
    using Base = IUnknown;
    virtual int legs() = 0;
};

struct IDog : IAnimal {
    static constexpr IID iid = makeGuid("{6A0E3F10-1111-4C2B-9D8E-000000000002}");
    using Base = IAnimal;
    virtual int barks() = 0;
};

struct IPet : IUnknown {
    static constexpr IID iid = makeGuid("{6A0E3F10-1111-4C2B-9D8E-000000000003}");
    using Base = IUnknown;
    virtual const char* name() = 0;
};

struct IUnrelated : IUnknown {
    static constexpr IID iid = makeGuid("{6A0E3F10-1111-4C2B-9D8E-000000000004}");
    using Base = IUnknown;
};

int destroyed = 0;

class Dog final : public Object<IDog, IPet> {
public:
    ~Dog() override { ++destroyed; }
    int legs() override { return 4; }
    int barks() override { return 2; }
    const char* name() override { return "Rex"; }
    uint32_t refs() const { return refCount(); }
};

TEST(ObjectTest, QueryInterfaceFollowsInterfaceChainsAndSharesIdentity) {
    ComPtr<Dog> dog = makeObject<Dog>();
    ComPtr<IAnimal> animal = dog.as<IAnimal>();
    ComPtr<IPet> pet = dog.as<IPet>();
    ASSERT_TRUE(animal);
    ASSERT_TRUE(pet);
    EXPECT_EQ(animal->legs(), 4);
    EXPECT_STREQ(pet->name(), "Rex");

    // IUnknown from any interface is the same pointer; a round trip comes back.
    ComPtr<IUnknown> fromAnimal = animal.as<IUnknown>();
    ComPtr<IUnknown> fromPet = pet.as<IUnknown>();
    EXPECT_EQ(fromAnimal.get(), fromPet.get());
    EXPECT_TRUE(isSameObject(animal.get(), pet.get()));
    EXPECT_EQ(pet.as<IDog>().get(), dog.as<IDog>().get());

    ComPtr<IUnrelated> none;
    EXPECT_EQ(dog->QueryInterface(IUnrelated::iid, none.putVoid()), E_NOINTERFACE);
    EXPECT_FALSE(none);
    EXPECT_EQ(dog->QueryInterface(IAnimal::iid, nullptr), E_POINTER);
}

TEST(ObjectTest, LastReleaseDestroysOnceAndQueriesCountReferences) {
    destroyed = 0;
    const int32_t before = moduleObjectCount();
    {
        ComPtr<Dog> dog = makeObject<Dog>();
        EXPECT_EQ(dog->refs(), 1u);
        EXPECT_EQ(moduleObjectCount(), before + 1);
        {
            ComPtr<IPet> pet = dog.as<IPet>();
            EXPECT_EQ(dog->refs(), 2u);
            ComPtr<IPet> copy = pet;
            EXPECT_EQ(dog->refs(), 3u);
            ComPtr<IPet> moved = std::move(copy);
            EXPECT_EQ(dog->refs(), 3u);
        }
        EXPECT_EQ(dog->refs(), 1u);
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(moduleObjectCount(), before);
}

TEST(ObjectTest, DetachAndAdoptHandOverOwnership) {
    destroyed = 0;
    ComPtr<Dog> dog = makeObject<Dog>();
    Dog* raw = dog.detach();
    EXPECT_FALSE(dog);
    ComPtr<Dog> back = ComPtr<Dog>::adopt(raw);
    EXPECT_EQ(back->refs(), 1u);
    back = nullptr;
    EXPECT_EQ(destroyed, 1);
}

TEST(GuidTest, RoundTripsTheBracedForm) {
    constexpr GUID known = makeGuid("{5E17FA5E-7237-4FEB-8832-88E5FA30FADD}");
    EXPECT_EQ(known.Data1, 0x5E17FA5Eu);
    EXPECT_EQ(known.Data2, 0x7237);
    EXPECT_EQ(known.Data3, 0x4FEB);
    EXPECT_EQ(known.Data4[0], 0x88);
    EXPECT_EQ(known.Data4[7], 0xDD);
    EXPECT_EQ(guidToString(known), "{5E17FA5E-7237-4FEB-8832-88E5FA30FADD}");
    EXPECT_EQ(parseGuid("{5e17fa5e-7237-4feb-8832-88e5fa30fadd}"), known);
    EXPECT_EQ(parseGuid(u"5E17FA5E-7237-4FEB-8832-88E5FA30FADD"), known);

    for (int i = 0; i < 20; ++i) {
        const GUID fresh = newGuid();
        EXPECT_EQ(parseGuid(guidToString(fresh)), fresh);
        EXPECT_EQ(parseGuid(guidToU16String(fresh)), fresh);
    }
}

TEST(GuidTest, RejectsMalformedTexts) {
    const char* bad[] = {"",
                         "{5E17FA5E-7237-4FEB-8832-88E5FA30FADD",
                         "{5E17FA5E-7237-4FEB-8832-88E5FA30FADG}",
                         "{5E17FA5E+7237-4FEB-8832-88E5FA30FADD}",
                         "(5E17FA5E-7237-4FEB-8832-88E5FA30FADD)",
                         "{5E17FA5E-7237-4FEB-8832-88E5FA30FADDD}"};
    for (const char* text : bad) EXPECT_FALSE(parseGuid(text)) << text;

    CLSID clsid;
    EXPECT_EQ(CLSIDFromString(u"QVCCD.QVMCD", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromString(u"{5E17FA5E-7237-4FEB-8832-88E5FA30FADD}", &clsid), S_OK);
    EXPECT_EQ(clsid.Data1, 0x5E17FA5Eu);
}

TEST(ErrorInfoTest, RecordBelongsToItsThreadAndIsTakenOnce) {
    const IID iid = IAnimal::iid;
    EXPECT_EQ(reportError(u"Dog", u"bad bark", iid, E_FAIL, u"dog.hlp", 7), E_FAIL);

    std::thread other([] {
        ComPtr<IErrorInfo> none;
        EXPECT_EQ(GetErrorInfo(0, none.put()), S_FALSE);
        EXPECT_FALSE(none);
    });
    other.join();

    ComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
    BStr source, description, help;
    GUID guid;
    uint32_t context = 0;
    info->GetSource(source.put());
    info->GetDescription(description.put());
    info->GetHelpFile(help.put());
    info->GetGUID(&guid);
    info->GetHelpContext(&context);
    EXPECT_EQ(source, u"Dog");
    EXPECT_EQ(description, u"bad bark");
    EXPECT_EQ(help, u"dog.hlp");
    EXPECT_EQ(guid, iid);
    EXPECT_EQ(context, 7u);

    ComPtr<IErrorInfo> again;
    EXPECT_EQ(GetErrorInfo(0, again.put()), S_FALSE);
}

TEST(BstrTest, KeepsLengthEmbeddedZerosAndNullAsEmpty) {
    const char16_t text[] = {u'a', 0, u'b'};
    BStr s(std::u16string_view(text, 3));
    EXPECT_EQ(s.length(), 3u);
    EXPECT_EQ(SysStringByteLen(s.get()), 6u);
    EXPECT_EQ(s.get()[3], 0);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(bstrView(nullptr), u"");
    BStr copy = s;
    EXPECT_EQ(copy, s);
    EXPECT_NE(copy.get(), s.get());

    BSTR grow = SysAllocString(u"x");
    ASSERT_EQ(SysReAllocString(&grow, u"longer text"), 1);
    EXPECT_EQ(bstrView(grow), u"longer text");
    SysFreeString(grow);

    BSTR bytes = SysAllocStringByteLen("abc", 3);
    EXPECT_EQ(SysStringByteLen(bytes), 3u);
    SysFreeString(bytes);
}

}  // namespace

namespace {

class Reporting final : public Object<IPet, SupportErrorInfoImpl<IPet::iid>> {
public:
    const char* name() override { return "reporting"; }
};

TEST(ErrorInfoTest, SupportAnswersOnlyForTheListedInterfaces) {
    auto object = makeObject<Reporting>();
    auto support = object.as<ISupportErrorInfo>();
    ASSERT_TRUE(support);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IPet::iid), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IUnknown::iid), S_FALSE);
}

// An outer object that aggregates a Dog: it answers the Dog's interfaces
// with the Dog's own pointers, so clients see one object.
class Kennel final : public Object<IUnrelated> {
public:
    HRESULT make(IClassFactory* factory, REFIID iid) {
        return factory->CreateInstance(identity(), iid, inner_.putVoid());
    }
    ComPtr<IUnknown>& inner() { return inner_; }
    uint32_t refs() const { return refCount(); }

protected:
    void* queryExtra(REFIID iid) override {
        void* found = nullptr;
        if (!inner_ || inner_->QueryInterface(iid, &found) != S_OK) return nullptr;
        static_cast<IUnknown*>(found)->Release();  // the caller adds its own reference
        return found;
    }

private:
    ComPtr<IUnknown> inner_;
};

ComPtr<IClassFactory> dogFactory(bool aggregatable) {
    return ComPtr<IClassFactory>(
        makeObject<FunctionClassFactory>(&createObjectAs<Dog>,
                                         aggregatable ? &createAggregatedAs<Dog> : nullptr)
            .get());
}

TEST(ObjectTest, AggregationAsksOnlyForIUnknownOfAClassThatAllowsIt) {
    struct Case {
        const char* what;
        bool aggregatable;
        bool withOuter;
        IID asked;
        HRESULT expected;
    } cases[] = {
        {"plain", false, false, IDog::iid, S_OK},
        {"plain, aggregatable class", true, false, IPet::iid, S_OK},
        {"aggregated", true, true, IUnknown::iid, S_OK},
        {"aggregated, another interface", true, true, IPet::iid, CLASS_E_NOAGGREGATION},
        {"outer for a class that refuses", false, true, IUnknown::iid, CLASS_E_NOAGGREGATION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t before = moduleObjectCount();
        {
            ComPtr<IClassFactory> factory = dogFactory(c.aggregatable);
            ComPtr<Kennel> kennel = makeObject<Kennel>();
            ComPtr<IUnknown> made;
            HRESULT hr = c.withOuter ? kennel->make(factory.get(), c.asked)
                                     : factory->CreateInstance(nullptr, c.asked, made.putVoid());
            EXPECT_EQ(hr, c.expected);
            ComPtr<IUnknown>& result = c.withOuter ? kennel->inner() : made;
            EXPECT_EQ(static_cast<bool>(result), SUCCEEDED(c.expected));
        }
        EXPECT_EQ(moduleObjectCount(), before) << "everything made was freed";
    }
}

TEST(ObjectTest, AnAggregatedObjectDelegatesItsIdentityAndCountsToTheOuter) {
    destroyed = 0;
    ComPtr<Kennel> kennel = makeObject<Kennel>();
    ASSERT_EQ(kennel->make(dogFactory(true).get(), IUnknown::iid), S_OK);
    const uint32_t outerRefs = kennel->refs();

    ComPtr<IPet> pet = kennel.as<IPet>();
    ASSERT_TRUE(pet);
    EXPECT_STREQ(pet->name(), "Rex");
    EXPECT_EQ(kennel->refs(), outerRefs + 1) << "the inner object's interfaces count on the outer";
    // From the inner object's interface back to the outer's: one object.
    EXPECT_EQ(pet.as<IUnknown>().get(), kennel.as<IUnknown>().get());
    EXPECT_TRUE(pet.as<IUnrelated>());
    EXPECT_TRUE(isSameObject(pet.get(), kennel.get()));
    // The inner IUnknown is not the identity: it answers for the inner object.
    EXPECT_NE(kennel->inner().get(), kennel.as<IUnknown>().get());
    ComPtr<IDog> dog;
    ASSERT_EQ(kennel->inner()->QueryInterface(IDog::iid, dog.putVoid()), S_OK);
    EXPECT_EQ(dog->barks(), 2);

    pet.reset();
    dog.reset();
    EXPECT_EQ(kennel->refs(), outerRefs);
    kennel->inner().reset();
    EXPECT_EQ(destroyed, 1) << "the outer's release of the inner IUnknown frees the inner object";
}

}  // namespace
