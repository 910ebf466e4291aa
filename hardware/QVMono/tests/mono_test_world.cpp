#include "hardware/QVMono/tests/mono_test_world.h"

#include "hardware/QVCommonObjects/common_objects_library.h"
#include "hardware/QVCommonObjects/converter_interface.h"
#include "hardware/PortLink/communications.h"
#include "hardware/QVHardware/qvhardware_library.h"
#include "hardware/devicebase/qv_registry_values.h"
#include "platform/com/class_factory.h"
#include "platform/com/class_registry.h"
#include "platform/os/folders.h"
#include "platform/os/registry.h"

namespace mono_tests {

namespace com = kestrola::com;
namespace os = kestrola::os;
namespace fs = std::filesystem;
using namespace QVSYSTEMLIBLib;

MonoWorld::MonoWorld(mono_testing::MonoMotionModel model)
    : m_World(devicebase_testing::WorldOptions{true, true, false}), m_Persona(model) {
    Register();
    m_World.Controller().SetHandler(
        [this](qvStdCmdSet command, const Values& inputs, Values& outputs) {
            return m_Persona.Handle(command, inputs, outputs);
        });
}

MonoWorld::MonoWorld(RealControllers)
    : m_World(devicebase_testing::WorldOptions{false, true, false}) {
    Register();
    RegisterQVHardwareClasses();
    kestrola::hw::registerPortLinkClass();
}

void MonoWorld::Register() {
    os::installClockForTests(&m_Clock);
    auto& classes = com::ClassRegistry::instance();
    classes.registerClass(QVCOMMONOBJECTSLib::converterInterfaceRegistration(),
                          &com::createObjectAs<QVCOMMONOBJECTSLib::CQVConverterInterface>);
    classes.registerClass(QVMONOLib::CMonochromator::registration(),
                          &com::createObjectAs<QVMONOLib::CMonochromator>);
    fs::create_directories(DatabaseFolder());
    for (const char* name : {"qvAllMonos.ini", "qvAllSlits.ini"})
        fs::copy_file(fs::path(KESTROLA_MONO_DATA) / name, DatabaseFolder() / name,
                      fs::copy_options::overwrite_existing);
}

MonoWorld::~MonoWorld() {
    m_World.Controller().SetHandler({});
    os::installClockForTests(nullptr);
}

fs::path MonoWorld::DatabaseFolder() const {
    return os::installRoot() / "Register" / "Acquisition" / "Common" / "QV Components" / "Monos" /
           "QVMono";
}

std::u16string MonoWorld::KeyPath(const std::u16string& id) const {
    return std::u16string(kQVComponentsRoot) + u"\\Monos\\" + id;
}

void MonoWorld::AddMono(const MonoRecord& record) {
    CQVRegKey key;
    os::regCreateKey(HKEY_LOCAL_MACHINE, KeyPath(record.id).c_str(), key.Put());
    WriteRegistryDword(key.Get(), u"dwDBId", static_cast<uint32_t>(record.dbId));
    WriteRegistryDword(key.Get(), u"dwCommType", 1);
    WriteRegistryDword(key.Get(), u"dwDevNum", static_cast<uint32_t>(record.deviceNumber));
    WriteRegistryWideText(key.Get(), u"szName", record.id);
    WriteRegistryWideText(key.Get(), u"szUniqueId", record.id);
    CQVRegKey pair;
    os::regCreateKey(key.Get(), u"Config\\DoubleMono", pair.Put());
    WriteRegistryWideText(pair.Get(), u"szUniqueIdChild", record.childId);
    WriteRegistryWideText(pair.Get(), u"szUniqueIdParent", record.parentId);
}

ComPtr<IQVMonoReqd> MonoWorld::Create(const std::u16string& id) {
    ComPtr<IQVMonoReqd> mono;
    if (FAILED(com::createInstance(kMonoProgId, &mono)) || !mono) return {};
    com::BStr text(id);
    mono->put_Uniqueid(text.get());
    mono->Load();
    return mono;
}

QVMONOLib::CMonochromator& MonoWorld::Object(IQVMonoReqd* mono) {
    return *static_cast<QVMONOLib::CMonochromator*>(mono);
}

ComPtr<devicebase_testing::EventsSink> Connect(IQVMonoReqd* mono, uint32_t* cookie) {
    auto sink = com::makeObject<devicebase_testing::EventsSink>();
    com::adviseSink(mono, _IQVDeviceReqdEvents::iid, sink.get(), cookie);
    return sink;
}

}  // namespace mono_tests
