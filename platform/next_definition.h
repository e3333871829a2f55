#pragma once
// For a program that stands its own definition of a library function before
// the library's (its link exports the symbol, so the libraries it loads bind
// to it) and hands calls on: the definition the loader would have bound
// next (a caller keeps it in a static). Null when no later object defines
// it. Header-only, so the look-up starts from the program's own code.

#include <dlfcn.h>

namespace platform {

template <typename Function>
Function nextDefinition(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace platform
