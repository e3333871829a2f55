// The configuration store: round trips per scope of values holding "=" and
// line breaks, keys below a path matched as a plain prefix, the user scope's
// insert-or-update, the owners' scopes keeping the key's leading "/", and
// refusals (unknown scope, unknown operation) that apply nothing; the
// security lists of SYSCONFIG_GETACCESS.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "protocol/config_change_line.h"
#include "tests/server/core/system/system_world.h"

namespace server::core {
namespace {

using protocol::ConfigOperation;
using protocol::formatConfigChangeLine;
using testing::makeRequest;

// Posts change lines to a company's configuration store, loads them back and compares keys, values
// and owners scope by scope. ConfigWorld wraps the two commands: post sends lines in stream 0 of
// SYSCONFIG_POST, and load turns dataset 0 of SYSCONFIG_LOAD into a map. Where a reply cannot show
// what was stored, the tests query the company's main database directly. The last two tests build
// their requests themselves, because filter values and access lists use other streams and
// datasets.
class ConfigWorld : public testing::SystemObjectsWorld {
  public:
    // A line break ends a change, so a value that contains one has to pass through
    // formatConfigChangeLine before it comes here; otherwise its second half would arrive as a
    // change of its own.
    protocol::TClientServerMessage post(const std::string& scope,
                                        const std::vector<std::string>& lines) {
        auto r = request("SYSCONFIG_POST");
        r.SetAsString("Command", scope);
        for (const std::string& line : lines) r.Stream(0).write(line + "\r\n");
        return run(std::move(r));
    }
    // KEY -> VALUE of dataset 0 ("<NULL>" for a NULL value).
    std::map<std::string, std::string> load(const std::string& scope, const std::string& path,
                                            int* code = nullptr) {
        auto r = request("SYSCONFIG_LOAD");
        r.SetAsString("Command", scope);
        r.SetAsString("Path", path);
        protocol::TClientServerMessage reply = run(std::move(r));
        if (code) *code = reply.Code;
        std::map<std::string, std::string> out;
        // A refused load gives an empty map, just like a scope without rows. A caller that has to
        // tell the two apart passes code.
        if (reply.Code != 1) return out;
        protocol::MemTable& rows = reply.Dataset(0);
        for (rows.first(); !rows.eof(); rows.next())
            out[rows.asString(0)] = rows.isNull(1) ? "<NULL>" : rows.asString(1);
        return out;
    }
};

TEST(ConfigStore, ValuesWithEqualsAndLineBreaksRoundTripInEveryOwnScope) {
    ConfigWorld world;
    // The part after the line break is itself a well-formed change line. If the break reached the
    // server as it is, a key /FORGED would be written.
    const std::string value = "Sa=b\r\nMOD:/FORGED=x";
    std::string stored = value;
    // The store keeps the carriage return as character 1 and the line feed as character 2, and a
    // load returns them in that form: "a\r\nb" is expected as "a\x01\x02b".
    for (char& c : stored) c = c == '\r' ? '\x01' : c == '\n' ? '\x02' : c;
    for (const std::string scope : {"SYSTEM", "CURRENT_USER", "CURRENT_COMPUTER"}) {
        SCOPED_TRACE(scope);
        auto reply =
            world.post(scope, {formatConfigChangeLine(ConfigOperation::Add, "/GRID/NOTE", value),
                               formatConfigChangeLine(ConfigOperation::Add, "/GRID/W", "I1")});
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        // Only the first "=" separates key and value, so the value stored here is "I2=3".
        ASSERT_EQ(
            world.post(scope, {formatConfigChangeLine(ConfigOperation::Modify, "/GRID/W", "I2=3")})
                .Code,
            1);
        const std::map<std::string, std::string> expected = {{"/GRID/NOTE", stored},
                                                             {"/GRID/W", "I2=3"}};
        EXPECT_EQ(world.load(scope, "/GRID"), expected);
    }
    // Each scope kept its own rows, under its own owner; none was forged.
    auto rows = testing::queryRows(
        world.company->MainDatabase(),
        "SELECT ROOT || '|' || OWNER || '|' || \"KEY\" FROM SYSCONFIG WHERE \"KEY\" STARTING "
        "WITH '/GRID' OR \"KEY\" = '/FORGED' ORDER BY 1");
    EXPECT_EQ(rows, (std::vector<std::string>{"C|PC-CAJA|/GRID/NOTE", "C|PC-CAJA|/GRID/W",
                                              "S|SYSTEM|/GRID/NOTE", "S|SYSTEM|/GRID/W",
                                              "U|ANA|/GRID/NOTE", "U|ANA|/GRID/W"}));
    // The owners' scopes list owner and key; a post there keeps the "/".
    ASSERT_EQ(world.post("USERS", {"MOD:ANA/GRID/W=I9", "ADD:LUIS/GRID/W=I4"}).Code, 1);
    EXPECT_EQ(world.load("USERS", "/GRID"),
              (std::map<std::string, std::string>{
                  {"ANA/GRID/NOTE", stored}, {"ANA/GRID/W", "I9"}, {"LUIS/GRID/W", "I4"}}));
    EXPECT_EQ(world.load("CURRENT_USER", "/GRID").at("/GRID/W"), "I9");
    ASSERT_EQ(world.post("COMPUTERS", {"DEL:PC-CAJA/GRID/NOTE"}).Code, 1);
    // The empty path lists the whole scope, so this also shows that the deletion took the one
    // named row and left the other as the loop had stored it.
    EXPECT_EQ(world.load("COMPUTERS", ""),
              (std::map<std::string, std::string>{{"PC-CAJA/GRID/W", "I2=3"}}));
}

TEST(ConfigStore, PathIsAPlainPrefixBelowItself) {
    ConfigWorld world;
    auto posted =
        world.post("SYSTEM", {"ADD:/PRUEBA/CLOCK/ACTION=S1", "ADD:/PRUEBA/CLOCK/AUTOEXPORT=BT",
                              "ADD:/PRUEBA/CLOCKS/X=S2", "ADD:/PRUEBA/CLOCK=S3",
                              "ADD:/PRUEBA/C%/Y=S4", "ADD:/X="});
    ASSERT_EQ(posted.Code, 1) << posted.GetAsString("ERROR_MSG");
    // Only keys that continue the path with a slash belong to it. /PRUEBA/CLOCK itself is left
    // out, and so is /PRUEBA/CLOCKS/X, although its text begins the same way.
    EXPECT_EQ(world.load("SYSTEM", "/PRUEBA/CLOCK"),
              (std::map<std::string, std::string>{{"/PRUEBA/CLOCK/ACTION", "S1"},
                                                  {"/PRUEBA/CLOCK/AUTOEXPORT", "BT"}}));
    // "%" and "_" are characters, not wildcards; a quote is a character too.
    EXPECT_EQ(world.load("SYSTEM", "/PRUEBA/C%"),
              (std::map<std::string, std::string>{{"/PRUEBA/C%/Y", "S4"}}));
    // Read as a wildcard, the underscore would stand for the K and bring back the two keys below
    // /PRUEBA/CLOCK.
    EXPECT_TRUE(world.load("SYSTEM", "/PRUEBA/CLOC_").empty());
    int code = 0;
    EXPECT_TRUE(world.load("SYSTEM", "/O'BRIEN", &code).empty());
    // The empty map alone would also result from a failed statement, so the code has to confirm
    // that the quote did no harm.
    EXPECT_EQ(code, 1);
    // An empty value is stored as NULL; an empty path lists the whole scope.
    EXPECT_EQ(world.load("SYSTEM", "").at("/X"), "<NULL>");
}

TEST(ConfigStore, UserScopeInsertsOrUpdatesWhateverTheOperation) {
    ConfigWorld world;
    // The lines are applied in order: MOD creates /NEW because it is absent, and the ADD that
    // follows overwrites it with S2 instead of failing.
    ASSERT_EQ(world.post("CURRENT_USER", {"MOD:/NEW=S1", "ADD:/NEW=S2", "ADD:/OTHER=S3"}).Code, 1);
    EXPECT_EQ(world.load("CURRENT_USER", ""),
              (std::map<std::string, std::string>{{"/NEW", "S2"}, {"/OTHER", "S3"}}));
    // Elsewhere ADD of a present key fails on the store's unique key, and
    // the whole post is rolled back.
    ASSERT_EQ(world.post("SYSTEM", {"ADD:/K=S1"}).Code, 1);
    // The MOD line is valid by itself and comes first, so finding S1 in the next load shows that
    // its change was undone as well.
    EXPECT_EQ(world.post("SYSTEM", {"MOD:/K=S2", "ADD:/K=S3"}).Code, 4);
    EXPECT_EQ(world.load("SYSTEM", "").at("/K"), "S1");
}

TEST(ConfigStore, UnknownScopesOperationsAndOwnerlessKeysAreRefusedAndApplyNothing) {
    ConfigWorld world;
    // The first three cases put a valid line before the bad one, which is an unknown operation, a
    // missing key or a missing owner. The last two have a valid line under an unknown or an empty
    // scope.
    struct Case {
        std::string scope;
        std::vector<std::string> lines;
    } cases[] = {
        {"SYSTEM", {"ADD:/A=S1", "UPD:/B=S2"}},
        {"SYSTEM", {"ADD:/A=S1", "ADD:=S2"}},
        {"USERS", {"ADD:ANA/A=S1", "ADD:/A=S2"}},
        {"EVERYONE", {"ADD:/A=S1"}},
        {"", {"ADD:/A=S1"}},
    };
    for (const Case& c : cases) {
        auto reply = world.post(c.scope, c.lines);
        EXPECT_EQ(reply.Code, 4) << c.scope << " " << c.lines.back();
    }
    // The valid lines all write the key /A, whatever their scope, so one query over all owners
    // covers the five cases.
    EXPECT_EQ(testing::queryRows(world.company->MainDatabase(),
                                 "SELECT OWNER FROM SYSCONFIG WHERE \"KEY\" = '/A'"),
              std::vector<std::string>{});
    int code = 0;
    world.load("EVERYONE", "", &code);
    EXPECT_EQ(code, 4);
}

TEST(ConfigStore, FilterValuesStoreTheLastValueAndABadOrderMatchesNothing) {
    ConfigWorld world;
    testing::execAll(world.company->MainDatabase(),
                     {"INSERT INTO SYSTEM_FILTERS_DETAIL (SYSTEM_FILTER_UUID, PARENT_NAME, "
                      "ITEM_ORDER, ITEM_FIELD, LAST_VALUE) VALUES ('F1', '/SCREEN', 2, 'NAME', "
                      "'old')"});
    auto request = makeRequest("SYSCONFIG_POST", 900);
    request.SetAsString("Command", "CURRENT_USER");
    // Filter values travel in stream 1 as named fields, not as change lines. The order "x" is no
    // number; that line neither fails the post nor keeps the next one from being applied.
    request.Stream(1).write(
        "UUID:F1;ORDER:x;FLD:NAME;VAL:bad;\r\nUUID:F1;ORDER:2;FLD:NAME;VAL:new;\r\n");
    ASSERT_EQ(world.run(std::move(request)).Code, 1);
    EXPECT_EQ(testing::queryValue(
                  world.company->MainDatabase(),
                  "SELECT LAST_VALUE FROM SYSTEM_FILTERS_DETAIL WHERE SYSTEM_FILTER_UUID = 'F1'"),
              "new");
    auto load = makeRequest("SYSCONFIG_LOAD", 901);
    load.SetAsString("Command", "CURRENT_USER");
    // Given in lower case while PARENT_NAME holds /SCREEN; the row is still expected, in dataset
    // 2.
    load.SetAsString("Path", "/screen");
    auto reply = world.run(std::move(load));
    ASSERT_EQ(reply.Code, 1);
    EXPECT_EQ(reply.Dataset(2).rowCount(), 1u);
}

// The items and kinds by their keys, and only the session user's own access
// values (not a group's, not another user's), on the company's schema.
TEST(ConfigStore, GetAccessListsItemsKindsAndTheUsersOwnValues) {
    ConfigWorld world;
    // A1 and A2 are ANA's own values. A3 belongs to another user, and A4 carries ANA's key but has
    // kind G, so a selection by USER_UUID alone would wrongly include it. A1 is inserted before A2
    // although its kind sorts later, which makes the order of the reply visible.
    testing::execAll(
        world.company->MainDatabase(),
        {"INSERT INTO SECURITY_ACCESS (UUID, SECURITY_KIND_UUID, USER_KIND, USER_UUID, "
         "ACCESS_LEVEL, SECURITY_ITEM_UUID) VALUES ('A1', 'U_MODULE_NEWITEM', 'U', 'USR_ANA', 'D', "
         "'SI_USERS')",
         "INSERT INTO SECURITY_ACCESS (UUID, SECURITY_KIND_UUID, USER_KIND, USER_UUID, "
         "ACCESS_LEVEL, SECURITY_ITEM_UUID) VALUES ('A2', 'U_MODULE_BROWSE', 'U', 'USR_ANA', 'G', "
         "'SI_USERS')",
         "INSERT INTO SECURITY_ACCESS (UUID, SECURITY_KIND_UUID, USER_KIND, USER_UUID, "
         "ACCESS_LEVEL, SECURITY_ITEM_UUID) VALUES ('A3', 'U_MODULE_BROWSE', 'U', 'USR_LUIS', 'G', "
         "'SI_USERS')",
         "INSERT INTO SECURITY_ACCESS (UUID, SECURITY_KIND_UUID, USER_KIND, USER_UUID, "
         "ACCESS_LEVEL, SECURITY_ITEM_UUID) VALUES ('A4', 'U_MODULE_BROWSE', 'G', 'USR_ANA', 'G', "
         "'SI_BRANCHES')"});
    protocol::TClientServerMessage reply = world.run(world.request("SYSCONFIG_GETACCESS"));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // Keys are fixed-width texts, padded with blanks.
    auto text = [](protocol::MemTable& rows, int field) {
        // For a text of blanks only, find_last_not_of returns npos; adding 1 wraps it to 0 and the
        // whole text is erased.
        std::string value = rows.asString(field);
        value.erase(value.find_last_not_of(' ') + 1);
        return value;
    };

    // Dataset 0: every item with its number and key.
    protocol::MemTable& items = reply.Dataset(0);
    // Compared with the table's own count, so that the test does not depend on how many items the
    // schema brings.
    EXPECT_EQ(items.rowCount(),
              static_cast<size_t>(std::stoul(testing::queryValue(
                  world.company->MainDatabase(), "SELECT COUNT(*) FROM SECURITY_ITEMS"))));
    EXPECT_EQ(items.fieldIndex("ID"), 1);
    EXPECT_EQ(items.fieldIndex("UUID"), 2);
    // Without this flag the loop would pass without checking anything if SI_USERS were missing.
    bool usersFound = false;
    for (items.first(); !items.eof(); items.next()) {
        if (text(items, 2) == "SI_USERS") {
            usersFound = true;
            EXPECT_EQ(text(items, 0), "USUARIOS");
            EXPECT_EQ(text(items, 1), "46");
        }
    }
    EXPECT_TRUE(usersFound);
    // Dataset 1: the kinds, description and key.
    std::map<std::string, std::string> kinds;
    protocol::MemTable& kindRows = reply.Dataset(1);
    EXPECT_EQ(kindRows.fieldIndex("ID"), 1);
    for (kindRows.first(); !kindRows.eof(); kindRows.next())
        kinds[text(kindRows, 1)] = text(kindRows, 0);
    // A missing kind makes at throw, which fails the test, where operator[] would quietly add an
    // empty entry.
    EXPECT_EQ(kinds.at("SK_MODULE"), "MODULO");
    EXPECT_EQ(kinds.at("SK_REPORT"), "REPORTE");
    // Dataset 2: ANA's own values, in item and kind order.
    std::vector<std::string> values;
    protocol::MemTable& access = reply.Dataset(2);
    EXPECT_EQ(access.fieldIndex("ITEM_ID"), 0);
    EXPECT_EQ(access.fieldIndex("KIND_ID"), 1);
    EXPECT_EQ(access.fieldIndex("ACCESS_LEVEL"), 2);
    for (access.first(); !access.eof(); access.next())
        values.push_back(text(access, 0) + "|" + text(access, 1) + "|" + text(access, 2));
    // Both values belong to the same item, so the kind decides: U_MODULE_BROWSE comes before
    // U_MODULE_NEWITEM.
    EXPECT_EQ(values, (std::vector<std::string>{"SI_USERS|U_MODULE_BROWSE|G",
                                                "SI_USERS|U_MODULE_NEWITEM|D"}));
}

}  // namespace
}  // namespace server::core
