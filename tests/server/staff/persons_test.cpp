// Persons end to end: saved through the person savers (by a test command
// shaped like the employee, user and branch commands), listed, searched,
// their addresses and phones one by one, the CUIT check, and the branch's
// person, whose name SYSTEM_INFO lists.
#include "server/staff/persons.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/system_companys.h"
#include "server/core/system/system_commands.h"
#include "server/staff/movement_server.h"
#include "server/staff/person_contacts.h"
#include "tests/server/staff/employee_test_support.h"
#include "tests/server/staff/staff_test_world.h"

namespace server::staff {
namespace {

using namespace testing;
using server::core::testing::countRows;
using server::core::testing::queryRows;
using server::core::testing::queryValue;
using server::staff::TDbMovementServer;

// Saves a person (fields of the request), its addresses (dataset 0) and its
// phones (dataset 1), as the commands that save persons do.
class TServerObjectTEST_PERSON_SAVE final : public server::staff::TDbPersonServer {
  public:
    // Saves in a fixed order: description, session stamp, person, then the lists that were sent.
    // SavePerson comes before the lists because they are tied to the person through the request's
    // UUID field, which holds the new key once a person sent without one is saved. Code 1 is set
    // only after the savers have returned, and the key goes out in both the reply and the push.
    void Execute() override {
        // Set before anything can be refused, because refusals start with this text: a person
        // named Otro gives "Error en Alta de Persona 'Otro':".
        Request().SetDefaultDescription("Alta de Persona " +
                                        QuoteOrNull(Request().GetAsString("NAME")));
        // Session and time are stamped as a pair, and only when the request brings no session of
        // its own.
        if (Request().GetAsString("CHANGE_SESSION").empty()) {
            Request().SetAsString("CHANGE_SESSION", Session()->SessionID());
            Request().SetAsDateTime("CHANGE_TIMESTAMP", protocol::DateTime::now());
        }
        SavePerson();
        // The datasets are found by position, so phones can be sent only together with an address
        // dataset. A list that is not sent is left alone, while one sent without rows clears what
        // was stored.
        if (Request().DatasetCount() > 0) SavePersonAddresses("UUID", 0);
        if (Request().DatasetCount() > 1) SavePersonPhones("UUID", 1);
        Reply().Code = 1;
        Reply().SetAsString("UUID", Request().GetAsString("UUID"));
        Push().SetAsString("UUID", Request().GetAsString("UUID"));
        SetUpdateKind(1);
    }
};

class PersonWorld : public StaffWorld {
  public:
    // Registered on construction, so the command is known before a test connects its first
    // session.
    PersonWorld() { registry().add<TServerObjectTEST_PERSON_SAVE>("TEST_PERSON_SAVE"); }
};

// Checks the CUIT functions on their own, without a company or a database.
TEST(PersonSavers, CuitCheck) {
    struct Case {
        const char* text;
        bool valid;
    };
    // The last digit follows from the ten before it. For 20-12345678 the weights
    // 5,4,3,2,7,6,5,4,3,2 give 148, which leaves 5 when divided by 11, and 11 - 5 = 6. For
    // 30-71234567 the sum is 142, the remainder 10 and the digit 1. Length and digits are checked
    // too, but the separators may be other characters, as "20x12345678x6" shows.
    const Case cases[] = {{"20-12345678-6", true},
                          {"20-12345678-5", false},
                          {"20-1234567-6", false},
                          {"20-12345678-66", false},
                          {"2X-12345678-6", false},
                          {"20x12345678x6", true},
                          {"", false},
                          {"30-71234567-1", true},
                          {"30-71234567-2", false}};
    for (const Case& c : cases)
        EXPECT_EQ(TDbMovementServer::IsValidCUIT(c.text), c.valid) << c.text;
    // Takes the text up to and including the second separator and returns the digit as a string.
    EXPECT_EQ(TDbMovementServer::CUITCheckDigit("20-12345678-"), "6");
}

// Takes one person through its life: saved with an address and a phone, guarded against bad saves,
// updated, then listed and searched. Three sessions watch the first save: the sender, a colleague
// in the same company and a stranger in another one.
TEST(Persons, SaveListSearchWithPushesJournalAndRefusals) {
    PersonWorld world;
    auto& a = world.addCompany(kCompanyA);
    auto& b = world.addCompany(kCompanyB);
    TestSession s = world.connect(&a);
    TestSession colleague = world.connect(&a);
    TestSession stranger = world.connect(&b);

    // The blanks around the code are deliberate: it must be stored as "P-001", the form the
    // duplicate check further down relies on.
    auto save = command("TEST_PERSON_SAVE", {{"NAME", "Juan Perez"},
                                             {"CODE", " P-001 "},
                                             {"IDENTIFICATION_KIND_UUID", "CUIT"},
                                             {"IDENTIFICATION_KIND_VALUE", "20-12345678-6"}});
    // Only names are given for country, state, district, city and road, with their key columns
    // left empty, so the savers have to find or create those rows.
    addStringTable(save.Dataset(0), kAddressColumns,
                   {{"", "", "", "", "Argentina", "", "Buenos Aires", "", "Lujan", "", "Lujan", "",
                     "Mitre", "123", "", "6700", "L"}});
    addStringTable(save.Dataset(1), kPhoneColumns, {{"", "", "555-1234", "", "", "L"}});
    std::vector<protocol::TClientServerMessage> pushes;
    auto reply = runRequest(world, s, std::move(save), &pushes);
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    const std::string person = reply.GetAsString("UUID");
    // No UUID was sent, so this is a generated key; the later queries and the update depend on it.
    ASSERT_EQ(person.size(), 22u);
    EXPECT_EQ(pushes.size(), 1u);
    ASSERT_TRUE(colleague.connection->waitForFrames(1, kWait));
    // Looked at after the colleague's frame has arrived, which gives a misdirected push some time
    // to show up.
    EXPECT_EQ(stranger.connection->frameCount(), 0u);
    // Person, address and phone are journaled as one request, not as three.
    EXPECT_EQ(countRows(a.LogDatabase(), "MESSAGE_LOG"), 1);
    EXPECT_EQ(
        queryValue(a.MainDatabase(), "SELECT CODE FROM PERSONS WHERE UUID = '" + person + "'"),
        "P-001");
    // The savers created the whole address chain and composed the address.
    EXPECT_EQ(
        queryValue(a.MainDatabase(),
                   "SELECT R.NAME, D.NAME, S.NAME, C.NAME FROM ADDRESS_ROAD R JOIN "
                   "ADDRESS_DISTRICT D ON D.UUID = R.ADDRESS_DISTRICT_UUID JOIN ADDRESS_STATE "
                   "S ON S.UUID = D.ADDRESS_STATE_UUID JOIN ADDRESS_COUNTRY C ON C.UUID = "
                   "S.ADDRESS_COUNTRY_UUID"),
        "Mitre|Lujan|Buenos Aires|Argentina");
    EXPECT_EQ(queryValue(a.MainDatabase(), "SELECT REAL_ADDRESS, ADDRESS_TYPE FROM PERSON_ADDRESS"),
              "Mitre 123, Lujan, Lujan, Buenos Aires, Argentina|L");

    // Duplicate code, bad CUIT, unknown identification kind.
    struct Refusal {
        std::vector<std::pair<std::string, std::string>> fields;
        const char* text;
    };
    // "P-001" collides with the trimmed code saved above, the CUIT ends in 5 where 6 is due, and
    // RUT is not a kind this company knows. The name Otro marks all three, so one count afterwards
    // can look for leftovers.
    const Refusal refusals[] = {
        {{{"NAME", "Otro"}, {"CODE", "P-001"}},
         "Error en Alta de Persona 'Otro':\rYa existe una persona con ese codigo."},
        {{{"NAME", "Otro"},
          {"IDENTIFICATION_KIND_UUID", "CUIT"},
          {"IDENTIFICATION_KIND_VALUE", "20-12345678-5"}},
         "Error en Alta de Persona 'Otro':\rCUIT Invalido."},
        {{{"NAME", "Otro"}, {"IDENTIFICATION_KIND_UUID", "RUT"}},
         "Error en Alta de Persona 'Otro':\rDebe asignar un tipo de Identificacion."},
    };
    for (const Refusal& r : refusals) {
        reply = runRequest(world, s, command("TEST_PERSON_SAVE", r.fields));
        EXPECT_EQ(reply.Code, 4);
        EXPECT_EQ(reply.GetAsString("ERROR_MSG"), r.text);
    }
    // A refusal must leave no person behind, not even a partly saved one.
    EXPECT_EQ(countRows(a.MainDatabase(), "PERSONS WHERE NAME = 'Otro'"), 0);

    // Update with its own code; the address and phone lists emptied are soft-deleted.
    auto update = command("TEST_PERSON_SAVE",
                          {{"UUID", person}, {"NAME", "Juan P. Perez"}, {"CODE", "P-001"}});
    // Datasets with columns but no rows still count in DatasetCount(), so both savers run and find
    // nothing to keep. Without these two lines the stored address and phone would stay active.
    addStringTable(update.Dataset(0), kAddressColumns, {});
    addStringTable(update.Dataset(1), kPhoneColumns, {});
    reply = runRequest(world, s, std::move(update));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // Each table still holds a single row, now with status 'D': the rows are marked, not removed.
    EXPECT_EQ(queryValue(a.MainDatabase(), "SELECT STATUS FROM PERSON_ADDRESS"), "D");
    EXPECT_EQ(queryValue(a.MainDatabase(), "SELECT STATUS FROM PERSON_PHONE"), "D");

    // List and search.
    reply = runRequest(
        world, s, command("PERSONS_INFO", {{"WHERE", " A.CODE = 'P-001' "}, {"SQL_UUID", person}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.Dataset(0).rowCount(), 1u);
    // Matches inside the updated name "Juan P. Perez", so the search is not bound to the start of
    // the name and ignores case.
    reply = runRequest(world, s, command("PERSONS_SEARCH", {{"FIND_TEXT", "p. per"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.GetAsString("FIND_UUID"), person);
    reply = runRequest(world, s, command("PERSONS_SEARCH", {{"FIND_TEXT", "zzz"}}));
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              "Error en Busqueda de personas:\rNo se ha encontrado.");
    // Unlike the filter on A.CODE above, this one ends in a refusal; only the code is compared,
    // not the text.
    reply = runRequest(world, s, command("PERSONS_INFO", {{"WHERE", "A.PASSWORD_HASH IS NULL"}}));
    EXPECT_EQ(reply.Code, 4);
    // Even without any field the command answers with a fresh key of 22 characters.
    reply = runRequest(world, s, command("PERSONS_DATA_ADD"));
    EXPECT_EQ(reply.GetAsString("UUID").size(), 22u);
}

// Uses the commands that handle a single address or phone, on a person saved without either. Later
// counts rest on the two addresses and two phones added here.
TEST(Persons, AddressesAndPhonesOneByOne) {
    PersonWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    auto reply = runRequest(world, s, command("TEST_PERSON_SAVE", {{"NAME", "Ana"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    const std::string person = reply.GetAsString("UUID");

    auto add = command("PERSON_ADDRESS_ADD", {{"PERSON_UUID", person},
                                              {"ADDRESS_ROAD_NAME", "Mitre"},
                                              {"ADDRESS_NUMBER", "10"},
                                              {"ADDRESS_DETAIL", "2B"},
                                              {"ADDRESS_CITY_NAME", "Lujan"},
                                              {"ADDRESS_TYPE", "E"}});
    reply = runRequest(world, s, std::move(add));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    const std::string first = reply.GetAsString("UUID");
    // The parts are road and number, detail in brackets, city, district, state and country. Parts
    // that were not sent stay empty but keep their commas, hence the trailing ", , , ".
    EXPECT_EQ(queryValue(a.MainDatabase(), "SELECT REAL_ADDRESS FROM PERSON_ADDRESS"),
              "Mitre 10 (2B), Lujan, , , ");
    // No address parts are sent here, so the given REAL_ADDRESS is stored as it is instead of
    // being composed.
    reply = runRequest(
        world, s,
        command("PERSON_ADDRESS_ADD",
                {{"PERSON_UUID", person}, {"REAL_ADDRESS", "as sent"}, {"ADDRESS_TYPE", "E"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // The new delivery address demoted the first one.
    EXPECT_EQ(queryValue(a.MainDatabase(),
                         "SELECT ADDRESS_TYPE FROM PERSON_ADDRESS WHERE UUID = '" + first + "'"),
              "A");
    EXPECT_EQ(queryValue(a.MainDatabase(),
                         "SELECT COUNT(*) FROM PERSON_ADDRESS WHERE REAL_ADDRESS = 'as sent'"),
              "1");
    reply = runRequest(world, s, command("PERSONS_GET_ADDRESS", {{"UUID", person}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // Only the presence of the field is checked, not the address chosen for it.
    EXPECT_TRUE(reply.HasParam("ADDRESS_DESCRIPTION"));

    // Both phones ask for type "L". Adding 222 turns 111 into "A", so only the latest keeps the
    // type, as with the addresses of type "E".
    for (const char* number : {"111", "222"}) {
        reply =
            runRequest(world, s,
                       command("PERSON_PHONE_ADD",
                               {{"PERSON_UUID", person}, {"NUMBER", number}, {"PHONE_TYPE", "L"}}));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    }
    EXPECT_EQ(
        queryRows(a.MainDatabase(), "SELECT NUMBER, PHONE_TYPE FROM PERSON_PHONE ORDER BY NUMBER"),
        (std::vector<std::string>{"111|A", "222|L"}));
    // FIND_BASEFILTER limits the search to one person: "22" finds phone 222 for this one, and the
    // same text under the key "other" is refused.
    auto search =
        command("PERSON_PHONE_SEARCH", {{"FIND_TEXT", "22"}, {"FIND_BASEFILTER", person}});
    reply = runRequest(world, s, std::move(search));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    search = command("PERSON_PHONE_SEARCH", {{"FIND_TEXT", "22"}, {"FIND_BASEFILTER", "other"}});
    EXPECT_EQ(runRequest(world, s, std::move(search)).Code, 4);

    reply = runRequest(world, s, command("PERSONS_DETAIL_INFO", {{"PERSON_UUID", person}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // Addresses and phones come as separate datasets in one reply, two rows each at this point.
    EXPECT_EQ(reply.Dataset(0).rowCount(), 2u);
    EXPECT_EQ(reply.Dataset(1).rowCount(), 2u);
    reply = runRequest(world, s, command("PERSON_ADDRESS_DELETE", {{"UUID", first}}));
    EXPECT_EQ(reply.Code, 1);
    reply = runRequest(
        world, s, command("PERSON_ADDRESS_INFO", {{"WHERE", "A.PERSON_UUID = '" + person + "'"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // The deleted address is no longer listed; the "as sent" one remains.
    EXPECT_EQ(reply.Dataset(0).rowCount(), 1u);
}

// The branch name SYSTEM_INFO lists for the company (request ID 99).
std::string listedBranchName(CoreWorld& world, TestSession& who) {
    auto reply = runRequest(world, who, makeRequest("SYSTEM_INFO", 99));
    protocol::TSystemCompanys list;
    // The stream is rewound so that the list is read from its beginning, wherever the position was
    // left.
    reply.Stream(0).seek(0);
    list.LoadFromStream(reply.Stream(0));
    // Items(0) is read only when there is exactly one company. Any other count returns a text that
    // fails the caller's comparison and shows the count in the failure message.
    return list.Count() == 1 ? list.Items(0)->PersonName
                             : "<list of " + std::to_string(list.Count()) + ">";
}

// Saves persons in one session and reads the company list from another, so a new name has to reach
// the shared list and not just the session that saved it.
TEST(Persons, SavingTheBranchPersonRenamesTheListedBranch) {
    PersonWorld world;
    // PersonWorld adds only the test command; this unit is registered so that SYSTEM_INFO can be
    // answered.
    world.registry().registerUnit(server::core::systemCommands());
    auto& a = world.addCompany(kCompanyA);
    a.RefreshListedNames();  // as the company start does
    TestSession s = world.connect(&a);
    // Connected to no company, as a client that has yet to choose one from the list.
    TestSession guest = world.connect(nullptr);
    // The branch has no person yet, so its name is listed as empty.
    EXPECT_EQ(listedBranchName(world, guest), "");

    // Another person changes nothing; the branch's person, made and then
    // renamed, is listed as soon as its save is answered.
    ASSERT_EQ(runRequest(world, s, command("TEST_PERSON_SAVE", {{"NAME", "Otra Persona"}})).Code,
              1);
    EXPECT_EQ(listedBranchName(world, guest), "");
    // The key BRANCH-A is sent in both rounds: the first save creates the person under that chosen
    // key and the second finds it and changes the name.
    for (const char* name : {"Sucursal Lujan", "Sucursal Mercedes"}) {
        auto reply = runRequest(
            world, s, command("TEST_PERSON_SAVE", {{"UUID", "BRANCH-A"}, {"NAME", name}}));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        EXPECT_EQ(listedBranchName(world, guest), name);
    }
}

}  // namespace
}  // namespace server::staff
