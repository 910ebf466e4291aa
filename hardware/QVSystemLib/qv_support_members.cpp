// Member tables of the support interfaces: dispatch ids, kinds and parameter
// types, from which late binding and type information come.

#include "hardware/QVSystemLib/qv_type_library.h"

#include "hardware/QVSystemLib/qv_dispatch_args.h"
#include "hardware/QVSystemLib/qv_interfaces.h"
#include "hardware/QVSystemLib/qv_member_chain.h"

namespace QVSYSTEMLIBLib {

using namespace kestrola::com;

namespace {

constexpr MemberInfo kIQVLoggerOwn[] = {
    methodNoResult<&IQVLogger::Log>(u"Log", 1, 5),
    propGet<&IQVLogger::get_FileName>(u"FileName", 2),
    propPut<&IQVLogger::put_FileName>(u"FileName", 2),
    propGet<&IQVLogger::get_FilePath>(u"FilePath", 3),
    propPut<&IQVLogger::put_FilePath>(u"FilePath", 3),
    propGet<&IQVLogger::get_LoggingLevel>(u"LoggingLevel", 4),
    propPut<&IQVLogger::put_LoggingLevel>(u"LoggingLevel", 4),
    propGet<&IQVLogger::get_MaxBackupFiles>(u"MaxBackupFiles", 5),
    propPut<&IQVLogger::put_MaxBackupFiles>(u"MaxBackupFiles", 5),
    propGet<&IQVLogger::get_MaxFileSizeKB>(u"MaxFileSizeKB", 6),
    propPut<&IQVLogger::put_MaxFileSizeKB>(u"MaxFileSizeKB", 6),
};

constexpr MemberInfo kIQVExpParamListOwn[] = {
    methodNoResult<&IQVExpParamList::Clear>(u"Clear", 1),
    methodNoResult<&IQVExpParamList::AddParameter>(u"AddParameter", 2),
    method<&IQVExpParamList::GetParameterByType>(u"GetParameterByType", 3),
    method<&IQVExpParamList::GetFirstParameter>(u"GetFirstParameter", 4),
    method<&IQVExpParamList::GetNextParameter>(u"GetNextParameter", 5),
    methodNoResult<&IQVExpParamList::UpdateParameterByType>(u"UpdateParameterByType", 6),
    methodNoResult<&IQVExpParamList::Save>(u"Save", 7),
    methodNoResult<&IQVExpParamList::Load>(u"Load", 8),
};

constexpr MemberInfo kIQVExperimentRequiredOwn[] = {
    methodNoResult<&IQVExperimentRequired::ActionSet>(u"ActionSet", 1),
    methodNoResult<&IQVExperimentRequired::ActionGet>(u"ActionGet", 2),
    methodNoResult<&IQVExperimentRequired::ValidateSet>(u"ValidateSet", 3),
    methodNoResult<&IQVExperimentRequired::ValidateGet>(u"ValidateGet", 4),
};

}  // namespace

template <>
const InterfaceInfo& infoOf<IQVLogger>() {
    static constexpr InterfaceInfo info = describe<IQVLogger>(u"IQVLogger", kIQVLoggerOwn);
    return info;
}

template <>
const InterfaceInfo& infoOf<IQVExpParamList>() {
    static constexpr InterfaceInfo info =
        describe<IQVExpParamList>(u"IQVExpParamList", kIQVExpParamListOwn);
    return info;
}

template <>
const InterfaceInfo& infoOf<IQVExperimentRequired>() {
    static constexpr InterfaceInfo info =
        describe<IQVExperimentRequired>(u"IQVExperimentRequired", kIQVExperimentRequiredOwn);
    return info;
}

}  // namespace QVSYSTEMLIBLib
