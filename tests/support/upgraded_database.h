#pragma once
// Test support: company main databases at the current schema, made fast.
// Upgrading a new database takes seconds, so each test program builds one
// template per run of its own binary (the first caller, under a file lock, in
// the temporary folder) and every test copies that file. A copy is a plain
// file copy of a database nobody is attached to.
// Thread-safe; several test processes may ask at once.

#include <filesystem>

namespace test_support {

// The template's path, built when missing (schema settings: the defaults).
const std::filesystem::path& UpgradedDatabaseTemplate();

// Copies the template to the given path (its folder must exist).
void CopyUpgradedDatabase(const std::filesystem::path& target);

}  // namespace test_support
