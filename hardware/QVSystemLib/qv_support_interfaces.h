#pragma once
// The logger interface and the experiment interfaces.
//
// Methods are in slot order; a property's halves are get_<Name> and
// put_<Name>. The dispatch ids and late binding come from the member tables
// (infoOf<Interface>() in qv_type_library.h).

#include "hardware/QVSystemLib/qv_enums.h"
#include "hardware/QVSystemLib/qv_interfaces_fwd.h"

namespace QVSYSTEMLIBLib {

struct IQVLogger : IDispatch {
    static constexpr IID iid = makeGuid("{572C08BD-7991-43A9-924C-DC4C670DF2FD}");
    using Base = IDispatch;
    virtual HRESULT Log(logLevel level, BSTR formatString, BSTR functionName, VARIANT vt1,
                        VARIANT vt2, VARIANT vt3, VARIANT vt4, VARIANT vt5) = 0;
    virtual HRESULT get_FileName(BSTR* pVal) = 0;
    virtual HRESULT put_FileName(BSTR newVal) = 0;
    virtual HRESULT get_FilePath(BSTR* pVal) = 0;
    virtual HRESULT put_FilePath(BSTR newVal) = 0;
    virtual HRESULT get_LoggingLevel(logLevel* pVal) = 0;
    virtual HRESULT put_LoggingLevel(logLevel newVal) = 0;
    virtual HRESULT get_MaxBackupFiles(int32_t* pVal) = 0;
    virtual HRESULT put_MaxBackupFiles(int32_t newVal) = 0;
    virtual HRESULT get_MaxFileSizeKB(int32_t* pVal) = 0;
    virtual HRESULT put_MaxFileSizeKB(int32_t newVal) = 0;
};

struct IQVExpParamList : IDispatch {
    static constexpr IID iid = makeGuid("{E3CB8323-480B-4416-829B-4A0A3B385B94}");
    using Base = IDispatch;
    virtual HRESULT Clear() = 0;
    virtual HRESULT AddParameter(qvExpOpParamType type, VARIANT Val) = 0;
    virtual HRESULT GetParameterByType(qvExpOpParamType type, VARIANT* Val) = 0;
    virtual HRESULT GetFirstParameter(qvExpOpParamType* type, VARIANT* Val) = 0;
    virtual HRESULT GetNextParameter(qvExpOpParamType* type, VARIANT* Val) = 0;
    virtual HRESULT UpdateParameterByType(qvExpOpParamType type, VARIANT param) = 0;
    virtual HRESULT Save(IXMLDOMDocument* pDoc, IXMLDOMNode* pNode) = 0;
    virtual HRESULT Load(IXMLDOMNode* node) = 0;
};

struct IQVExperimentRequired : IDispatch {
    static constexpr IID iid = makeGuid("{21929A3B-82EA-43F5-B12A-3C0B28723F1C}");
    using Base = IDispatch;
    virtual HRESULT ActionSet(qvExpCommand cmd, IQVExpParamList* params) = 0;
    virtual HRESULT ActionGet(qvExpCommand cmd, IQVExpParamList* params) = 0;
    virtual HRESULT ValidateSet(qvExpCommand cmd, IQVExpParamList* params) = 0;
    virtual HRESULT ValidateGet(qvExpCommand cmd, IQVExpParamList* params) = 0;
};

}  // namespace QVSYSTEMLIBLib
