/*
 * Installs a check that finds the program's path, passes it on with a callback that registers from
 * the program's folder, and returns the notice as UTF-16.
 */
#include "app/program/registration_wiring.h"

#include <filesystem>
#include <string>

#include "app/core/application.h"
#include "platform/os/text.h"
#include "tools/registration/file_types.h"
#include "tools/registration/server_registration.h"

namespace reg = kestrola::registration;

void VQWireRegistration(VQApplicationWiring& wiring) {
    // The wiring is captured by reference, so it must outlive this function; its program file is
    // read only when the check runs.
    wiring.registrationCheck = [&wiring](bool force) -> std::u16string {
        std::filesystem::path program = wiring.programFile;
        if (program.empty()) {
            std::error_code error;
            program = std::filesystem::read_symlink("/proc/self/exe", error);
            if (error) return {};
        }
        const std::filesystem::path folder = program.parent_path();
        const std::string notice = reg::StartUpCheck(program, force, reg::UserDataHome(),
                                                     [folder] { reg::RunRegistration(folder); });
        return kestrola::os::utf8ToUtf16(notice);
    };
}
