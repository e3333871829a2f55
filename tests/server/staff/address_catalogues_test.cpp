// The table-object pattern end to end on the address catalogues: add,
// duplicate, update, delete, list, search, pushes, journal, the WHERE guard
// and the uniqueness test under concurrency.
#include "server/staff/address_catalogues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "protocol/ascii.h"
#include "protocol/latin1.h"
#include "server/core/objects/catalogue_replies.h"
#include "tests/server/staff/replay_support.h"
#include "tests/server/staff/staff_test_world.h"

namespace server::staff {
namespace {

using namespace testing;
using server::core::testing::countRows;
using server::core::testing::queryValue;

TEST(AddressCatalogues, CountryAddUpdateDeleteWithPushesAndJournal) {
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    auto& b = world.addCompany(kCompanyB);
    TestSession requester = world.connect(&a);
    TestSession colleague = world.connect(&a);
    TestSession stranger = world.connect(&b);

    std::vector<protocol::TClientServerMessage> pushes;
    auto reply = runRequest(world, requester,
                            command("ADDRESS_COUNTRY_ADD", {{"NAME", "Argentina"}}), &pushes);
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    const std::string uuid = reply.GetAsString("UUID");
    ASSERT_EQ(uuid.size(), 22u);
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0].GetAsString("Server"), "ADDRESS_COUNTRY_ADD");
    ASSERT_EQ(pushes[0].DatasetCount(), 1);
    EXPECT_EQ(pushes[0].Dataset(0).rowCount(), 1u);
    ASSERT_TRUE(colleague.connection->waitForFrames(1, kWait));
    EXPECT_EQ(stranger.connection->frameCount(), 0u);
    EXPECT_EQ(countRows(a.LogDatabase(), "MESSAGE_LOG"), 1);
    EXPECT_EQ(queryValue(a.MainDatabase(),
                         "SELECT NAME, STATUS, CHANGE_SESSION FROM ADDRESS_COUNTRY WHERE UUID = '" +
                             uuid + "'"),
              "Argentina|A|" + requester.session->SessionID());

    // Deleted rows count too; the text names the description.
    reply = runRequest(world, requester, command("ADDRESS_COUNTRY_ADD", {{"NAME", "Argentina"}}));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              "Error en Alta Pais 'Argentina':\rYa existe un pais con esa identificacion.");

    reply = runRequest(world, requester,
                       command("ADDRESS_COUNTRY_UPDATE", {{"UUID", uuid}, {"NAME", "Argentina"}}));
    EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    reply = runRequest(world, requester,
                       command("ADDRESS_COUNTRY_UPDATE", {{"UUID", "nope"}, {"NAME", "Chile"}}));
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              "Error en Modificacion Pais Chile:\rNo se ha podido modificar el Pais.");

    auto info = command("ADDRESS_COUNTRY_INFO", {{"WHERE", "A.NAME = 'Argentina'"}});
    reply = runRequest(world, requester, std::move(info));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.Dataset(0).rowCount(), 1u);

    reply = runRequest(world, requester, command("ADDRESS_COUNTRY_DELETE", {{"UUID", uuid}}));
    EXPECT_EQ(reply.Code, 1);
    reply = runRequest(world, requester, command("ADDRESS_COUNTRY_INFO", {{"SQL_UUID", uuid}}));
    EXPECT_EQ(reply.Dataset(0).rowCount(), 0u);
    reply = runRequest(world, requester, command("ADDRESS_COUNTRY_ADD", {{"NAME", "Argentina"}}));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_EQ(countRows(a.LogDatabase(), "MESSAGE_LOG"), 3);  // add, update, delete
    EXPECT_EQ(stranger.connection->frameCount(), 0u);
}

