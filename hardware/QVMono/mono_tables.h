#pragma once
// The monochromator's accessory tables: gratings on the turret, the six slit
// locations with the slit database, the two shutters and the two switching
// mirrors. Each keeps its part of the driver's "Config" registry key. The
// tables hold fixed places (three gratings, six slits, two shutters, two
// mirrors); a registry total or an index beyond them is bounded to the
// table, never followed past it.

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "hardware/QVMono/mono_constants.h"
#include "hardware/QVSystemLib/qv_interfaces.h"
#include "hardware/support/qv_logger.h"
#include "platform/os/registry.h"

// What the tables need of the driver that owns them.
class IMonoTableOwner {
public:
    virtual std::u16string TableDeviceName() const = 0;
    // Null when the device has no converter.
    virtual QVSYSTEMLIBLib::IQVConverter* TableConverter() = 0;
    // The database entry carried invalid values.
    virtual void MarkEntryInvalid() = 0;
    // The folder of the monochromator and slit databases.
    virtual std::u16string DatabaseFolder() const = 0;
    // A warning box, shown at most once per text until the next load.
    virtual void WarnOncePerLoad(const std::u16string& text) = 0;
    virtual CQVLogger& TableLog() = 0;

protected:
    ~IMonoTableOwner() = default;
};

class CGratings {
public:
    explicit CGratings(IMonoTableOwner& owner);

    HRESULT LoadGratings(HKEY config);
    HRESULT SaveGratings(HKEY config);

    int32_t GetCount() const { return m_Count; }
    // Bounded to 1..3; lowering it remembers the highest number since the
    // last save, so that the next save deletes the sub-keys of every grating
    // dropped on the way.
    void SetCount(int32_t count);
    // The number of the model's database entry, bounded alike: no lowering
    // by the user, so it deletes no stored grating on the next save.
    void SetModelCount(int32_t count) { m_Count = std::clamp(count, 1, kMonoMaxGratings); }
    bool IsPosition(int32_t position) const { return position >= 0 && position < m_Count; }
    // The density at a turret position; 0 outside the table.
    double GetDensity(int32_t position) const;
    void SetDensity(int32_t position, double density);
    std::u16string GetBlaze(int32_t position) const;
    void SetBlaze(int32_t position, std::u16string text);
    std::u16string GetDescription(int32_t position) const;
    void SetDescription(int32_t position, std::u16string text);
    int32_t GetStepOffset(int32_t position) const;
    void SetStepOffset(int32_t position, int32_t offset);
    int32_t GetTurretInstalled() const { return m_TurretInstalled; }
    void SetTurretInstalled(int32_t installed) { m_TurretInstalled = installed; }
    int32_t GetUseSoftwareOffsets() const { return m_UseSoftwareOffsets; }
    void SetUseSoftwareOffsets(int32_t use) { m_UseSoftwareOffsets = use ? 1 : 0; }

private:
    static bool InTable(int32_t position) { return position >= 0 && position < kMonoMaxGratings; }

    IMonoTableOwner& m_Owner;
    int32_t m_Count = 1;
    int32_t m_PreviousCount = 0;
    std::array<double, kMonoMaxGratings> m_Densities{1200.0, 1200.0, 1200.0};
    int32_t m_TurretInstalled = 1;
    int32_t m_UseSoftwareOffsets = 0;
    std::array<std::u16string, kMonoMaxGratings> m_Blazes;
    std::array<std::u16string, kMonoMaxGratings> m_Descriptions;
    std::array<int32_t, kMonoMaxGratings> m_StepOffsets{};
};

class CSlits {
public:
    explicit CSlits(IMonoTableOwner& owner);

    HRESULT LoadSlits(HKEY config);
    HRESULT SaveSlits(HKEY config);
    // Gives the converter the slit type's constants for the location, from
    // the slit database.
    HRESULT LoadSlitIniFile(int32_t slitType, int32_t location);

