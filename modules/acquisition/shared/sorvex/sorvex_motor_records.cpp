/*
 * Writes a motor's record into the configuration tree from a table row, and locates the integer
 * through which a "GetDiode" call gets its answer.
 */
#include "sorvex_motor_records.h"

#include "sdk/name_key.h"

void WriteMotorRecord(const CVQVar& config, int32_t moduleKey, const VQMotorRecord& r) {
    config["Hardware"]["Selectors"][r.id] = static_cast<int32_t>(GetHash("Instrument"));
    const CVQVar entry = config["Hardware"]["Motors"][r.id][moduleKey];
    entry["ID"] = r.id;
    entry["Name"] = r.name;
    entry["Mode"].SetDefault(r.newMode);
    // The two kept bits survive while the rest is replaced: a stored 0x10005 with a startMode of
    // 0x20 becomes 0x10021. On a new record they come from newMode, which is why SetDefault runs
    // first.
    entry["Mode"] = (static_cast<int32_t>(entry["Mode"]) & 0x10001) | r.startMode;
    for (const VQRecordValue& v : r.values) entry[v.name].SetDefault(v.value);
    for (size_t i = 0; i < r.steps.size(); ++i) entry["Steps"][static_cast<int32_t>(i)].SetDefault(r.steps[i]);
    for (size_t i = 0; i < r.stopValues.size(); ++i)
        entry["Values"][static_cast<int32_t>(i)].SetDefault(r.stopValues[i]);
    for (size_t i = 0; i < r.stopNames.size(); ++i)
        entry["Names"][static_cast<int32_t>(i)].SetDefault(r.stopNames[i]);
}

int32_t* DiodeValue(CVQParList* params, int32_t& local) {
    if (!params || params->m_nCount < 1) return &local;
    // Without a "Value" entry the read answers in the closing entry.
    CVQPar* entry = params->FindParam("Value");
    if (!entry) entry = &params->m_pData[params->m_nCount - 1];
    // The flag alone is not enough: with a null pointer the entry's own m_nValue is used.
    if ((entry->m_nKind & VQ_BLOCK_FLAG) && entry->m_pValue) return static_cast<int32_t*>(entry->m_pValue);
    return &entry->m_nValue;
}
