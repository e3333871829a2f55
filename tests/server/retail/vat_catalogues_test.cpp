// The VAT conditions, VAT rates and description kinds, through the engine
// on a real company database.
#include "server/retail/vat_catalogues.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/ascii.h"
#include "tests/server/retail/commerce_test_world.h"

namespace server::retail {
namespace {

using namespace testing;

// The steps build on each other: the rate General is added, refused as a repeat, searched and
// deleted, while Reducido stays to the end. Moving a step changes the counts and texts expected
// after it.
TEST(VatRates, AddRepeatUpdateDeleteAndSearch) {
    CommerceWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    TestSession colleague = world.connect(&a);

    // Builds the same request afresh for each use, so the repeats differ from the first one in
    // nothing but the state of the database. PERCENT is set apart because command() is given text
    // pairs and this is a number.
    auto add = [] {
        auto r = command("IVA_TIPOS_ADD", {{"DESCRIPTION", "General"}});
        r.SetAsFloat("PERCENT", 21);
        return r;
    };
    std::vector<protocol::TClientServerMessage> pushes;
    auto reply = runRequest(world, s, add(), &pushes);
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    const std::string general = reply.GetAsString("UUID");
    ASSERT_EQ(general.size(), 22u);
    // Asserted before the list is indexed. The push carries the one row that changed.
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0].Dataset(0).rowCount(), 1u);
    // The other session of the company hears of the new rate too.
    ASSERT_TRUE(colleague.connection->waitForFrames(1, kWait));
    // The row records the session that wrote it, and 21 comes back with two decimals.
    EXPECT_EQ(queryValue(a.MainDatabase(),
                         "SELECT DESCRIPTION, PERCENT, STATUS, CHANGE_SESSION FROM IVA_TIPOS"),
              "General|21.00|A|" + s.session->SessionID());

