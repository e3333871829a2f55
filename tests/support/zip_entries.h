#pragma once
// Test support: what a ZIP archive the server wrote holds (its entry
// names), and one entry copied out to a file in chunks, so a database
// inside may be of any size.

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace test_support {

// The archive's entry names in their order; none when it does not open.
inline std::vector<std::string> zipEntryNames(const std::filesystem::path& archive) {
    std::vector<std::string> names;
    int error = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
    if (!zip) return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i)
        names.push_back(zip_get_name(zip, static_cast<zip_uint64_t>(i), 0));
    zip_close(zip);
    return names;
}

// Extracts the archive's entry `name` into `out`; false when it has none.
inline bool unzipEntry(const std::filesystem::path& archive, const std::string& name,
                       const std::filesystem::path& out) {
    int error = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
    if (!zip) return false;
    zip_file_t* file = zip_fopen(zip, name.c_str(), 0);
    const bool found = file != nullptr;
    if (file) {
        std::ofstream target(out, std::ios::binary);
        char buffer[65536];
        for (int guard = 0; guard < 1000000; ++guard) {
            const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
            if (n <= 0) break;
            target.write(buffer, n);
        }
        zip_fclose(file);
    }
    zip_close(zip);
    return found;
}

}  // namespace test_support
