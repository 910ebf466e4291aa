#include "hardware/QVHardware/controller_selection.h"

#include <cctype>
#include <charconv>
#include <system_error>
#include <map>
#include <mutex>

#include "hardware/support/com_error.h"

namespace {

struct Catalog {
    std::mutex lock;
    std::map<int32_t, QVControllerClass> fixed;
    std::map<int32_t, QVControllerMaker> kinds;
    std::map<std::string, QVControllerClass> probes;
    std::map<int32_t, QVControllerClass> usbTypes;
    std::map<int32_t, QVControllerClass> usbProducts;
};

Catalog& catalog() {
    static Catalog instance;
    return instance;
}

std::unique_ptr<CQVControllerBase> createChecked(const QVControllerClass& cls,
                                                 const QVControllerContext& context,
                                                 const char* caller) {
    const char* function = cls.function.empty() ? caller : cls.function.c_str();
    auto attempt = [&]() -> std::unique_ptr<CQVControllerBase> {
        std::unique_ptr<CQVControllerBase> controller = cls.make(context);
        if (!controller || !cls.probe || controller->IsHardwarePresent()) return controller;
        if (context.logger && !cls.noHardwareTrace.empty())
            context.logger->Log(1, cls.noHardwareTrace.c_str(), function);
        return nullptr;
    };
    if (!cls.catchesComErrors) return attempt();
    try {
        return attempt();
    } catch (const _com_error&) {
        return nullptr;
    }
}

}  // namespace

bool QVIsFixedControllerType(int32_t type) {
    if (type < 2 || type > 46) return false;
    if (type >= 16 && type <= 30) return false;
    return type != 7 && type != 32 && type != 43;
}

void QVRegisterFixedController(int32_t type, QVControllerClass cls) {
    std::lock_guard guard(catalog().lock);
    catalog().fixed[type] = std::move(cls);
}

void QVRegisterControllerKind(int32_t kind, QVControllerMaker make) {
    std::lock_guard guard(catalog().lock);
    catalog().kinds[kind] = std::move(make);
}

void QVRegisterControllerProbe(const std::string& name, QVControllerClass cls) {
    std::lock_guard guard(catalog().lock);
    catalog().probes[name] = std::move(cls);
}

void QVRegisterUSBTypeController(int32_t type, QVControllerClass cls) {
    std::lock_guard guard(catalog().lock);
    catalog().usbTypes[type] = std::move(cls);
}

void QVRegisterUSBProductController(uint16_t productId, QVControllerClass cls) {
    std::lock_guard guard(catalog().lock);
    catalog().usbProducts[productId] = std::move(cls);
}

std::unique_ptr<CQVControllerBase> QVCreateUSBController(int32_t kind, int32_t key,
                                                         const QVControllerContext& context,
                                                         QVControllerClass* used) {
    QVControllerClass chosen;
    {
        std::lock_guard guard(catalog().lock);
        auto& map = kind == 0 ? catalog().usbTypes : catalog().usbProducts;
        const auto it = map.find(key);
        if (it == map.end()) return nullptr;
        chosen = it->second;
    }
    if (used) *used = chosen;
    return createChecked(chosen, context, "CQVControllerInterface::GetUSBDevController");
}

void QVResetControllerCatalogForTests() {
    std::lock_guard guard(catalog().lock);
    catalog().usbTypes.clear();
    catalog().usbProducts.clear();
    catalog().fixed.clear();
    catalog().kinds.clear();
    catalog().probes.clear();
}

std::optional<QVControllerClass> QVFixedControllerClassForTests(int32_t controllerType) {
    std::lock_guard guard(catalog().lock);
    const auto it = catalog().fixed.find(controllerType);
    if (it == catalog().fixed.end()) return std::nullopt;
    return it->second;
}

std::optional<QVControllerClass> QVControllerProbeClassForTests(const std::string& name) {
    std::lock_guard guard(catalog().lock);
    const auto it = catalog().probes.find(name);
    if (it == catalog().probes.end()) return std::nullopt;
    return it->second;
}

int32_t QVLockinWayOf(const std::string& connection) {
    const std::string kind = connection.substr(0, connection.find(':'));
    if (kind == "SERIAL") return 2;
    if (kind == "GPIB") return 1;
    if (kind == "IP") return 3;
    return 0;
}

int32_t QVControllerKindOf(std::string_view reply) {
    std::string text(reply.empty() ? std::string_view() : reply.substr(1));
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static const struct {
        const char* keyword;
        int32_t kind;
    } kKeywords[] = {
        {"CCD_TRICENIR", 8}, {"CCD_TRICEN", 1}, {"CCD_QUESSEN", 2}, {"ASHV", 3},    {"ASHK", 4},
        {"QUADREL", 5},      {"ORDAVEX", 7},    {"PXN2", 6},        {"HARLUNE", 9},
    };
    for (const auto& k : kKeywords)
        if (text.find(k.keyword) != std::string::npos) return k.kind;
    // No keyword: the text carries the controller's version number.
    size_t at = 0;
    while (at < text.size() && static_cast<unsigned char>(text[at]) < '0') ++at;
    size_t end = at;
    bool point = false;
    while (end < text.size() &&
           (std::isdigit(static_cast<unsigned char>(text[end])) || (text[end] == '.' && !point))) {
        point = point || text[end] == '.';
        ++end;
    }
    // Read with its point whatever the program's locale.
    double version = 0.0;
    const auto read = std::from_chars(text.data() + at, text.data() + end, version);
    if (read.ec == std::errc::result_out_of_range) {
        // Too large for a double when a digit other than 0 stands before
        // the point; otherwise too small to tell from 0.
        const std::string_view whole(text.data() + at, end - at);
        const std::string_view integral = whole.substr(0, whole.find('.'));
        return integral.find_first_not_of('0') == std::string_view::npos ? 3 : 0;
    }
    return version <= 3.1 ? 3 : 0;
}

std::unique_ptr<CQVControllerBase> QVCreateFixedController(const QVControllerContext& context,
                                                           bool* registered) {
    QVControllerClass cls;
    {
        std::lock_guard guard(catalog().lock);
        const auto it = catalog().fixed.find(context.controllerType);
        *registered = it != catalog().fixed.end();
        if (!*registered) return nullptr;
        cls = it->second;
    }
    return createChecked(cls, context, "CQVControllerInterface::ConnectToController");
}

std::unique_ptr<CQVControllerBase> QVCreateSerialController(const QVControllerContext& context,
                                                            std::string_view reply) {
    const int32_t kind = QVControllerKindOf(reply);
    if (context.logger)
        context.logger->Log(2200, "Determining Controller Type from string[%s]",
                            std::string(reply).c_str());
    QVControllerMaker make;
    {
        std::lock_guard guard(catalog().lock);
        const auto it = catalog().kinds.find(kind);
        if (kind == 0 || it == catalog().kinds.end()) return nullptr;
        make = it->second;
    }
    return make(context);
}

std::unique_ptr<CQVControllerBase> QVRunControllerProbe(const std::string& name,
                                                        const QVControllerContext& context) {
    QVControllerClass cls;
    {
        std::lock_guard guard(catalog().lock);
        const auto it = catalog().probes.find(name);
        if (it == catalog().probes.end()) return nullptr;
        cls = it->second;
    }
    const std::string function = "CQVControllerInterface::" + name;
    return createChecked(cls, context, function.c_str());
}
