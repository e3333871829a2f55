/*
 * Supplies the fixed domain and external function definitions from which the base schema is
 * created, and decides how names are written in SQL. Both tables are built on first use and
 * returned by reference for the rest of the program. Names are kept unquoted here; sqlIdentifier
 * adds quotes where isReservedName asks for them.
 */
#include "server/schema/base_domains.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace server::schema {

const std::vector<DomainDef>& baseDomains() {
    static const std::vector<DomainDef> kDomains = {
        {"BLOB_BINARY", "BLOB SUB_TYPE 0 SEGMENT SIZE 80"},
        {"BOOLEAN",
         "CHAR(1) CHARACTER SET ISO8859_1 DEFAULT 'F' CHECK (VALUE IN ('F','T')) COLLATE "
         "ISO8859_1"},
        {"CHAR2", "CHAR(2) CHARACTER SET ISO8859_1 COLLATE ISO8859_1"},
        {"CODE", "VARCHAR(10) CHARACTER SET ISO8859_1 COLLATE ES_ES"},
        {"DATE", "DATE"},
        {"DATETIME", "TIMESTAMP"},
        {"DAYS", "CHAR(7) CHARACTER SET ISO8859_1 COLLATE ISO8859_1"},
        {"DESCRIPTION", "VARCHAR(50) CHARACTER SET ISO8859_1 COLLATE ES_ES"},
        {"EMAIL", "VARCHAR(100) CHARACTER SET ISO8859_1 COLLATE ES_ES"},
        {"IMAGE", "BLOB SUB_TYPE 0 SEGMENT SIZE 80"},
        {"INTEGER", "INTEGER"},
        {"MEMO", "BLOB SUB_TYPE 1 SEGMENT SIZE 80 CHARACTER SET ISO8859_1"},
        {"MONEY", "NUMERIC(18,4)"},
        {"PERCENT", "NUMERIC(9,2)"},
        {"QUANTITY", "NUMERIC(9,2)"},
        {"RECEIPT_NUMBER", "NUMERIC(12,0)"},
        {"SHORTCODE", "VARCHAR(5) CHARACTER SET ISO8859_1 COLLATE ES_ES"},
        {"SHORTDESC", "VARCHAR(20) CHARACTER SET ISO8859_1 COLLATE ES_ES"},
        {"SMALLINT", "SMALLINT"},
        {"STATUS", "CHAR(1) CHARACTER SET ISO8859_1 DEFAULT 'A' NOT NULL COLLATE ES_ES"},
        {"TIME", "TIME"},
        {"UUID", "CHAR(22) CHARACTER SET ISO8859_1 COLLATE ES_ES"},
        {"VARCHAR100", "VARCHAR(100) CHARACTER SET ISO8859_1 COLLATE ISO8859_1"},
        {"VARCHAR13", "VARCHAR(13) CHARACTER SET ISO8859_1 COLLATE ES_ES"},
        {"VARCHAR160", "VARCHAR(160) CHARACTER SET ISO8859_1 COLLATE ES_ES"},
        {"VARCHAR2", "VARCHAR(2) CHARACTER SET ISO8859_1 COLLATE ISO8859_1"},
        {"VARCHAR20", "VARCHAR(20) CHARACTER SET ISO8859_1 COLLATE ES_ES"},
        {"VARCHAR40", "VARCHAR(40) CHARACTER SET ISO8859_1 COLLATE ES_ES"},
        {"VARCHAR50", "VARCHAR(50) CHARACTER SET ISO8859_1 COLLATE ES_ES"},
        {"VARCHAR6", "VARCHAR(6) CHARACTER SET ISO8859_1 COLLATE ISO8859_1"},
    };
    return kDomains;
}

// Each declaration is a whole statement that is run as it stands, whereas a domain is handed over
// as name and definition. The name must equal the one inside the declaration, since it decides
// whether the function already exists. The CSTRING(22) results have the length of the UUID domain,
// CHAR(22).
const std::vector<ExternalFunctionDef>& externalFunctions() {
    static const std::vector<ExternalFunctionDef> kFunctions = {
        {"GUID_CREATE",
         "DECLARE EXTERNAL FUNCTION GUID_CREATE CSTRING(36) RETURNS PARAMETER 1 ENTRY_POINT "
         "'fn_guid_create' MODULE_NAME 'uuidlib' "},
        {"GUID_TO_UUID",
         "DECLARE EXTERNAL FUNCTION GUID_TO_UUID CSTRING(36), CSTRING(22) RETURNS PARAMETER 2 "
         "ENTRY_POINT 'fn_squash_guid' MODULE_NAME 'uuidlib' "},
        {"UUID_CREATE",
         "DECLARE EXTERNAL FUNCTION UUID_CREATE CSTRING(22) RETURNS PARAMETER 1 ENTRY_POINT "
         "'fn_uuid_create' MODULE_NAME 'uuidlib' "},
    };
    return kFunctions;
}

bool isReservedName(std::string_view name) {
    // Entries must be upper case, as they are compared with an upper-cased copy. Keep the size
    // equal to the number of names: a larger one would leave empty entries, and an empty name
    // would then count as reserved.
    static constexpr std::array<std::string_view, 11> kReserved = {
        "BOOLEAN",  "DATE",     "DEFAULT", "INTEGER", "KEY",   "PASSWORD",
        "POSITION", "SMALLINT", "START",   "TIME",    "VALUE",
    };
    std::string upper(name);
    // The character goes through unsigned char because std::toupper is undefined for negative
    // values, which Latin-1 letters can have as plain char.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return std::find(kReserved.begin(), kReserved.end(), upper) != kReserved.end();
}

// A quoted identifier is case-sensitive in Firebird, while an unquoted one is folded to upper
// case. The quoted form is therefore upper-cased to name the same object: date becomes "DATE" with
// its quotes, and Code stays Code.
std::string sqlIdentifier(std::string_view name) {
    if (!isReservedName(name)) return std::string(name);
    std::string quoted = "\"";
    for (char c : name) quoted += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    quoted += '"';
    return quoted;
}

}  // namespace server::schema
