// The program's own dlopen, ahead of the C library's in the process's
// symbol scope (the link exports it): a bare ICU library name is looked for
// only in the folder of the ICU already loaded (platform/library_lookup.h);
// every other call goes to the C library's dlopen as it is.

#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "platform/library_lookup.h"
#include "platform/next_definition.h"

namespace {

// Found once; stays empty (no narrowing) while no ICU is loaded.
std::filesystem::path icuFolder() {
    static std::mutex mutex;
    static std::filesystem::path folder;
    std::lock_guard<std::mutex> lock(mutex);
    if (folder.empty()) folder = platform::loadedLibraryFolder("libicuuc.so.");
    return folder;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void* dlopen(const char* file, int mode) {
    using Dlopen = void* (*)(const char*, int);
    static const auto next = platform::nextDefinition<Dlopen>("dlopen");
    if (next == nullptr) return nullptr;
    if (file != nullptr && platform::isBareIcuLibraryName(file)) {
        if (std::optional<std::string> path = platform::icuLibraryPath(file, icuFolder())) {
            return next(path->c_str(), mode);
        }
    }
    return next(file, mode);
}