    static bool IsLocation(int32_t location) { return location >= 0 && location < kMonoSlitCount; }
    int32_t IsInstalled(int32_t location) const;
    // The installed value as it was set or stored (0 outside the table).
    int32_t GetInstalledValue(int32_t location) const;
    void SetInstalled(int32_t location, int32_t installed);
    int32_t GetType(int32_t location) const;
    void SetType(int32_t location, int32_t type);
    // Every location outside the table counts as manual.
    bool IsManualSlit(int32_t location) const;
    void SetCalibrationType(int32_t location, int32_t calType);
    double GetManualWidth(int32_t location) const;
    void SetManualWidth(int32_t location, double width);
    double GetManualSpeed(int32_t location) const;
    void SetManualSpeed(int32_t location, double speed);
    // The last width moved to or read; kMonoUnset when none.
    double GetLastPosition(int32_t location) const;
    void SetLastPosition(int32_t location, double width);
    // "type,location" with the location 1..6: installs the slit. False (and
    // nothing changed) for a text without ',' or a location outside 1..6.
    bool AddSlitFromText(std::u16string_view text);
    bool IsValidSlitType(int32_t type) const { return type >= 0 && type <= m_MaxType; }
    // The highest slit type the database lists becomes the maximum type.
    void SetMaxIndex(int32_t maximum) {
        if (maximum > 0) m_MaxType = maximum;
    }
    const std::u16string& GetDBFileSpec() const { return m_DBFileSpec; }
    void SetDBFileSpec(std::u16string spec) {
        if (!spec.empty()) m_DBFileSpec = std::move(spec);
    }

private:
    IMonoTableOwner& m_Owner;
    std::array<int32_t, kMonoSlitCount> m_Types{12, 12, 12, 12, 12, 12};
    std::array<int32_t, kMonoSlitCount> m_Installed{};
    std::array<double, kMonoSlitCount> m_ManualWidths{};
    std::array<double, kMonoSlitCount> m_ManualSpeeds{1000.0, 1000.0, 1000.0,
                                                      1000.0, 1000.0, 1000.0};
    std::array<bool, kMonoSlitCount> m_Manual{};
    int32_t m_Total = kMonoSlitCount;
    std::u16string m_FileName = kSlitDBFileName;
    int32_t m_MaxType = 50;
    std::u16string m_DBFileSpec;
    std::map<int32_t, double> m_LastPositions;
};

class CShutters {
public:
    explicit CShutters(IMonoTableOwner& owner) : m_Owner(owner) {}

    HRESULT LoadShutters(HKEY config);
    HRESULT SaveShutters(HKEY config);
    // 0 front, 1 side; 0 outside the table.
    int32_t IsInstalled(int32_t shutter) const;
    void SetInstalled(int32_t shutter, int32_t installed);

private:
    IMonoTableOwner& m_Owner;
    int32_t m_Total = kMonoShutterCount;
    std::array<int32_t, kMonoShutterCount> m_Installed{};
};

class CMirrors {
public:
    explicit CMirrors(IMonoTableOwner& owner);

    HRESULT LoadMirrors(HKEY config);
    HRESULT SaveMirrors(HKEY config);

    static bool IsMirror(int32_t mirror) { return mirror == 0 || mirror == 1; }
    int32_t IsInstalled(int32_t mirror) const { return IsMirror(mirror) ? m_Installed[mirror] : 0; }
    void SetInstalled(int32_t mirror, int32_t installed) {
        if (IsMirror(mirror)) m_Installed[mirror] = installed;
    }
    int32_t IsDeclared(int32_t mirror) const { return IsMirror(mirror) ? m_Declared[mirror] : 0; }
    // A fixed lateral mirror (1) sits at the side (3).
    void SetMirrorType(int32_t mirror, int32_t type);
    int32_t GetMirrorType(int32_t mirror) const { return IsMirror(mirror) ? m_Types[mirror] : 0; }
    void SetDefaultLocation(int32_t mirror, int32_t location) {
        if (IsMirror(mirror)) m_DefaultLocations[mirror] = location;
    }
    int32_t GetDefaultLocation(int32_t mirror) const {
        return IsMirror(mirror) ? m_DefaultLocations[mirror] : 2;
    }
    void SetMirrorPosition(int32_t mirror, int32_t location) { m_Positions[mirror] = location; }
    // -1 until known.
    int32_t GetMirrorPosition(int32_t mirror) const;
    // "type,number" with the number 1 (entrance) or 2 (exit).
    void AddDatabaseMirror(std::u16string_view text);
    // "number,location" with the location 3 (front) or 4 (side).
    void SetDatabaseDefaultLocation(std::u16string_view text);
    void InitMirrorPositions();

private:
    IMonoTableOwner& m_Owner;
    std::array<int32_t, kMonoMirrorCount> m_Installed{1, 1};
    std::array<int32_t, kMonoMirrorCount> m_Declared{};
    std::array<int32_t, kMonoMirrorCount> m_Types{};
    std::array<int32_t, kMonoMirrorCount> m_DefaultLocations{2, 2};
    int32_t m_Total = kMonoMirrorCount;
    std::map<int32_t, int32_t> m_Positions;
};
