// Label layouts: added and changed with their elements, listed and
// searched, the placeholders of a kind, and the print data: article
// fields, literal texts, prices and instalments written with the
// currency's picture, an article that does not exist, a condition without
// instalments.
#include "server/retail/labels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/latin1.h"
#include "tests/server/retail/retail_test_world.h"

namespace server::retail {
namespace {

using namespace testing;

constexpr const char* kSeededVectorialKind = "*0doE6ibWHW2S0OY2U3NvK";
const std::vector<std::string> kElementColumns = {"UUID",      "POSITION_X", "POSITION_Y",
                                                  "WIDTH",     "FONT_NAME",  "FONT_STYLE",
                                                  "FONT_SIZE", "DESCRIPTION"};

std::vector<std::string> element(const std::string& description, const std::string& uuid = "") {
    return {uuid, "1", "2", "30", "Arial", "B", "10", description};
}

protocol::TClientServerMessage labelRequest(const std::string& name, const std::string& uuid,
                                            std::vector<std::vector<std::string>> elements) {
    auto request = command(name, {{"UUID", uuid}, {"DESCRIPTION", "Etiqueta gondola"}});
    request.SetAsFloat("WIDTH", 60);
    request.SetAsFloat("HEIGHT", 40);
    request.SetAsFloat("TOP_MARGIN", 2);
    request.SetAsFloat("BOTTOM_MARGIN", 3);
    addStringTable(request.Dataset(0), kElementColumns, elements);
    return request;
}

// The values of the current row by field name, "name=value" in field order.
std::vector<std::string> rowValues(protocol::MemTable& rows) {
    std::vector<std::string> out;
    for (int f = 0; f < rows.fieldCount(); ++f)
        out.push_back(rows.field(f).name + "=" + rows.asString(f));
    return out;
}

TEST(Labels, LayoutKeptAndItsPrintDataFilledPerArticle) {
    RetailWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    execAll(a.MainDatabase(),
            {"INSERT INTO ART_ITEMS (UUID, ARTICLE_KIND_UUID, DESCRIPTION, STATUS) VALUES "
             "('ITEM-1', '*0doE6ibWHW2S0OY2U3NvK', 'Remera', 'A')",
             "INSERT INTO NIBROK_ITEMS (UUID, COST, STATUS) VALUES ('ITEM-1', 40, 'A')",
             "INSERT INTO CURRENCY_TYPES (UUID, DESCRIPTION, REAL_MASK, STATUS) VALUES "
             "('CUR-1', 'Pesos', '''$ ''#,##0.00', 'A')",
             "INSERT INTO ARTICLE_PRICE_LISTS (UUID, DESCRIPTION, DISCOUNT, CURRENCY_TYPE_UUID, "
             "STATUS) VALUES ('LIST-1', 'Lista', 10, 'CUR-1', 'A')",
             "INSERT INTO PAYMENT_CONDITIONS_GROUPS (UUID, INSTALLMENTS, RECHARGE, "
             "ARTICLE_PRICE_LIST_UUID, STATUS) VALUES ('GRP-3', 3, 20, 'LIST-1', 'A')",
             "INSERT INTO PAYMENT_CONDITIONS_GROUPS (UUID, INSTALLMENTS, RECHARGE, "
             "ARTICLE_PRICE_LIST_UUID, STATUS) VALUES ('GRP-0', 0, 0, 'LIST-1', 'A')",
             "INSERT INTO PAYMENT_CONDITIONS (UUID, DESCRIPTION, PAYMENT_CONDITIONS_GROUP_UUID, "
             "STATUS) VALUES ('PC-3', 'Tarjeta', 'GRP-3', 'A')",
             "INSERT INTO PAYMENT_CONDITIONS (UUID, DESCRIPTION, PAYMENT_CONDITIONS_GROUP_UUID, "
             "STATUS) VALUES ('PC-0', 'Contado', 'GRP-0', 'A')",
             "INSERT INTO ART_PRICES (ITEM_UUID, PRICE_LIST_UUID, PRICE) VALUES ('ITEM-1', "
             "'LIST-1', 100)"});

    // The placeholders of the kind: its fields (not the key), then a price
    // per condition and an instalment where there is more than one.
    auto reply = runRequest(
        world, s, command("ITEMS_LABELS_DESCRIPTIONS", {{"KIND_UUID", kSeededVectorialKind}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    std::vector<std::string> placeholders;
    protocol::MemTable& list = reply.Dataset(0);
    for (list.first(); !list.eof(); list.next()) placeholders.push_back(list.asString(0));
    EXPECT_EQ(placeholders,
              (std::vector<std::string>{
                  protocol::utf8ToLatin1("Var:Código de barras"),
                  protocol::utf8ToLatin1("Var:Código"), protocol::utf8ToLatin1("Var:Descripción"),
                  "Var:Costo", "Var:Talle", "Precio:Tarjeta", "Cuota:Tarjeta", "Precio:Contado"}));

    // A layout; the element without a description is not stored.
    reply = runRequest(
        world, s,
        labelRequest("ITEMS_LABELS_ADD", "",
                     {element(protocol::utf8ToLatin1("Var:Descripción")), element("Var:Costo"),
                      element("Var:UUID"), element("Oferta"), element("Precio:Tarjeta"),
                      element("Cuota:Tarjeta"), element("")}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    const std::string label = reply.GetAsString("UUID");
    ASSERT_EQ(label.size(), 22u);
    EXPECT_EQ(countRows(a.MainDatabase(), "ART_LABELS_DETAIL"), 6);
    reply = runRequest(world, s, command("ITEMS_LABELS_SEARCH", {{"FIND_TEXT", "etiq"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.GetAsString("FIND_UUID"), label);
    reply = runRequest(world, s,
                       command("ITEMS_LABELS_INFO", {{"WHERE", " DESCRIPTION LIKE 'Eti%' "}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.Dataset(0).rowCount(), 1u);
    reply = runRequest(world, s,
                       command("ITEMS_LABELS_INFO", {{"WHERE", "1=1 UNION SELECT * FROM USERS"}}));
    EXPECT_EQ(reply.Code, 4);

    // The print data: one row per requested article, in element order; an
    // article that does not exist keeps the texts and amounts only.
    auto print = [&] {
        auto request = command("ITEMS_LABELS_PRINT",
                               {{"LABEL_UUID", label}, {"KIND_UUID", kSeededVectorialKind}});
        addStringTable(request.Dataset(0), {"UUID"}, {{"ITEM-1"}, {"NO-ITEM"}});
        return runRequest(world, s, std::move(request));
    };
    reply = print();
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.GetAsFloat("WIDTH"), 60);
    EXPECT_EQ(reply.GetAsFloat("BOTTOM_MARGIN"), 3);
    EXPECT_EQ(reply.Dataset(0).rowCount(), 6u);
    protocol::MemTable& values = reply.Dataset(1);
    ASSERT_EQ(values.rowCount(), 2u);
    values.first();
    EXPECT_EQ(rowValues(values),
              (std::vector<std::string>{"UUID=ITEM-1", "DESCRIPTION_1=Remera", "COST_2=40.0000",
                                        "TXT_0=Oferta", "PRECIO_0=$ 108.00", "CUOTA_0=$ 30.00"}));
    values.next();
    EXPECT_EQ(rowValues(values),
              (std::vector<std::string>{"UUID=", "DESCRIPTION_1=", "COST_2=", "TXT_0=Oferta",
                                        "PRECIO_0=$ 0.00", "CUOTA_0=$ 0.00"}));

    // Changed: an element dropped, one kept, one with an empty description
    // stored; an instalment of a condition without instalments fails the
    // print instead of dividing by zero.
    const std::string kept = queryValue(
        a.MainDatabase(), "SELECT UUID FROM ART_LABELS_DETAIL WHERE DESCRIPTION = 'Oferta'");
    reply =
        runRequest(world, s,
                   labelRequest("ITEMS_LABELS_UPDATE", label,
                                {element("Oferta", kept), element("Cuota:Contado"), element("")}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(queryRows(a.MainDatabase(),
                        "SELECT COALESCE(DESCRIPTION, '-') FROM ART_LABELS_DETAIL ORDER BY 1"),
              (std::vector<std::string>{"-", "Cuota:Contado", "Oferta"}));
    reply = print();
    EXPECT_EQ(reply.Code, 4);
    // A layout that does not exist: no print, no change; another layout's
    // element is not taken over.
    reply = runRequest(world, s,
                       command("ITEMS_LABELS_PRINT",
                               {{"LABEL_UUID", "NO-LABEL"}, {"KIND_UUID", kSeededVectorialKind}}));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              protocol::utf8ToLatin1("Error en Impresión de etiquetas:\rNo se ha encontrado la "
                                     "etiqueta."));
    reply = runRequest(world, s, labelRequest("ITEMS_LABELS_ADD", "", {element("Otra")}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    reply = runRequest(
        world, s,
        labelRequest("ITEMS_LABELS_UPDATE", reply.GetAsString("UUID"), {element("Robada", kept)}));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_EQ(queryValue(a.MainDatabase(),
                         "SELECT DESCRIPTION FROM ART_LABELS_DETAIL WHERE UUID = '" + kept + "'"),
              "Oferta");
    reply = runRequest(world, s, labelRequest("ITEMS_LABELS_UPDATE", "NO-LABEL", {}));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              protocol::utf8ToLatin1(
                  "Error en Modificación de etiquetas:\rNo se ha podido modificar la etiqueta."));
}

}  // namespace
}  // namespace server::retail
