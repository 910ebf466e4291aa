// The SDK's Z drive through its library, loaded by name at run time.

#include <string>

#include "modules/acquisition/shared/driver_folders.h"
#include "nikon.h"

namespace {

// Forwards the IZDrive calls to seven plain functions looked up in a driver library, so nothing
// here links against the SDK. OpenZDriveLibrary hands the object out only after Open has
// succeeded, which is why the forwarding methods call their pointers untested. Result codes pass
// through unchanged for the caller to judge.
class LibraryZDrive final : public IZDrive {
public:
    bool Open(const char* name) {
        if (!OpenDriverLibrary(m_Library, name)) return false;
        // The compiler cannot check these signatures against the library; each must match its
        // export exactly.
        m_pConnect = m_Library.function<int32_t (*)()>("ZDriveConnect");
        m_pMounted = m_Library.function<int32_t (*)(int32_t*)>("ZDriveMounted");
        m_pStep = m_Library.function<int32_t (*)(double*)>("ZDriveStepSize");
        m_pValue = m_Library.function<int32_t (*)(double*)>("ZDriveValue");
        m_pInteger = m_Library.function<int32_t (*)(int32_t*)>("ZDriveValueInteger");
        m_pSet = m_Library.function<int32_t (*)(double)>("ZDriveSetValue");
        m_pMove = m_Library.function<int32_t (*)(int32_t)>("ZDriveMoveRelative");
        // One missing export rejects the whole library, so no forwarding method can meet a null
        // pointer later.
        return m_pConnect && m_pMounted && m_pStep && m_pValue && m_pInteger && m_pSet && m_pMove;
    }
    int32_t Connect() override { return m_pConnect(); }
    int32_t Mounted(int32_t* mounted) override { return m_pMounted(mounted); }
    int32_t StepSize(double* step) override { return m_pStep(step); }
    int32_t Value(double* value) override { return m_pValue(value); }
    int32_t ValueInteger(int32_t* value) override { return m_pInteger(value); }
    int32_t SetValue(double value) override { return m_pSet(value); }
    int32_t MoveRelative(int32_t steps) override { return m_pMove(steps); }

private:
    // The pointers below lead into this library's code, so it must stay loaded while they can be
    // called.
    kestrola::os::DynamicLibrary m_Library;
    int32_t (*m_pConnect)() = nullptr;
    int32_t (*m_pMounted)(int32_t*) = nullptr;
    int32_t (*m_pStep)(double*) = nullptr;
    int32_t (*m_pValue)(double*) = nullptr;
    int32_t (*m_pInteger)(int32_t*) = nullptr;
    int32_t (*m_pSet)(double) = nullptr;
    int32_t (*m_pMove)(int32_t) = nullptr;
};

}  // namespace

std::unique_ptr<IZDrive> OpenZDriveLibrary(const char* name) {
    auto drive = std::make_unique<LibraryZDrive>();
    // Null is tested before the first character is read, so null and "" both select the default.
    // On failure the partly bound object is destroyed here, and CVQZDrive::Connect reports the
    // null.
    if (!drive->Open(name && *name ? name : "NikonTiZDrive")) return nullptr;
    return drive;
}
