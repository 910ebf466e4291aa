#include "app/gui/commands/command_job.h"

#include <cstring>

#include "sdk/name_key.h"

namespace {

static_assert(sizeof(VQCommandProc) <= sizeof(CVQPar::m_aValue),
              "a method pointer travels in the record's 8 value bytes");

int32_t Key(const char* name) {
    return static_cast<int32_t>(GetHash(name));
}

CVQPar MethodRecord(VQCommandProc method) {
    CVQPar record;
    record.m_nKind = VQ_BLOCK_FLAG;
    std::memcpy(record.m_aValue, &method, sizeof method);
    return record;
}

VQCommandProc MethodOf(const CVQPar& record) {
    VQCommandProc method = nullptr;
    std::memcpy(&method, record.m_aValue, sizeof method);
    return method;
}

CVQPar Named(const char* name, CVQPar record) {
    record.m_nKey = Key(name);
    return record;
}

}  // namespace

void VQCommandJob::ToRecords(CVQPar (&records)[kRecords]) const {
    records[0] = Named("Flags", CVQPar(static_cast<int32_t>(flags)));
    records[1] = Named("Method", MethodRecord(method));
    records[2] = Named("Object", CVQPar(object));
    records[3] = Named("Param1", CVQPar(param1));
    records[4] = Named("Param2", CVQPar(param2));
    records[5] = Named("Status", CVQPar(static_cast<void*>(ctx)));
}

bool VQCommandJob::FromRecords(const CVQPar* records, int32_t count, VQCommandJob& job) {
    if (!records || count != kRecords) return false;
    if (records[0].m_nKey != Key("Flags") || records[1].m_nKey != Key("Method") ||
        records[5].m_nKey != Key("Status"))
        return false;
    job.flags = static_cast<uint32_t>(records[0].m_nValue);
    job.method = MethodOf(records[1]);
    job.object = records[2].m_pValue;
    job.param1 = records[3].m_nValue;
    job.param2 = records[4].m_nValue;
    job.ctx = static_cast<CVQStatus*>(records[5].m_pValue);
    return true;
}
