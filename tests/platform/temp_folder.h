/*
 * Derives a directory path from the running test, empties and creates it, and adds helpers that
 * write and read whole files byte for byte.
 */
#pragma once
// A fresh folder under the system's temporary folder for one test, removed
// with everything in it when the object goes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace platform::test {

class TempFolder {
  public:
    // The process id keeps parallel runs apart. Two objects with the same prefix in one test share
    // a path, and the second empties the first one's folder.
    explicit TempFolder(const std::string& prefix) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_path = std::filesystem::temp_directory_path() /
                 (prefix + "_" + std::to_string(::getpid()) + "_" +
                  (info ? std::string(info->name()) : std::string("x")));
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    // Uses the error_code overload because an exception leaving a destructor would end the
    // process.
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    // Two owners would remove the same folder twice.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

    std::filesystem::path write(const std::string& name, const std::string& bytes) const {
        const auto p = m_path / name;
        // The temporary stream closes at the end of this statement, so the bytes are written
        // before the path is returned.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    static std::string read(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

  private:
    std::filesystem::path m_path;
};

}  // namespace platform::test
