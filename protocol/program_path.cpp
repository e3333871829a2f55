/*
 * Resolves the program's path once, on the first call, and keeps the result in a function-local
 * static for later callers.
 */
#include "protocol/program_path.h"

#include <cstdlib>
#include <system_error>

namespace protocol {

const std::filesystem::path& programPath() {
    static const std::filesystem::path path = [] {
        if (const char* given = std::getenv(kProgramPathEnvironment); given && *given) {
            const std::filesystem::path launcher(given);
            if (launcher.is_absolute()) return launcher.lexically_normal();
        }
        std::error_code ec;
        std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        return ec ? std::filesystem::path() : exe;
    }();
    return path;
}

// The read must come first: after unsetenv, a first programPath() call could no longer see the
// variable.
void settleProgramPath() {
    (void)programPath();
    ::unsetenv(kProgramPathEnvironment);
}

}  // namespace protocol
