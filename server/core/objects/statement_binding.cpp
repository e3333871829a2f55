/*
 * Decides, value by value, between binding NULL and binding a typed value, so that statements
 * filled through these functions store missing values alike. Each call sets one parameter and runs
 * nothing.
 */
#include "server/core/objects/statement_binding.h"

namespace server::core {

namespace {

// An empty text also finds no other character, so it counts as blank.
bool isBlank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

void bindString(server::db::TInterfaseDataset& statement, std::string_view name, bool blankIsNull,
                std::string_view text) {
    // With blankIsNull, "  " binds NULL; without it, the two spaces are bound as they are.
    if (blankIsNull && isBlank(text)) {
        statement.SetParamByNameIsNull(name, true);
    } else {
        statement.SetParamByNameAsString(name, text);
    }
}

void bindDateTimeOrNull(server::db::TInterfaseDataset& statement, std::string_view name,
                        protocol::DateTime value) {
    if (value.isZero()) {
        statement.SetParamByNameIsNull(name, true);
    } else {
        statement.SetParamByNameAsDateTime(name, value);
    }
}

// Takes the parameter's number, not its name; a time of day in the value is passed on, not cut
// here.
void bindDateOrNull(server::db::TInterfaseDataset& statement, int parameter,
                    protocol::DateTime value) {
    if (value.isZero()) {
        statement.SetParamIsNull(parameter, true);
    } else {
        statement.SetParamAsDateTime(parameter, value);
    }
}

void bindBoolean(server::db::TInterfaseDataset& statement, std::string_view name, bool value) {
    statement.SetParamByNameAsString(name, value ? "T" : "F");
}

}  // namespace server::core