TEST(AddressCatalogues, SearchFoundAndNotFound) {
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    for (const char* name : {"Buenos Aires", "Cordoba"}) {
        auto reply = runRequest(world, s, command("PHONE_KINDS_ADD", {{"DESCRIPTION", name}}));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    }
    auto reply = runRequest(world, s, command("PHONE_KINDS_SEARCH", {{"FIND_TEXT", "aires"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.GetAsString("FIND_UUID").size(), 22u);
    EXPECT_EQ(reply.Dataset(0).rowCount(), 1u);

    reply = runRequest(world, s, command("PHONE_KINDS_SEARCH", {{"FIND_TEXT", "Rosario'"}}));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"), "Error en Busqueda:\rNo se ha encontrado.");
    // A text longer than the column is searched, not refused.
    reply =
        runRequest(world, s, command("PHONE_KINDS_SEARCH", {{"FIND_TEXT", std::string(300, 'x')}}));
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"), "Error en Busqueda:\rNo se ha encontrado.");
}

TEST(AddressCatalogues, ParentRequiredAndDefaultsForms) {
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    auto reply = runRequest(world, s, command("ADDRESS_CITY_ADD", {{"NAME", "Lujan"}}));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              "Error en Alta Ciudad 'Lujan':\rDebe especificar un partido.");

    // A city sent with its own UUID is stored under a new one; a road keeps it.
    reply = runRequest(
        world, s,
        command("ADDRESS_CITY_ADD",
                {{"NAME", "Lujan"}, {"ADDRESS_DISTRICT_UUID", "D1"}, {"UUID", "MY-CITY-UUID"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_NE(reply.GetAsString("UUID"), "MY-CITY-UUID");
    reply = runRequest(
        world, s,
        command("ADDRESS_ROAD_ADD",
                {{"NAME", "Mitre"}, {"ADDRESS_DISTRICT_UUID", "D1"}, {"UUID", "MY-ROAD-UUID"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.GetAsString("UUID"), "MY-ROAD-UUID");
    reply = runRequest(world, s, command("ADDRESS_ROAD_UPDATE", {{"NAME", "Mitre"}}));
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              "Error en Modificar Calle Mitre:\rNo se ha podido modificar la Calle.");

    // The roads of a district, as the client asks for them.
    reply = runRequest(world, s,
                       command("ADDRESS_ROAD_INFO", {{"WHERE", "A.ADDRESS_DISTRICT_UUID = 'D1'"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.Dataset(0).rowCount(), 1u);
    // A description longer than 100 characters is cut.
    reply = runRequest(world, s,
                       command("ADDRESS_KINDS_ADD", {{"DESCRIPTION", std::string(200, 'k')}}));
    EXPECT_EQ(reply.Code, 4);  // the column holds 50
}

// A row no list could show (no description, no owner the list joins on) is
// refused whichever client sends it, and nothing is stored or journaled.
TEST(AddressCatalogues, RowsNoListCanShowAreRefused) {
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    struct Case {
        const char* command;
        std::vector<std::pair<std::string, std::string>> values;
        const char* table;
        const char* field;
    };
    const Case cases[] = {
        {"PHONE_KINDS_ADD", {{"DESCRIPTION", "   "}}, "PHONE_KINDS", "Descripción"},
        {"ADDRESS_KINDS_ADD", {}, "ADDRESS_KINDS", "Descripción"},
        {"ADDRESS_COUNTRY_ADD", {{"NAME", ""}}, "ADDRESS_COUNTRY", "Nombre"},
        {"ADDRESS_CITY_ADD", {{"ADDRESS_DISTRICT_UUID", "D1"}}, "ADDRESS_CITY", "Nombre"},
        {"PERSON_ADDRESS_ADD", {{"ADDRESS_DETAIL", "PISO 2"}}, "PERSON_ADDRESS", "Propietario"},
        {"PERSON_PHONE_ADD", {{"NUMBER", "4444"}}, "PERSON_PHONE", "Propietario"},
        {"PHONE_KINDS_UPDATE", {{"UUID", "K1"}, {"DESCRIPTION", ""}}, "PHONE_KINDS", "Descripción"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.field);
        const int before = countRows(a.MainDatabase(), c.table);
        const int journal = countRows(a.LogDatabase(), "MESSAGE_LOG");
        auto reply = runRequest(world, s, command(c.command, c.values));
        EXPECT_EQ(reply.Code, 4);
        const std::string expected =
            protocol::utf8ToLatin1(std::string("Falta completar el campo \"") + c.field + "\".");
        EXPECT_NE(reply.GetAsString("ERROR_MSG").find(expected), std::string::npos)
            << reply.GetAsString("ERROR_MSG");
        EXPECT_EQ(countRows(a.MainDatabase(), c.table), before);
        EXPECT_EQ(countRows(a.LogDatabase(), "MESSAGE_LOG"), journal);
    }
    // Filled, the same kind is stored.
    auto reply = runRequest(world, s, command("PHONE_KINDS_ADD", {{"DESCRIPTION", "Celular"}}));
    EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
}

TEST(AddressCatalogues, InfoRefusesHostileWhereTexts) {
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    ASSERT_EQ(runRequest(world, s, command("ADDRESS_KINDS_ADD", {{"DESCRIPTION", "Casa"}})).Code,
              1);
    const char* hostile[] = {
        "STATUS = 'A' UNION SELECT * FROM USERS",
        "UUID IN (SELECT UUID FROM USERS)",
        "1=1; DELETE FROM ADDRESS_KINDS",
        "STATUS = 'A' -- x",
        "STATUS = 'A' /* x */",
        "PASSWORD_HASH = 'x'",
    };
    for (const char* where : hostile) {
        auto reply = runRequest(world, s, command("ADDRESS_KINDS_INFO", {{"WHERE", where}}));
        EXPECT_EQ(reply.Code, 4) << where;
        EXPECT_EQ(reply.DatasetCount(), 0) << where;
    }
    auto reply =
        runRequest(world, s, command("ADDRESS_KINDS_INFO", {{"WHERE", "DESCRIPTION LIKE 'Ca%'"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.Dataset(0).rowCount(), 1u);
    // A quote in SQL_UUID matches nothing; a key list goes through the guard.
    reply = runRequest(world, s, command("ADDRESS_KINDS_INFO", {{"SQL_UUID", "x' OR '1'='1"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.Dataset(0).rowCount(), 0u);
    reply = runRequest(world, s, command("ADDRESS_KINDS_INFO", {{"SQL_UUID", "IN ('a') OR 1=1"}}));
    EXPECT_EQ(reply.Code, 4);
    const std::string casa = queryValue(a.MainDatabase(), "SELECT UUID FROM ADDRESS_KINDS");
    reply = runRequest(world, s,
                       command("ADDRESS_KINDS_INFO", {{"SQL_UUID", "IN ('zz','" + casa + "')"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.Dataset(0).rowCount(), 1u);
    reply = runRequest(
        world, s, command("IDENTIFICATION_KINDS_INFO", {{"WHERE", " DESCRIPTION IS NOT NULL "}}));
    EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
}

TEST(AddressCatalogues, ConcurrentAddsOfOneCountryNameKeepOneRow) {
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    constexpr int kWriters = 6;
    std::vector<TestSession> sessions;
    for (int i = 0; i < kWriters; ++i) sessions.push_back(world.connect(&a));
    std::vector<std::future<int>> results;
    for (int i = 0; i < kWriters; ++i) {
        results.push_back(std::async(std::launch::async, [&, i] {
            return runRequest(world, sessions[i],
                              command("ADDRESS_COUNTRY_ADD", {{"NAME", "Uruguay"}}))
                .Code;
        }));
    }
    int successes = 0;
    for (auto& r : results) successes += r.get() == 1 ? 1 : 0;
    EXPECT_EQ(successes, 1);
    EXPECT_EQ(
        queryValue(a.MainDatabase(), "SELECT COUNT(*) FROM ADDRESS_COUNTRY WHERE NAME = 'Uruguay'"),
        "1");
}

}  // namespace
}  // namespace server::staff

namespace server::staff {
namespace {

using namespace testing;
using server::core::testing::execAll;

// The descriptions a catalogue list answers (empty set: no success).
std::set<std::string> listed(StaffWorld& world, TestSession& who, const std::string& command_,
                             std::vector<std::pair<std::string, std::string>> fields = {}) {
    auto reply = runRequest(world, who, command(command_, std::move(fields)));
    std::set<std::string> out;
    if (reply.Code != 1 || reply.DatasetCount() < 1) return out;
    protocol::MemTable& rows = reply.Dataset(0);
    const int description = rows.fieldIndex("DESCRIPTION");
    for (rows.first(); !rows.eof(); rows.next()) out.insert(rows.asString(description));
    return out;
}

// A small catalogue's list of every row is answered from memory once read,
// to every session of the company, until a change to its table commits on
// any road: a session's add, update or delete, a replayed change, free SQL.
// A change made behind the server's back shows that the list came from
// memory; a list with a WHERE asked for the first time is read.
TEST(AddressCatalogues, AKeptListIsNeverServedAfterAChangeFromAnyRoad) {
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    auto& b = world.addCompany(kCompanyB);
    TestSession first = world.connect(&a);
    TestSession second = world.connect(&a);
    TestSession other = world.connect(&b);
    const auto has = [](const std::set<std::string>& rows, const std::string& d) {
        return rows.count(d) == 1;
    };

    auto reply = runRequest(world, first, command("PHONE_KINDS_ADD", {{"DESCRIPTION", "Fijo"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    ASSERT_TRUE(has(listed(world, first, "PHONE_KINDS_INFO"), "Fijo"));

    execAll(a.MainDatabase(), {"INSERT INTO PHONE_KINDS (UUID, DESCRIPTION, STATUS) VALUES "
                               "('BEHIND-1', 'Oculto', 'A')"});
    EXPECT_FALSE(has(listed(world, second, "PHONE_KINDS_INFO"), "Oculto"));
    EXPECT_TRUE(
        has(listed(world, second, "PHONE_KINDS_INFO", {{"WHERE", "DESCRIPTION = 'Oculto'"}}),
            "Oculto"));
    EXPECT_TRUE(
        has(listed(world, second, "PHONE_KINDS_INFO", {{"SQL_UUID", "BEHIND-1"}}), "Oculto"));

    // Another session's add, update and delete.
    reply = runRequest(world, second, command("PHONE_KINDS_ADD", {{"DESCRIPTION", "Movil"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    const std::string uuid = reply.GetAsString("UUID");
    auto rows = listed(world, first, "PHONE_KINDS_INFO");
    EXPECT_TRUE(has(rows, "Movil"));
    EXPECT_TRUE(has(rows, "Oculto"));
    reply = runRequest(world, second,
                       command("PHONE_KINDS_UPDATE", {{"UUID", uuid}, {"DESCRIPTION", "Celular"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    rows = listed(world, first, "PHONE_KINDS_INFO");
    EXPECT_TRUE(has(rows, "Celular"));
    EXPECT_FALSE(has(rows, "Movil"));
    reply = runRequest(world, second, command("PHONE_KINDS_DELETE", {{"UUID", uuid}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_FALSE(has(listed(world, first, "PHONE_KINDS_INFO"), "Celular"));

    // A change of another company's catalogue leaves this one's kept list;
    // replayed here, it shows.
    execAll(a.MainDatabase(), {"INSERT INTO PHONE_KINDS (UUID, DESCRIPTION, STATUS) VALUES "
                               "('BEHIND-2', 'Oculto 2', 'A')"});
    reply = runRequest(world, other, command("PHONE_KINDS_ADD", {{"DESCRIPTION", "Satelital"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_FALSE(has(listed(world, first, "PHONE_KINDS_INFO"), "Oculto 2"));
    auto journaled = lastJournaled(b);
    ASSERT_TRUE(replayInto(world, a, journaled));
    rows = listed(world, first, "PHONE_KINDS_INFO");
    EXPECT_TRUE(has(rows, "Satelital"));
    EXPECT_TRUE(has(rows, "Oculto 2"));

    // A change of another table of the company keeps the list.
    execAll(a.MainDatabase(), {"INSERT INTO PHONE_KINDS (UUID, DESCRIPTION, STATUS) VALUES "
                               "('BEHIND-3', 'Oculto 3', 'A')"});
    reply = runRequest(world, first, command("ADDRESS_COUNTRY_ADD", {{"NAME", "Uruguay"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_FALSE(has(listed(world, first, "PHONE_KINDS_INFO"), "Oculto 3"));
}

// The rows (description or "<null>", one line each, in the reply's order)
// and the code of a catalogue reply.
std::string answerOf(const protocol::TClientServerMessage& reply) {
    std::string out = "code " + std::to_string(reply.Code) + "\n";
    if (reply.Code != 1 || reply.DatasetCount() < 1) return out;
    protocol::MemTable& rows = const_cast<protocol::TClientServerMessage&>(reply).Dataset(0);
    const int description = rows.fieldIndex("DESCRIPTION");
    const int uuid = rows.fieldIndex("UUID");
    for (rows.first(); !rows.eof(); rows.next()) {
        out += std::string(protocol::trimWhitespace(rows.asString(uuid))) + " " +
               (rows.isNull(description) ? "<null>" : "[" + rows.asString(description) + "]") +
               "\n";
    }
    return out;
}

// A catalogue read under a client's condition is answered from memory once
// read (the same condition text, until a change of its table), and that
// answer is always the database's: for every condition of the table (case,
// accents, trailing blanks, NULLs, LIKE with wildcards and escapes, numbers
// against texts, refusals and errors) the kept answer equals the one the
// database gives the same condition read afresh (the text with a leading
// blank more, which nothing has kept), before and after changes of the
// rows. A condition the database reads against the clock is never kept.
TEST(AddressCatalogues, AConditionsKeptAnswerIsAlwaysTheDatabasesAnswer) {
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession reader = world.connect(&a);
    TestSession writer = world.connect(&a);
    execAll(a.MainDatabase(),
            {"INSERT INTO PHONE_KINDS (UUID, DESCRIPTION, STATUS, CHANGE_TIMESTAMP) VALUES "
             "('K01', 'Fijo', 'A', '2024-01-01 10:00:00')",
             "INSERT INTO PHONE_KINDS (UUID, DESCRIPTION, STATUS, CHANGE_SESSION) VALUES "
             "('K02', 'fijo', 'A', 'SESION')",
             "INSERT INTO PHONE_KINDS (UUID, DESCRIPTION, STATUS) VALUES ('K03', 'FIJO   ', 'A')",
             "INSERT INTO PHONE_KINDS (UUID, DESCRIPTION, STATUS) VALUES ('K04', 'F' || "
             "ASCII_CHAR(237) || 'jo', 'A')",
             "INSERT INTO PHONE_KINDS (UUID, DESCRIPTION, STATUS) VALUES ('K05', '50% menos', 'A')",
             "INSERT INTO PHONE_KINDS (UUID, DESCRIPTION, STATUS) VALUES ('K06', 'A_B', 'A')",
             "INSERT INTO PHONE_KINDS (UUID, DESCRIPTION, STATUS) VALUES ('K07', 'AxB', 'A')",
             "INSERT INTO PHONE_KINDS (UUID, DESCRIPTION, STATUS) VALUES ('K08', NULL, 'A')",
             "INSERT INTO PHONE_KINDS (UUID, DESCRIPTION, STATUS) VALUES ('K09', '10', 'A')",
             "INSERT INTO PHONE_KINDS (UUID, DESCRIPTION, STATUS) VALUES ('K10', '9', 'A')",
             "INSERT INTO PHONE_KINDS (UUID, DESCRIPTION, STATUS) VALUES ('K11', 'Fijo', 'D')"});
    const std::string accented = protocol::utf8ToLatin1("F\u00edjo");
    struct Case {
        std::string where;
        bool kept;  // kept after a successful read
    };
    const std::vector<Case> cases = {
        {"DESCRIPTION = 'Fijo'", true},
        {"DESCRIPTION = 'fijo'", true},
        {"DESCRIPTION = 'FIJO'", true},
        {"DESCRIPTION = 'FIJO   '", true},
        {"DESCRIPTION = '" + accented + "'", true},
        {"UPPER(DESCRIPTION) = 'FIJO'", true},
        {"LOWER(DESCRIPTION) = 'fijo'", true},
        {"TRIM(DESCRIPTION) = 'FIJO'", true},
        {"DESCRIPTION LIKE 'Fi%'", true},
        {"DESCRIPTION LIKE 'F_jo'", true},
        {"DESCRIPTION LIKE '%\\%%' ESCAPE '\\'", true},
        {"DESCRIPTION LIKE 'A_B'", true},
        {"DESCRIPTION LIKE 'A\\_B' ESCAPE '\\'", true},
        {"DESCRIPTION NOT LIKE 'F%'", true},
        {"DESCRIPTION IS NULL", true},
        {"DESCRIPTION IS NOT NULL", true},
        {"CHANGE_SESSION IS NULL", true},
        {"DESCRIPTION <> 'Fijo'", true},
        {"NOT (DESCRIPTION = 'Fijo')", true},
        {"COALESCE(DESCRIPTION, 'nada') = 'nada'", true},
        {"DESCRIPTION IN ('Fijo', 'AxB', NULL)", true},
        {"DESCRIPTION NOT IN ('Fijo', 'AxB')", true},
        {"DESCRIPTION BETWEEN 'A' AND 'G'", true},
        {"DESCRIPTION > '9'", true},
        {"DESCRIPTION > 9", true},
        {"UUID IN ('K09', 'K10') AND DESCRIPTION = 10", true},
        {"DESCRIPTION = 10", true},  // a text that is not a number: the database's error
        {"DESCRIPTION = 'Fijo' OR UUID = 'K07'", true},
        {"(DESCRIPTION = 'Fijo' OR UUID = 'K07') AND STATUS = 'A'", true},
        {"CHANGE_TIMESTAMP < '2025-01-01'", true},
        {"EXTRACT(YEAR FROM CHANGE_TIMESTAMP) = 2024", true},
        {"CHANGE_TIMESTAMP < 'NOW'", false},
        {"CHANGE_TIMESTAMP < ' today '", false},
        {"CHANGE_TIMESTAMP > 'Yesterday'", false},
        {"DESCRIPTION = 'Fijo'; DELETE FROM PHONE_KINDS", false},  // refused by the guard
        {"NO_SUCH_COLUMN = 1", false},
    };
    server::core::CatalogueReplies& kept = server::core::CatalogueReplies::Of(a);
    const auto list = [&](const std::string& where) {
        return answerOf(runRequest(world, reader, command("PHONE_KINDS_INFO", {{"WHERE", where}})));
    };
    const auto key = [](const std::string& where) {
        return server::core::CatalogueReplies::conditionKey("PHONE_KINDS_INFO", where);
    };
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(round) + ": " + c.where);
            const std::string read = list(c.where);
            EXPECT_EQ(kept.holds(key(c.where)), c.kept && read.rfind("code 1\n", 0) == 0) << read;
            const std::string again = list(c.where);  // from memory when kept
            EXPECT_EQ(again, read);
            // The database's answer to the same condition, read afresh.
            EXPECT_EQ(list(std::string(round + 1, ' ') + c.where), read);
        }
        // Changes of the rows through the catalogue's commands: no kept
        // answer outlives them.
        auto reply =
            runRequest(world, writer,
                       command("PHONE_KINDS_UPDATE", {{"UUID", "K01"}, {"DESCRIPTION", "AxB"}}));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        reply = runRequest(world, writer, command("PHONE_KINDS_DELETE", {{"UUID", "K06"}}));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        reply = runRequest(world, writer, command("PHONE_KINDS_ADD", {{"DESCRIPTION", "fijo"}}));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        EXPECT_EQ(kept.conditionReplies(), 0u);
    }
    EXPECT_EQ(list("DESCRIPTION = 'AxB'").find("K01 [AxB]") != std::string::npos, true);
}

// Replies to conditions are bounded in count (the oldest goes first) and
// forgotten with the catalogue's own list; a kept one is answered in the
// thread that reads the request even when every attachment is lent out,
// while a condition not kept waits for a worker and an attachment.
TEST(AddressCatalogues, KeptConditionsAreBoundedAndAnsweredWithoutTheDatabase) {
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession reader = world.connect(&a);
    server::core::CatalogueReplies& kept = server::core::CatalogueReplies::Of(a);
    const size_t bound = server::core::CatalogueReplies::kKeptConditions;
    for (size_t i = 0; i < bound + 6; ++i) {
        auto reply =
            runRequest(world, reader,
                       command("PHONE_KINDS_INFO",
                               {{"WHERE", "DESCRIPTION = 'Tipo " + std::to_string(i) + "'"}}));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        EXPECT_LE(kept.conditionReplies(), bound);
    }
    EXPECT_EQ(kept.conditionReplies(), bound);
    EXPECT_GT(kept.conditionBytes(), 0u);
    EXPECT_LE(kept.conditionBytes(), server::core::CatalogueReplies::kKeptConditionBytes);
    const auto key = [](size_t i) {
        return server::core::CatalogueReplies::conditionKey(
            "PHONE_KINDS_INFO", "DESCRIPTION = 'Tipo " + std::to_string(i) + "'");
    };
    EXPECT_FALSE(kept.holds(key(0)));
    EXPECT_TRUE(kept.holds(key(bound + 5)));

    ASSERT_TRUE(server::core::testing::engineLeftBy(*reader.session));
    std::vector<std::unique_ptr<server::db::DbTransaction>> held;
    while (held.size() < a.MainPool().MaxConnections())
        held.push_back(a.MainPool().GetTransaction());
    const size_t before = reader.connection->frameCount();
    auto fromMemory = command(
        "PHONE_KINDS_INFO", {{"WHERE", "DESCRIPTION = 'Tipo " + std::to_string(bound + 5) + "'"}});
    world.engine().AddClientJob(fromMemory, reader.session);
    ASSERT_EQ(reader.connection->frameCount(),
              before + 1);  // answered before AddClientJob returned
    EXPECT_EQ(reader.connection->messages().back().Code, 1);
    auto notKept = command("PHONE_KINDS_INFO", {{"WHERE", "DESCRIPTION = 'Tipo 0'"}});
    world.engine().AddClientJob(notKept, reader.session);
    EXPECT_EQ(reader.connection->frameCount(), before + 1);
    held.clear();
    ASSERT_TRUE(reader.connection->waitForFrames(before + 2, server::core::testing::kWait));
    EXPECT_EQ(reader.connection->messages().back().Code, 1);
    ASSERT_TRUE(server::core::testing::engineLeftBy(*reader.session));

    // A change of another table keeps them; one of their table forgets them.
    auto reply = runRequest(world, reader, command("ADDRESS_COUNTRY_ADD", {{"NAME", "Chile"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(kept.conditionReplies(), bound);
    reply = runRequest(world, reader, command("PHONE_KINDS_ADD", {{"DESCRIPTION", "Tipo 0"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(kept.conditionReplies(), 0u);
    EXPECT_EQ(kept.conditionBytes(), 0u);
}

// Two companies of one process whose sections name one database file (here
// through a second name of the file) share what a list answers: a change
// through either is seen by the list of the other at once.
TEST(AddressCatalogues, CompaniesNamingOneFileSeeEachOthersChanges) {
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    auto& shared = world.addCompanyNamingFileOf(a, "SHARED");
    TestSession onA = world.connect(&a);
    TestSession onShared = world.connect(&shared);
    const auto has = [](const std::set<std::string>& rows, const std::string& d) {
        return rows.count(d) == 1;
    };

    for (int round = 0; round < 2; ++round) {
        // Each list read twice (the second may come from memory), then a
        // change through the other company.
        TestSession& reader = round == 0 ? onA : onShared;
        TestSession& writer = round == 0 ? onShared : onA;
        const std::string description = "Compartido " + std::to_string(round);
        ASSERT_FALSE(has(listed(world, reader, "PHONE_KINDS_INFO"), description));
        ASSERT_FALSE(has(listed(world, reader, "PHONE_KINDS_INFO"), description));
        auto reply =
            runRequest(world, writer, command("PHONE_KINDS_ADD", {{"DESCRIPTION", description}}));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        EXPECT_TRUE(has(listed(world, reader, "PHONE_KINDS_INFO"), description)) << round;
    }
}

}  // namespace
}  // namespace server::staff
