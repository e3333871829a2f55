/*
 * Writes a new zip from files on disk and answers its size in bytes. The loop only registers the
 * entries; zip_close does the reading, deflating and writing, so an unreadable file may surface
 * only there. Failures go through fail, which drops the archive handle, removes the file and
 * throws.
 */
#include "server/core/system/zip_archive.h"

#include <zip.h>

#include <stdexcept>
#include <system_error>

namespace server::core {

namespace {

// Takes the text by value: zip_strerror points into the archive, which zip_discard frees before
// the message is built.
[[noreturn]] void fail(zip_t* archive, const std::filesystem::path& path, std::string text) {
    if (archive) zip_discard(archive);
    std::error_code ec;
    std::filesystem::remove(path, ec);
    throw std::runtime_error("ZIP " + path.string() + ": " + text);
}

}  // namespace

uintmax_t writeZipArchive(const std::filesystem::path& archive,
                          const std::vector<ZipEntry>& entries, int level) {
    int error = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip) {
        zip_error_t e;
        zip_error_init_with_code(&e, error);
        std::string text = zip_error_strerror(&e);
        zip_error_fini(&e);
        fail(nullptr, archive, text);
    }
    for (const ZipEntry& entry : entries) {
        zip_source_t* source = zip_source_file(zip, entry.file.c_str(), 0, -1);
        if (!source) fail(zip, archive, zip_strerror(zip));
        const zip_int64_t index =
            zip_file_add(zip, entry.name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // zip_file_add takes the source over only when it succeeds, so after a failure it is
            // freed here.
            zip_source_free(source);
            fail(zip, archive, zip_strerror(zip));
        }
        if (zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                     static_cast<zip_uint32_t>(level)) < 0)
            fail(zip, archive, zip_strerror(zip));
    }
    // The files are read while the archive is closed.
    if (zip_close(zip) < 0) fail(zip, archive, zip_strerror(zip));
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(archive, ec);
    if (ec) fail(nullptr, archive, ec.message());
    return size;
}

}  // namespace server::core
