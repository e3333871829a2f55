#pragma once
// Test support: this process's resident memory as the kernel counts it
// (/proc/self/status), and its peak since the last resetPeakRss().

#include <cstddef>
#include <fstream>
#include <string>

namespace test_support {

// The value of a "Vm...:  N kB" line of /proc/self/status, in bytes; 0
// when it is missing.
inline size_t statusBytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key + ":", 0) != 0) continue;
        return static_cast<size_t>(std::stoull(line.substr(key.size() + 1))) * 1024;
    }
    return 0;
}

inline size_t residentBytes() {
    return statusBytes("VmRSS");
}

// Starts the peak (VmHWM) again from the present size; false when the
// kernel refuses.
inline bool resetPeakRss() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

inline size_t peakResidentBytes() {
    return statusBytes("VmHWM");
}

}  // namespace test_support
