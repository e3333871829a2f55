// The program's own dlopen, ahead of the C library's in the process's
// symbol scope (the link exports it): a bare ICU library name is answered
// from the ICU already loaded (platform/library_lookup.h): its own version
// is the library in memory, any other version "not found" without a look-up,
// so the embedded engine's walk through a thousand version names costs no
// file search. Every other call goes to the C library's dlopen as it is.

#include <dlfcn.h>

#include <mutex>
#include <optional>

#include "platform/library_lookup.h"
#include "platform/next_definition.h"

namespace {

// Found once, at the first ICU name; stays empty (every name takes the
// loader's search) while no ICU is loaded.
std::optional<platform::LoadedIcu> loadedIcu() {
    static std::mutex mutex;
    static std::optional<platform::LoadedIcu> loaded;
    std::lock_guard<std::mutex> lock(mutex);
    if (!loaded) loaded = platform::loadedIcuOf(platform::loadedLibraryPath("libicuuc.so."));
    return loaded;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void* dlopen(const char* file, int mode) {
    using Dlopen = void* (*)(const char*, int);
    static const auto next = platform::nextDefinition<Dlopen>("dlopen");
    if (next == nullptr) return nullptr;
    if (file != nullptr && platform::isBareIcuLibraryName(file)) {
        const platform::IcuLookup lookup = platform::icuLookup(file, loadedIcu());
        switch (lookup.kind) {
            case platform::IcuLookup::Kind::Path:
                return next(lookup.path.c_str(), mode);
            case platform::IcuLookup::Kind::Absent:
                // The caller asked for another version and takes a null
                // handle as "not there" (the engine then tries the next).
                return nullptr;
            case platform::IcuLookup::Kind::Loader:
                break;
        }
    }
    return next(file, mode);
}
