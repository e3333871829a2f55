// database_template FOLDER: builds the template a new company's main
// database is copied from (server/schema/database_template.h) in FOLDER and
// removes the templates of other versions there. Exit status 0 when built;
// 1 with the reason on stderr.

#include <cstdio>
#include <exception>
#include <filesystem>

#include "server/schema/database_template.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argc > 0 ? argv[0] : "database_template");
        return 2;
    }
    try {
        const std::filesystem::path path = server::schema::buildDatabaseTemplate(argv[1]);
        std::printf("%s\n", path.c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "database_template: %s\n", e.what());
        return 1;
    }
}
