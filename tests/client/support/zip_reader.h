#pragma once
// Reading back a written workbook: one member of a ZIP archive.

#include <zip.h>

#include <QString>
#include <string>

namespace client::testing {

// The archive member's bytes ("" when missing).
inline std::string zipMember(const QString& archive, const char* name) {
    int error = 0;
    zip_t* z = zip_open(archive.toLocal8Bit().constData(), ZIP_RDONLY, &error);
    if (!z) return {};
    std::string bytes;
    zip_stat_t st;
    if (zip_stat(z, name, 0, &st) == 0) {
        if (zip_file_t* f = zip_fopen(z, name, 0)) {
            bytes.resize(st.size);
            const zip_int64_t read = zip_fread(f, bytes.data(), st.size);
            bytes.resize(read < 0 ? 0 : size_t(read));
            zip_fclose(f);
        }
    }
    zip_close(z);
    return bytes;
}

}  // namespace client::testing
