#pragma once
// A change to a data object: backed up before (mode not 0) and, with bit 0 of
// the mode, restored when the change failed, was stopped, or ran the tree out
// of memory. The progress display is ended in every case. The step's named
// parameters (or none) go with the History entry of the backup.

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/vq_data_codes.h"
#include "sdk/vq_root.h"
#include "sdk/vq_status.h"

class CVQDataBackup {
public:
    CVQDataBackup(int32_t dataID, int32_t mode, const char* title, const VQNamedValueList* params,
                  CVQStatus* ctx, HRESULT initialResult = S_OK);
    ~CVQDataBackup();
    CVQDataBackup(const CVQDataBackup&) = delete;
    CVQDataBackup& operator=(const CVQDataBackup&) = delete;

    int32_t m_nMode;
    int32_t m_nDataID;
    HRESULT m_hResult;  // the change's result, set by the caller
    int32_t m_nFailuresAtStart = 0;
    CVQStatus* m_pCtx;
};

// The named parameters of one History entry, in order. Texts are copied in,
// so the builder may be copied or returned; names are literals. The list from
// `List` is valid until the builder changes or ends.
class CVQNamedValues {
public:
    CVQNamedValues& Int(const char* name, int32_t value) {
        m_Entries.push_back({name, VQ_INT, value, 0.0, 0});
        return *this;
    }
    CVQNamedValues& Double(const char* name, double value) {
        m_Entries.push_back({name, VQ_DOUBLE, 0, value, 0});
        return *this;
    }
    CVQNamedValues& Text(const char* name, std::string value) {
        m_Entries.push_back({name, VQ_TEXT, 0, 0.0, m_Texts.size()});
        m_Texts.push_back(std::move(value));
        return *this;
    }
    CVQNamedValues& WText(const char* name, std::u16string value) {
        m_Entries.push_back({name, VQ_WTEXT, 0, 0.0, m_WTexts.size()});
        m_WTexts.push_back(std::move(value));
        return *this;
    }
    const VQNamedValueList* List() {
        m_Items.assign(m_Entries.size(), VQNamedValue{});
        for (size_t n = 0; n < m_Entries.size(); ++n) {
            const Entry& e = m_Entries[n];
            VQNamedValue& item = m_Items[n];
            item.name = e.name;
            item.kind = e.kind;
            if (e.kind == VQ_INT) item.value.i = e.i;
            if (e.kind == VQ_DOUBLE) item.value.d = e.d;
            if (e.kind == VQ_TEXT) item.value.text = m_Texts[e.text].c_str();
            if (e.kind == VQ_WTEXT) item.value.wtext = m_WTexts[e.text].c_str();
        }
        m_List = {static_cast<int32_t>(m_Items.size()), m_Items.data()};
        return &m_List;
    }

private:
    struct Entry {
        const char* name;
        int32_t kind;
        int32_t i;
        double d;
        size_t text;  // index into the texts of its kind
    };
    std::vector<Entry> m_Entries;
    std::vector<std::string> m_Texts;
    std::vector<std::u16string> m_WTexts;
    std::vector<VQNamedValue> m_Items;
    VQNamedValueList m_List{};
};
