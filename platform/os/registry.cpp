#include "platform/os/registry.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/os/folders.h"
#include "platform/os/text.h"

namespace kestrola::os {

namespace {

struct OpenKey {
    RegRoot root;
    RegPath path;
};

struct RegistryState {
    std::mutex mutex;
    std::unique_ptr<RegistryStore> store;
    std::map<HKEY, OpenKey> handles;
    HKEY next = 1;
};

RegistryState& state() {
    static RegistryState s;
    return s;
}

std::optional<OpenKey> lookup(HKEY key) {
    if (key >= HKEY_CLASSES_ROOT && key <= HKEY_USERS) {
        return OpenKey{static_cast<RegRoot>(key - HKEY_CLASSES_ROOT), {}};
    }
    std::lock_guard lock(state().mutex);
    const auto it = state().handles.find(key);
    if (it == state().handles.end()) return std::nullopt;
    return it->second;
}

std::optional<OpenKey> below(HKEY parent, const char16_t* subKey) {
    auto key = lookup(parent);
    if (!key) return std::nullopt;
    for (auto& part : splitRegPath(subKey ? std::u16string_view(subKey) : u"")) {
        key->path.push_back(std::move(part));
    }
    return key;
}

HKEY addHandle(OpenKey key) {
    std::lock_guard lock(state().mutex);
    const HKEY h = state().next++;
    if (state().next >= HKEY_CLASSES_ROOT) state().next = 1;
    state().handles[h] = std::move(key);
    return h;
}

std::u16string_view nameOf(const char16_t* name) {
    return name ? name : u"";
}

// Copies bytes into a caller buffer the registry way.
LSTATUS deliver(const RegValue& v, uint32_t* type, uint8_t* data, uint32_t* size) {
    if (type) *type = v.type;
    if (size == nullptr) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    const auto needed = static_cast<uint32_t>(v.data.size());
    if (data == nullptr) {
        *size = needed;
        return ERROR_SUCCESS;
    }
    if (*size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    std::copy(v.data.begin(), v.data.end(), data);
    *size = needed;
    return ERROR_SUCCESS;
}

LSTATUS deliverName(const std::u16string& name, char16_t* buffer, uint32_t* length) {
    if (buffer == nullptr || length == nullptr) return ERROR_INVALID_PARAMETER;
    if (*length <= name.size()) return ERROR_MORE_DATA;
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = 0;
    *length = static_cast<uint32_t>(name.size());
    return ERROR_SUCCESS;
}

std::vector<uint8_t> textBytes(std::u16string_view text) {
    std::vector<uint8_t> bytes;
    for (char16_t u : text) {
        bytes.push_back(static_cast<uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<uint8_t>(u >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

}  // namespace

RegistryStore& registryStore() {
    std::lock_guard lock(state().mutex);
    if (!state().store) {
        state().store = std::make_unique<RegistryStore>(configFolder() / "registry",
                                                        installRoot() / "REGISTRY");
    }
    return *state().store;
}

void resetRegistryForTests(const std::filesystem::path& userFolder,
                           const std::filesystem::path& manifestFolder) {
    std::lock_guard lock(state().mutex);
    state().store = std::make_unique<RegistryStore>(userFolder, manifestFolder);
    state().handles.clear();
}

LSTATUS regOpenKey(HKEY parent, const char16_t* subKey, HKEY* result) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    auto key = below(parent, subKey);
    if (!key) return ERROR_INVALID_HANDLE;
    if (!registryStore().keyExists(key->root, key->path)) return ERROR_FILE_NOT_FOUND;
    *result = addHandle(std::move(*key));
    return ERROR_SUCCESS;
}

LSTATUS regCreateKey(HKEY parent, const char16_t* subKey, HKEY* result) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    auto key = below(parent, subKey);
    if (!key) return ERROR_INVALID_HANDLE;
    if (const LSTATUS r = registryStore().createKey(key->root, key->path); r != ERROR_SUCCESS) {
        return r;
    }
    *result = addHandle(std::move(*key));
    return ERROR_SUCCESS;
}

LSTATUS regCloseKey(HKEY key) {
    if (key >= HKEY_CLASSES_ROOT && key <= HKEY_USERS) return ERROR_SUCCESS;
    std::lock_guard lock(state().mutex);
    return state().handles.erase(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS regQueryValue(HKEY key, const char16_t* name, uint32_t* type, uint8_t* data,
                      uint32_t* size) {
    const auto k = lookup(key);
    if (!k) return ERROR_INVALID_HANDLE;
    const auto v = registryStore().value(k->root, k->path, nameOf(name));
    if (!v) return ERROR_FILE_NOT_FOUND;
    return deliver(*v, type, data, size);
}

LSTATUS regSetValue(HKEY key, const char16_t* name, uint32_t type, const uint8_t* data,
                    uint32_t size) {
    const auto k = lookup(key);
    if (!k) return ERROR_INVALID_HANDLE;
    if (data == nullptr && size > 0) return ERROR_INVALID_PARAMETER;
    RegValue v{type, data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>{}};
    return registryStore().setValue(k->root, k->path, nameOf(name), std::move(v));
}

LSTATUS regDeleteValue(HKEY key, const char16_t* name) {
    const auto k = lookup(key);
    if (!k) return ERROR_INVALID_HANDLE;
    return registryStore().deleteValue(k->root, k->path, nameOf(name));
}

LSTATUS regDeleteKey(HKEY parent, const char16_t* subKey) {
    const auto k = below(parent, subKey);
    if (!k) return ERROR_INVALID_HANDLE;
    if (k->path.empty()) return ERROR_ACCESS_DENIED;  // roots cannot go
    return registryStore().deleteKey(k->root, k->path, false);
}

LSTATUS regDeleteTree(HKEY parent, const char16_t* subKey) {
    const auto k = below(parent, subKey);
    if (!k) return ERROR_INVALID_HANDLE;
    if (subKey != nullptr && *subKey != 0) return registryStore().deleteKey(k->root, k->path, true);
    // Only the contents: every subkey and value of the key itself.
    RegistryStore& store = registryStore();
    LSTATUS result = ERROR_SUCCESS;
    for (const auto& child :
         store.subkeyNames(k->root, k->path).value_or(std::vector<std::u16string>{})) {
        RegPath p = k->path;
        p.push_back(child);
        if (const LSTATUS r = store.deleteKey(k->root, p, true); r != ERROR_SUCCESS) result = r;
    }
    for (const auto& value :
         store.valueNames(k->root, k->path).value_or(std::vector<std::u16string>{})) {
        if (const LSTATUS r = store.deleteValue(k->root, k->path, value); r != ERROR_SUCCESS) {
            result = r;
        }
    }
    return result;
}

LSTATUS regEnumKey(HKEY key, uint32_t index, char16_t* name, uint32_t* nameLength) {
    const auto k = lookup(key);
    if (!k) return ERROR_INVALID_HANDLE;
    const auto names = registryStore().subkeyNames(k->root, k->path);
    if (!names) return ERROR_KEY_DELETED;
    if (index >= names->size()) return ERROR_NO_MORE_ITEMS;
    return deliverName((*names)[index], name, nameLength);
}

LSTATUS regEnumValue(HKEY key, uint32_t index, char16_t* name, uint32_t* nameLength, uint32_t* type,
                     uint8_t* data, uint32_t* size) {
    const auto k = lookup(key);
    if (!k) return ERROR_INVALID_HANDLE;
    RegistryStore& store = registryStore();
    const auto names = store.valueNames(k->root, k->path);
    if (!names) return ERROR_KEY_DELETED;
    if (index >= names->size()) return ERROR_NO_MORE_ITEMS;
    if (const LSTATUS r = deliverName((*names)[index], name, nameLength); r != ERROR_SUCCESS) {
        return r;
    }
    const auto v = store.value(k->root, k->path, (*names)[index]);
    if (!v) return ERROR_KEY_DELETED;
    return deliver(*v, type, data, size);
}

LSTATUS regQueryInfoKey(HKEY key, uint32_t* subKeys, uint32_t* values) {
    const auto k = lookup(key);
    if (!k) return ERROR_INVALID_HANDLE;
    RegistryStore& store = registryStore();
    const auto keys = store.subkeyNames(k->root, k->path);
    const auto vals = store.valueNames(k->root, k->path);
    if (!keys || !vals) return ERROR_KEY_DELETED;
    if (subKeys) *subKeys = static_cast<uint32_t>(keys->size());
    if (values) *values = static_cast<uint32_t>(vals->size());
    return ERROR_SUCCESS;
}

std::optional<uint32_t> regGetDword(HKEY root, std::u16string_view path, std::u16string_view name) {
    const auto k = lookup(root);
    if (!k) return std::nullopt;
    RegPath p = k->path;
    for (auto& part : splitRegPath(path)) p.push_back(std::move(part));
    const auto v = registryStore().value(k->root, p, name);
    if (!v || v->data.size() != 4 || (v->type != REG_DWORD && v->type != REG_BINARY)) {
        return std::nullopt;
    }
    const auto& d = v->data;
    return uint32_t{d[0]} | uint32_t{d[1]} << 8 | uint32_t{d[2]} << 16 | uint32_t{d[3]} << 24;
}

std::optional<std::u16string> regGetString(HKEY root, std::u16string_view path,
                                           std::u16string_view name) {
    const auto k = lookup(root);
    if (!k) return std::nullopt;
    RegPath p = k->path;
    for (auto& part : splitRegPath(path)) p.push_back(std::move(part));
    const auto v = registryStore().value(k->root, p, name);
    if (!v || (v->type != REG_SZ && v->type != REG_EXPAND_SZ && v->type != REG_MULTI_SZ)) {
        return std::nullopt;
    }
    std::u16string text;
    for (size_t i = 0; i + 1 < v->data.size(); i += 2) {
        text += static_cast<char16_t>(v->data[i] | v->data[i + 1] << 8);
    }
    // Texts stored without their zero are read whole; one stored with it ends there.
    if (v->type != REG_MULTI_SZ) {
        const size_t zero = text.find(char16_t(0));
        if (zero != std::u16string::npos) text.resize(zero);
    } else {
        while (!text.empty() && text.back() == 0) text.pop_back();
    }
    return text;
}

LSTATUS regSetDword(HKEY root, std::u16string_view path, std::u16string_view name, uint32_t value) {
    HKEY key = 0;
    const std::u16string p(path);
    if (const LSTATUS r = regCreateKey(root, p.c_str(), &key); r != ERROR_SUCCESS) return r;
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    const std::u16string n(name);
    const LSTATUS r = regSetValue(key, n.c_str(), REG_DWORD, bytes, 4);
    regCloseKey(key);
    return r;
}

LSTATUS regSetString(HKEY root, std::u16string_view path, std::u16string_view name,
                     std::u16string_view value, uint32_t type) {
    HKEY key = 0;
    const std::u16string p(path);
    if (const LSTATUS r = regCreateKey(root, p.c_str(), &key); r != ERROR_SUCCESS) return r;
    const std::vector<uint8_t> bytes = textBytes(value);
    const std::u16string n(name);
    const LSTATUS r =
        regSetValue(key, n.c_str(), type, bytes.data(), static_cast<uint32_t>(bytes.size()));
    regCloseKey(key);
    return r;
}

std::vector<std::u16string> regSubkeyNames(HKEY root, std::u16string_view path) {
    const auto k = lookup(root);
    if (!k) return {};
    RegPath p = k->path;
    for (auto& part : splitRegPath(path)) p.push_back(std::move(part));
    return registryStore().subkeyNames(k->root, p).value_or(std::vector<std::u16string>{});
}

}  // namespace kestrola::os