    // The same description again: refused with the rate's own text.
    reply = runRequest(world, s, add());
    // Code 4 comes with an error text in two parts: the operation that failed, then after a
    // carriage return the reason.
    EXPECT_EQ(reply.Code, 4);
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              "Error en Alta de Tipo de IVA 'General':\rYa Existe un Tipo de IVA con esa "
              "descripcion.");

    // A percentage with a fraction, so the numeric column is tried with more than whole numbers.
    auto reduced = command("IVA_TIPOS_ADD", {{"DESCRIPTION", "Reducido"}});
    reduced.SetAsFloat("PERCENT", 10.5);
    reply = runRequest(world, s, std::move(reduced));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    const std::string low = reply.GetAsString("UUID");

    // A change to another rate's description is refused; a change of a key
    // that has no row fails with the update's text.
    auto update = command("IVA_TIPOS_UPDATE", {{"UUID", low}, {"DESCRIPTION", "General"}});
    reply = runRequest(world, s, std::move(update));
    EXPECT_EQ(reply.Code, 4);
    // Only the reason is looked for here, not the whole text with its heading.
    EXPECT_NE(reply.GetAsString("ERROR_MSG").find("Ya Existe un Tipo de IVA"), std::string::npos);
    // The description Otro is free, so the failure comes from the missing row and not from the
    // check for repeated descriptions.
    update = command("IVA_TIPOS_UPDATE", {{"UUID", "NONE"}, {"DESCRIPTION", "Otro"}});
    reply = runRequest(world, s, std::move(update));
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              "Server IVA_TIPOS_UPDATE Error:\rNo se ha podido modificar el Tipo de IVA.");
    // The rate is saved again under the description it already has. This must succeed, so the
    // check for repeats has to leave out the row being changed.
    update = command("IVA_TIPOS_UPDATE", {{"UUID", low}, {"DESCRIPTION", "Reducido"}});
    update.SetAsFloat("PERCENT", 10.5);
    reply = runRequest(world, s, std::move(update));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.GetAsString("UUID"), low);

    // Searches: by description (containment), then by the percentage as a number.
    reply = runRequest(world, s, command("IVA_TIPOS_SEARCH", {{"FIND_TEXT", "redu"}}));
    // The lower-case "redu" finds Reducido, so the match ignores case.
    EXPECT_EQ(reply.GetAsString("FIND_UUID"), low);
    // No description contains 21, so this one is found through the percentage stored as 21.00.
    reply = runRequest(world, s, command("IVA_TIPOS_SEARCH", {{"FIND_TEXT", "21"}}));
    EXPECT_EQ(reply.GetAsString("FIND_UUID"), general);
    // Neither a description nor a percentage matches 7, and finding nothing is an error, not an
    // empty success.
    reply = runRequest(world, s, command("IVA_TIPOS_SEARCH", {{"FIND_TEXT", "7"}}));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_NE(reply.GetAsString("ERROR_MSG").find("No se ha encontrado."), std::string::npos);

    // A deleted rate leaves the list and the search, but keeps its description.
    reply = runRequest(world, s, command("IVA_TIPOS_DELETE", {{"UUID", general}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    reply = runRequest(world, s, command("IVA_TIPOS_INFO"));
    // Two rates were stored, as the refused repeat added none, and one of them is now deleted.
    EXPECT_EQ(reply.Dataset(0).rowCount(), 1u);
    reply = runRequest(world, s, command("IVA_TIPOS_SEARCH", {{"FIND_TEXT", "21"}}));
    EXPECT_EQ(reply.Code, 4);
    // The refusal shows that the check for repeats still counts the deleted rate, which the list
    // and the search leave out.
    reply = runRequest(world, s, add());
    EXPECT_NE(reply.GetAsString("ERROR_MSG").find("Ya Existe un Tipo de IVA"), std::string::npos);
    reply = runRequest(world, s, command("IVA_TIPOS_DELETE", {{"UUID", "NONE"}}));
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              "Server IVA_TIPOS_DELETE Error:\rNo se ha podido eliminar el Tipo de IVA.");
}

TEST(VatConditions, CodesAsKeysListNarrowingAndDeletion) {
    CommerceWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);

    // The client chooses the key here, and the reply gives the same key back. Later steps address
    // the two conditions by INSC and CFIN.
    for (const auto& [code, description] : std::vector<std::pair<std::string, std::string>>{
             {"INSC", "Responsable inscripto"}, {"CFIN", "Consumidor final"}}) {
        auto reply =
            runRequest(world, s,
                       command("IVA_CONDITIONS_ADD",
                               {{"UUID", code}, {"CODE", code}, {"DESCRIPTION", description}}));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        EXPECT_EQ(reply.GetAsString("UUID"), code);
    }
    // No key is sent, so only the description can collide.
    auto reply =
        runRequest(world, s, command("IVA_CONDITIONS_ADD", {{"DESCRIPTION", "Consumidor final"}}));
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              "Error en Alta Condicion de IVA 'Consumidor final':\rYa existe una condicion de "
              "IVA con esa descripcion.");
    // A key already taken: the condition's text, not the engine's.
    reply = runRequest(world, s,
                       command("IVA_CONDITIONS_ADD", {{"UUID", "INSC"}, {"DESCRIPTION", "Otra"}}));
    // The description Otra is new and passes its check; the insert then fails on the key.
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              "Error en Alta Condicion de IVA 'Otra':\rNo se ha podido agregar la condicion de "
              "IVA.");
    // Without a key the server makes one of 22 characters. This is the third condition stored, and
    // the counts below start from three.
    reply = runRequest(world, s, command("IVA_CONDITIONS_ADD", {{"DESCRIPTION", "Exento"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.GetAsString("UUID").size(), 22u);

    reply = runRequest(
        world, s,
        command("IVA_CONDITIONS_UPDATE",
                {{"UUID", "CFIN"}, {"CODE", "CF"}, {"DESCRIPTION", "Responsable inscripto"}}));
    // The description belongs to INSC, so the change is refused and CFIN stays as it was.
    EXPECT_NE(reply.GetAsString("ERROR_MSG").find("Ya existe una condicion"), std::string::npos);
    // CFIN keeps its key while its code becomes CF and its description Final. The list and search
    // below rely on that code.
    reply = runRequest(world, s,
                       command("IVA_CONDITIONS_UPDATE",
                               {{"UUID", "CFIN"}, {"CODE", "CF"}, {"DESCRIPTION", "Final"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    reply = runRequest(world, s,
                       command("IVA_CONDITIONS_UPDATE", {{"UUID", "NONE"}, {"DESCRIPTION", "X"}}));
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              "Server IVA_CONDITIONS_UPDATE Error:\rNo se ha podido actualizar la condicion de "
              "IVA.");

    // WHERE and SQL_UUID narrow together; the WHERE passes the guard.
    struct InfoCase {
        // An empty value in either field means no narrowing by that field.
        std::string where, key;
        size_t rows;
    };
    // CODE = 'CF' picks CFIN alone. Joined with the key INSC it must give 0 rows; if either
    // condition were enough, it would give 2. With the key CFIN both agree on 1.
    for (const InfoCase& c : std::vector<InfoCase>{{"", "", 3},
                                                   {"CODE = 'CF'", "", 1},
                                                   {"", "INSC", 1},
                                                   {"CODE = 'CF'", "INSC", 0},
                                                   {"CODE = 'CF'", "CFIN", 1}}) {
        reply = runRequest(
            world, s, command("IVA_CONDITIONS_INFO", {{"WHERE", c.where}, {"SQL_UUID", c.key}}));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        EXPECT_EQ(reply.Dataset(0).rowCount(), c.rows) << c.where << " / " << c.key;
    }
    reply = runRequest(world, s,
                       command("IVA_CONDITIONS_INFO", {{"WHERE", "1=1 OR (SELECT 1 FROM USERS)"}}));
    // The guard refuses the nested SELECT even though 1=1 alone would already make the condition
    // true.
    EXPECT_EQ(reply.Code, 4);

    // The description is now Final, which does not contain CF, so the search has to look beyond
    // the description.
    reply = runRequest(world, s, command("IVA_CONDITIONS_SEARCH", {{"FIND_TEXT", "CF"}}));
    // Trimmed first, so that padding after the key does not matter to the comparison.
    EXPECT_EQ(protocol::trimSpaces(reply.GetAsString("FIND_UUID")), "CFIN");

    // A deletion removes the row; one that finds nothing fails (never a
    // success that changed nothing).
    std::vector<protocol::TClientServerMessage> pushes;
    reply = runRequest(world, s, command("IVA_CONDITIONS_DELETE", {{"UUID", "CFIN"}}), &pushes);
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    ASSERT_EQ(pushes.size(), 1u);
    // The row no longer exists, so its key is what tells the other clients which one to drop.
    EXPECT_EQ(pushes[0].GetAsString("UUID"), "CFIN");
    // Counted in the table itself: three conditions less one. Here the row is gone, whereas a
    // deleted VAT rate still blocks its description.
    EXPECT_EQ(queryValue(a.MainDatabase(), "SELECT COUNT(*) FROM IVA_CONDITIONS"), "2");
    // The same request as before, now with no row left to delete.
    reply = runRequest(world, s, command("IVA_CONDITIONS_DELETE", {{"UUID", "CFIN"}}));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              "Server IVA_CONDITIONS_DELETE Error:\rNo se ha podido eliminar la condicion de IVA.");
}

TEST(DescriptionKinds, ListAndSearchTakeTrimmedArguments) {
    CommerceWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    // One kind has status A and the other D, to show that status plays no part in the results
    // below.
    seed(a, {"INSERT INTO DESCRIPTION_KINDS (UUID, DESCRIPTION, STATUS) VALUES ('DK1', "
             "'Color', 'A')",
             "INSERT INTO DESCRIPTION_KINDS (UUID, DESCRIPTION, STATUS) VALUES ('DK2', "
             "'Material', 'D')"});
    // A key of spaces only is trimmed to nothing and counts as no key, so both kinds are listed.
    auto reply = runRequest(world, s, command("DESCRIPTION_KINDS_INFO", {{"SQL_UUID", "   "}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.Dataset(0).rowCount(), 2u);
    // The spaces around DK2 are removed before the lookup; compared as sent, the leading one would
    // match no key.
    reply = runRequest(world, s, command("DESCRIPTION_KINDS_INFO", {{"SQL_UUID", " DK2 "}}));
    EXPECT_EQ(reply.Dataset(0).rowCount(), 1u);
    // Found by part of its description, in another case and despite its status D.
    reply = runRequest(world, s, command("DESCRIPTION_KINDS_SEARCH", {{"FIND_TEXT", "mater"}}));
    EXPECT_EQ(protocol::trimSpaces(reply.GetAsString("FIND_UUID")), "DK2");
}

}  // namespace
}  // namespace server::retail
