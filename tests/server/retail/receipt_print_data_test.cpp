// The print data of sales receipts, delivery notes and payment receipts on
// a real company database: keys, formats, amounts in words, lines.
#include "server/retail/receipt_print_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/ascii.h"
#include "server/retail/amount_in_words.h"
#include "tests/server/retail/commerce_test_world.h"

namespace server::retail {
namespace {

using namespace testing;

// Two parties with their phones and addresses, an article, a sales ticket
// with two lines and a tax row, a debit note, a delivery note and a payment
// receipt with an imputed ticket, an imputed cheque and a payment.
void seedReceipts(server::core::TCompanyStructure& company) {
    // The rows hang together by key: T1, DB1, RM1 and RC1 all name P_CLIENT, whose phone, address
    // and VAT condition the print data picks up. Several rows are there to be told apart from
    // others: PH0 is a phone of another type, L2 and I2 are inserted before the rows that must
    // precede them, and NONE is a key that matches nothing. Changing an amount or a key here
    // changes expected values in several tests.
    seed(company,
         {"INSERT INTO IVA_CONDITIONS (UUID, CODE, DESCRIPTION) VALUES ('INSC', 'INSC', "
          "'Responsable inscripto')",
          "INSERT INTO IVA_CONDITIONS (UUID, CODE, DESCRIPTION) VALUES ('CFIN', 'CFIN', "
          "'Consumidor final')",
          "INSERT INTO PERSONS (UUID, NAME, CODE, IDENTIFICATION_KIND_UUID, "
          "IDENTIFICATION_KIND_VALUE, IVA_CONDITION) VALUES ('P_CLIENT', 'Cliente Uno', 'C1', "
          "'CUIT', '20-12345678-6', 'INSC')",
          "INSERT INTO PERSONS (UUID, NAME, CODE, IVA_CONDITION) VALUES ('P_DEST', 'Destino', "
          "'D1', 'CFIN')",
          "INSERT INTO PERSONS (UUID, NAME, CODE) VALUES ('P_VENDOR', 'Vendedor', 'V1')",
          "INSERT INTO CLIENTS (UUID, BRANCH, PAYMENT_CONDITION_UUID, STATUS) VALUES "
          "('P_CLIENT', 1, 'PC1', 'A')",
          "INSERT INTO PAYMENT_CONDITIONS (UUID, DESCRIPTION, STATUS) VALUES ('PC1', 'Contado', "
          "'A')",
          "INSERT INTO PERSON_PHONE (UUID, PERSON_UUID, NUMBER, INTERNAL, PHONE_TYPE, STATUS) "
          "VALUES ('PH1', 'P_CLIENT', '4444', '12', 'L', 'A')",
          "INSERT INTO PERSON_PHONE (UUID, PERSON_UUID, NUMBER, INTERNAL, PHONE_TYPE, STATUS) "
          "VALUES ('PH0', 'P_CLIENT', '9999', '', 'A', 'A')",
          "INSERT INTO PERSON_PHONE (UUID, PERSON_UUID, NUMBER, INTERNAL, PHONE_TYPE, STATUS) "
          "VALUES ('PH2', 'P_DEST', '5555', '', 'L', 'A')",
          "INSERT INTO ADDRESS_COUNTRY (UUID, NAME, STATUS) VALUES ('AR', 'Argentina', 'A')",
          "INSERT INTO ADDRESS_STATE (UUID, NAME, ADDRESS_COUNTRY_UUID, STATUS) VALUES ('BA', "
          "'Buenos Aires', 'AR', 'A')",
          "INSERT INTO ADDRESS_DISTRICT (UUID, NAME, ADDRESS_STATE_UUID, STATUS) VALUES ('D1', "
          "'Moron', 'BA', 'A')",
          "INSERT INTO ADDRESS_CITY (UUID, NAME, ADDRESS_DISTRICT_UUID, STATUS) VALUES ('CI1', "
          "'Castelar', 'D1', 'A')",
          "INSERT INTO ADDRESS_ROAD (UUID, NAME, ADDRESS_DISTRICT_UUID, STATUS) VALUES ('R1', "
          "'Rivadavia', 'D1', 'A')",
          "INSERT INTO ADDRESS_ROAD (UUID, NAME, ADDRESS_DISTRICT_UUID, STATUS) VALUES ('R2', "
          "'Sarmiento', 'D1', 'A')",
          "INSERT INTO PERSON_ADDRESS (UUID, PERSON_UUID, ADDRESS_ROAD_UUID, ADDRESS_CITY_UUID, "
          "ADDRESS_NUMBER, ADDRESS_DETAIL, ZIP, ADDRESS_TYPE, STATUS) VALUES ('AD1', "
          "'P_CLIENT', 'R1', 'CI1', 1234, '2B', '1712', 'L', 'A')",
          "INSERT INTO PERSON_ADDRESS (UUID, PERSON_UUID, ADDRESS_ROAD_UUID, ADDRESS_CITY_UUID, "
          "ADDRESS_NUMBER, ADDRESS_DETAIL, ZIP, ADDRESS_TYPE, STATUS) VALUES ('AD2', 'P_DEST', "
          "'R2', 'CI1', 10, 'PB', '1706', 'L', 'A')",
          "INSERT INTO ARTICLES (UUID, DESCRIPTION, CODE, BARCODE, STATUS) VALUES ('ART1', "
          "'Tornillo', 'T1', '779001', 'A')",
          "INSERT INTO ARTICLES (UUID, DESCRIPTION, CODE, BARCODE, STATUS) VALUES ('ART2', "
          "'Arandela', 'A2', '779002', 'A')",
          "INSERT INTO RECEIPT_SALES_TICKETS (UUID, RECEIPT_DATE, NUMBER, DISCOUNT, RAW, TOTAL, "
          "CLIENT_UUID, VENDOR_UUID, PAYMENT_CONDITION_UUID, DESCRIPTION, STATUS) VALUES ('T1', "
          "'2024-03-07', 12, 10, 300, 363, 'P_CLIENT', 'P_VENDOR', 'PC1', 'Gracias', 'A')",
          "INSERT INTO RECEIPT_SALES_TICKETS_DETAIL (UUID, RECEIPT_SALES_UUID, QUANTITY, "
          "IVA_PERCENT, PRICE, ARTICLE_UUID, \"ORDER\") VALUES ('L2', 'T1', 2, 0, 10, 'NONE', 2)",
          "INSERT INTO RECEIPT_SALES_TICKETS_DETAIL (UUID, RECEIPT_SALES_UUID, QUANTITY, "
          "IVA_PERCENT, PRICE, ARTICLE_UUID, \"ORDER\") VALUES ('L1', 'T1', 3, 21, 100, 'ART1', "
          "1)",
          "INSERT INTO RECEIPT_SALES_TICKETS_TAXES (UUID, RECEIPT_SALES_UUID, ALICUOTA, TAX) "
          "VALUES ('X1', 'T1', 21, 63)",
          "INSERT INTO RECEIPT_SALES_DEBITS (UUID, RECEIPT_DATE, NUMBER, TOTAL, CLIENT_UUID, "
          "STATUS) VALUES ('DB1', '2024-03-08', 3, 50, 'P_CLIENT', 'A')",
          "INSERT INTO RECEIPT_REMITS (UUID, RECEIPT_DATE, NUMBER, DECLARED_VALUE, BULKS, "
          "ORIGIN_UUID, DESTINATION_UUID, STATUS) VALUES ('RM1', '2024-03-09', 5, 1500.5, 3, "
          "'P_CLIENT', 'P_DEST', 'A')",
          "INSERT INTO RECEIPT_REMITS_DETAIL (UUID, RECEIPT_REMIT_UUID, QUANTITY, COST, "
          "ARTICLE_UUID) VALUES ('RL1', 'RM1', 2, 10, 'ART1')",
          "INSERT INTO RECEIPT_REMITS_DETAIL (UUID, RECEIPT_REMIT_UUID, QUANTITY, COST, "
          "ARTICLE_UUID) VALUES ('RL2', 'RM1', 1, 5, 'ART2')",
          "INSERT INTO RECEIPT_KINDS (UUID, DESCRIPTION, STATUS) VALUES ('RK_FB', 'Factura B', "
          "'A')",
          "INSERT INTO RECEIPT_KINDS (UUID, DESCRIPTION, STATUS) VALUES ('RK_CHT', 'Cheque de "
          "terceros', 'A')",
          "INSERT INTO RECEIPT_RECEIPTS (UUID, RECEIPT_DATE, NUMBER, DESCRIPTION, PAYER_UUID, "
          "STATUS) VALUES ('RC1', '2024-03-10', 8, 'Pago parcial', 'P_CLIENT', 'A')",
          "INSERT INTO RECEIPT_SALES_PENDING (UUID, RECEIPT_UUID, EXPIRATION_DATE, AMOUNT) "
          "VALUES ('PEND1', 'T1', '2024-04-07', 363)",
          "INSERT INTO CHEQUES_THIRD_PARTY (UUID, NUMBER, COMMITMENT_DATE, EXPIRATION_DATE, "
          "AMOUNT) VALUES ('CH1', 555, '2024-03-01', '2024-05-01', 200)",
          "INSERT INTO RECEIPT_RECEIPTS_IMPUTATION (UUID, RECEIPT_RECEIPT_UUID, IMPUTED, "
          "PENDENT_BEFORE_RECEIPT, IMPUTED_RECEIPT_KIND_UUID, IMPUTED_RECEIPT_UUID, ID) VALUES "
          "('I2', 'RC1', 200, 200, 'RK_CHT', 'CH1', 2)",
          "INSERT INTO RECEIPT_RECEIPTS_IMPUTATION (UUID, RECEIPT_RECEIPT_UUID, IMPUTED, "
          "PENDENT_BEFORE_RECEIPT, IMPUTED_RECEIPT_KIND_UUID, IMPUTED_RECEIPT_UUID, ID) VALUES "
          "('I1', 'RC1', 100, 363, 'RK_FB', 'PEND1', 1)",
          "INSERT INTO RECEIPT_RECEIPTS_PAYS (UUID, RECEIPT_SALES_UUID, DESCRIPTION, AMOUNT, "
          "RECEIPT_KIND_UUID, ID) VALUES ('PY1', 'RC1', 'Efectivo', 100, 'NONE', 1)"});
}

// Asks for the print data of one receipt. The kind decides which table the receipt is looked up
// in, so the same key can be found under one kind and not under another.
protocol::TClientServerMessage print(CommerceWorld& world, TestSession& s, const std::string& kind,
                                     const std::string& receipt) {
    return runRequest(world, s,
                      command("SYSTEM_RECEIPT_DESIGN_PRINT",
                              {{"RECEIPT_KIND_UUID", kind}, {"RECEIPT_UUID", receipt}}));
}

// Reads the current row without its padding. A missing column gives "<no field>", so a comparison
// fails with a readable text instead of reading at a negative index.
std::string cell(protocol::MemTable& t, std::string_view field) {
    const int f = t.fieldIndex(field);
    return f < 0 ? "<no field>" : protocol::trimSpaces(t.asString(f));
}

// Unlike cell, this does not check the index, so the column has to exist.
double number(protocol::MemTable& t, std::string_view field) {
    return t.asFloat(t.fieldIndex(field));
}

// Every test of this fixture starts with a new world, a company seeded with all the receipts and
// one connected session, so the tests can run in any order.
class ReceiptPrintData : public ::testing::Test {
  protected:
    // Members are initialized in the order they are declared, not in the order written here. The
    // company comes from the world and the session needs both, so world, company and session must
    // stay declared in that order.
    ReceiptPrintData() : company(world.addCompany(kCompanyA)), session(world.connect(&company)) {
        seedReceipts(company);
    }
    CommerceWorld world;
    server::core::TCompanyStructure& company;
    TestSession session;
};

// Prints the ticket T1 first as RK_FB and then as RK_FA. The header is checked for the first kind
// only, the lines for both.
TEST_F(ReceiptPrintData, SalesTicketKeysFormatsAndLinesWithOrWithoutVat) {
    auto reply = print(world, session, "RK_FB", "T1");
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // The phone is PH1 with its extension in brackets, 4444(12), and not PH0, which has another
    // type. ITEM_COUNT adds the quantities, 3 and 2, rather than counting the two lines. City,
    // district, state and country are reached one from another, starting at the city of the
    // client's address.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"FECHA", "07/03/2024"},
        {"FECHA_DIA", "07"},
        {"FECHA_MES", "03"},
        {"FECHA_ANIO", "24"},
        {"NUMERO_COMPROBANTE", "0000-00000012"},
        {"PORCENTAJE_DESCUENTO", "% 10.00"},
        {"IMPORTE_NETO", "300"},
        {"IMPORTE_TOTAL", "363"},
        {"IMPORTE_TOTAL2", "363"},
        {"IMPORTE_TOTAL_LETRAS", AmountInWords(363)},
        {"REMITOS", ""},
        {"VENDEDOR_CODIGO", "V1"},
        {"VENDEDOR_NOMBRE", "Vendedor"},
        {"CONDICION_DE_PAGO", "Contado"},
        {"CLIENTE_TELEFONO", "4444(12)"},
        {"CLIENTE_CIUDAD", "Castelar"},
        {"CLIENTE_PARTIDO", "Moron"},
        {"CLIENTE_PROVINCIA", "Buenos Aires"},
        {"CLIENTE_PAIS", "Argentina"},
        {"CLIENTE_CODPOST", "1712"},
        {"CLIENTE_DIRECCION", "Rivadavia 1234 2B"},
        {"CLIENTE_CODIGO", "C1"},
        {"CLIENTE_NOMBRE", "Cliente Uno"},
        {"CLIENTE_TIPOID", "CUIT"},
        {"CLIENTE_ID", "20-12345678-6"},
        {"RESPIVA", "Responsable inscripto"},
        {"ITEM_COUNT", "5"},
    };
    for (const auto& [key, value] : expected) EXPECT_EQ(reply.GetAsString(key), value) << key;
    // The table above compares with AmountInWords itself, so this literal also pins down the
    // wording.
    EXPECT_EQ(reply.GetAsString("IMPORTE_TOTAL_LETRAS"), "TRESCIENTOS SESENTA y TRES");
    // The description travels as a stream: the parameter holds only I0, and the text is in stream
    // 0.
    EXPECT_EQ(reply.GetTypedValue("DESCRIPCION"), "I0");
    ASSERT_GE(reply.StreamCount(), 1);
    EXPECT_EQ(reply.Stream(0).view(), "Gracias");

    // Letter B prints prices with VAT (rounded to cents), letter A net prices.
    struct LineCase {
        std::string kind;
        double price, amount;
    };
    // The first line has a net price of 100 and 21 percent VAT. For RK_FB the price is 100 * 1.21
    // = 121 and the amount 3 * 121 = 363. For RK_FA they stay 100 and 3 * 100 = 300.
    for (const LineCase& c : {LineCase{"RK_FB", 121, 363}, LineCase{"RK_FA", 100, 300}}) {
        // The reply for RK_FB is the one already received above. Only the other kind needs a new
        // request.
        if (c.kind != "RK_FB") reply = print(world, session, c.kind, "T1");
        // The first dataset holds the lines, the second the taxes.
        ASSERT_EQ(reply.DatasetCount(), 2) << c.kind;
        protocol::MemTable& lines = reply.Dataset(0);
        ASSERT_EQ(lines.rowCount(), 2u);
        // The cursor has to stand on the first row already, as the checks below read without
        // calling first().
        EXPECT_EQ(lines.recNo(), 0u);
        // L1 comes first because its ORDER is 1, although L2 was inserted before it.
        EXPECT_EQ(cell(lines, "COL_DESCRIPCION"), "Tornillo");
        EXPECT_EQ(cell(lines, "COL_CODIGO_BARRAS"), "779001");
        EXPECT_EQ(number(lines, "COL_CANTIDAD"), 3);
        EXPECT_EQ(number(lines, "COL_PRECIO"), c.price) << c.kind;
        EXPECT_EQ(number(lines, "COL_IMPORTE"), c.amount) << c.kind;
        lines.next();
        EXPECT_TRUE(lines.isNull(lines.fieldIndex("COL_DESCRIPCION")));  // unknown article
        // A line whose article is not found stays in the list with a null description. Its VAT is
        // 0 percent, so 2 * 10 = 20 holds for both kinds.
        EXPECT_EQ(number(lines, "COL_IMPORTE"), 20);
        protocol::MemTable& taxes = reply.Dataset(1);
        ASSERT_EQ(taxes.rowCount(), 1u);
        // The tax row is the same for both kinds: 63 is 21 percent of the net 300, also where the
        // line prices already include it.
        EXPECT_EQ(number(taxes, "TAX"), 63);
    }
}

// Covers three outcomes: a kind with a header but no lines, a kind with no print data at all, and
// a receipt that does not exist.
TEST_F(ReceiptPrintData, DebitNotesHaveNoLinesAndOtherKindsNothing) {
    auto reply = print(world, session, "RK_DB", "DB1");
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.GetAsString("NUMERO_COMPROBANTE"), "0000-00000003");
    EXPECT_EQ(reply.GetAsString("CLIENTE_NOMBRE"), "Cliente Uno");
    // No salesman or payment condition: empty texts.
    EXPECT_TRUE(reply.HasParam("VENDEDOR_NOMBRE"));
    // GetAsString alone would not show whether the key was sent, so its presence is checked first.
    EXPECT_EQ(reply.GetAsString("VENDEDOR_NOMBRE"), "");
    // For a kind without lines the count is left out altogether instead of being sent as 0.
    EXPECT_FALSE(reply.HasParam("ITEM_COUNT"));
    EXPECT_EQ(reply.DatasetCount(), 0);

    // T1 exists, but RK_TK yields no print data. That counts as success with an empty reply, not
    // as an error.
    reply = print(world, session, "RK_TK", "T1");
    ASSERT_EQ(reply.Code, 1);
    EXPECT_FALSE(reply.HasParam("FECHA"));
    EXPECT_EQ(reply.DatasetCount(), 0);
    EXPECT_EQ(reply.StreamCount(), 0);

    // Here the kind does have print data, so a key that is not in its table is refused.
    reply = print(world, session, "RK_FA", "NONE");
    EXPECT_EQ(reply.Code, 4);
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              "Server SYSTEM_RECEIPT_DESIGN_PRINT Error:\rNo se ha encontrado el Comprobante.");
}

// A delivery note has two parties, so the client's keys are replaced by an ORIGEN and a DESTINO
// set, filled from P_CLIENT and P_DEST.
TEST_F(ReceiptPrintData, DeliveryNotePartiesMarksAddressesAndLines) {
    auto reply = print(world, session, "RK_REM", "RM1");
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // The X marks follow each party's VAT condition: INSC marks the origin as registered, CFIN the
    // destination as final consumer. PH2 has no extension, so the destination's phone has no
    // brackets. Unlike on the sales ticket, the address detail is in brackets: Rivadavia 1234(2B).
    // CANTIDAD_BULTOS is the stored BULKS, while the item counts add the quantities 2 and 1, so
    // these equal values have different sources.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"FECHA", "09/03/2024"},
        {"NUMERO_COMPROBANTE", "0000-00000005"},
        {"VALOR_DECLARADO", "1500.5"},
        {"VALOR_DECLARADO_LETRAS", AmountInWords(1500.5)},
        {"CANTIDAD_BULTOS", "3"},
        {"ORIGEN_NOMBRE", "Cliente Uno"},
        {"ORIGEN_RESPIVA", "Responsable inscripto"},
        {"ORIGEN_TIPOID", "CUIT"},
        {"ORIGEN_XPORINSCRIPTO", "X"},
        {"DESTINO_CODIGO", "D1"},
        {"DESTINO_XPORCONSUMIDORFINAL", "X"},
        {"ORIGEN_TELEFONO", "4444(12)"},
        {"DESTINO_TELEFONO", "5555"},
        {"ORIGEN_DIRECCION", "Rivadavia 1234(2B)"},
        {"DESTINO_DIRECCION_LEG", "Sarmiento 10(PB)"},
        {"DESTINO_CODPOST_LEG", "1706"},
        {"CANTIDAD_ITEMS", "3"},
        {"ITEM_COUNT", "3"},
    };
    for (const auto& [key, value] : expected) EXPECT_EQ(reply.GetAsString(key), value) << key;
    // Marks that do not apply are left out, not sent empty. The only address seeded for the
    // destination has type L and fills the keys ending in _LEG, so those ending in _ENT are
    // missing.
    for (const char* unset : {"ORIGEN_XPOREXENTO", "DESTINO_XPORINSCRIPTO", "DESTINO_CIUDAD_ENT",
                              "DESTINO_DIRECCION_ENT", "DESTINO_CODPOST_ENT"}) {
        EXPECT_FALSE(reply.HasParam(unset)) << unset;
    }
    // The note was seeded without a text, yet the parameter and its stream are still sent, the
    // stream with no bytes.
    EXPECT_EQ(reply.GetTypedValue("NOTAS"), "I0");
    ASSERT_GE(reply.StreamCount(), 1);
    EXPECT_EQ(reply.Stream(0).size(), 0u);

    protocol::MemTable& lines = reply.Dataset(0);
    ASSERT_EQ(lines.rowCount(), 2u);
    // Arandela comes first although RL1, the line of Tornillo, was inserted before it.
    EXPECT_EQ(cell(lines, "COL_DESCRIPCION"), "Arandela");
    EXPECT_EQ(number(lines, "COL_IMPORTE"), 5);
    lines.next();
    EXPECT_EQ(number(lines, "COL_COSTO"), 10);
    // The amount is quantity times cost, 2 * 10.
    EXPECT_EQ(number(lines, "COL_IMPORTE"), 20);
}

// A payment receipt returns the documents it settles in the first dataset and the means of payment
// in the second.
TEST_F(ReceiptPrintData, PaymentReceiptImputationsAndPayments) {
    auto reply = print(world, session, "RK_REC", "RC1");
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.GetAsString("NUMERO_COMPROBANTE"), "0000-00000008");
    // Here the description is a plain parameter, not a stream as on the sales ticket.
    EXPECT_EQ(reply.GetAsString("DESCRIPCION"), "Pago parcial");
    // Number and extension are joined without brackets, 4444 and 12, unlike the 4444(12) of the
    // sales ticket. The district has its own key here too, CLIENTE_DISTRICT instead of
    // CLIENTE_PARTIDO.
    EXPECT_EQ(reply.GetAsString("CLIENTE_TELEFONO"), "444412");
    EXPECT_EQ(reply.GetAsString("CLIENTE_DISTRICT"), "Moron");
    EXPECT_EQ(reply.GetAsString("CLIENTE_DIRECCION"), "Rivadavia 1234 2B");
    EXPECT_EQ(reply.GetAsString("RESPIVA"), "Responsable inscripto");

    ASSERT_EQ(reply.DatasetCount(), 2);
    protocol::MemTable& imputations = reply.Dataset(0);
    ASSERT_EQ(imputations.rowCount(), 2u);
    // I1 was inserted second but has ID 1, so it comes first. It points to PEND1, and the reply
    // has to follow that pending row to the ticket behind it: the key T1 and the number 12 are the
    // ticket's, while the expiration date is the pending row's.
    EXPECT_EQ(cell(imputations, "RECEIPT_UUID"), "T1");
    EXPECT_EQ(cell(imputations, "RECEIPT_KIND_DESC"), "Factura B");
    EXPECT_EQ(number(imputations, "NUMBER"), 12);
    EXPECT_EQ(number(imputations, "TOTAL"), 363);
    // The ticket's total is 363, but this receipt settles only 100 of it, the IMPUTED amount of
    // I1.
    EXPECT_EQ(number(imputations, "TO_IMPUTE"), 100);
    EXPECT_EQ(imputations.asDateTime(imputations.fieldIndex("EXPIRATION_DATE")),
              protocol::DateTime::fromDate(2024, 4, 7));
    imputations.next();
    // A cheque is named directly by the imputation, with no pending row between. Its own number
    // and amount fill the same columns that the ticket used.
    EXPECT_EQ(cell(imputations, "RECEIPT_UUID"), "CH1");
    EXPECT_EQ(number(imputations, "NUMBER"), 555);
    EXPECT_EQ(number(imputations, "TOTAL"), 200);
    // Of the cheque's two dates, the commitment date serves as receipt date; the expiration date
    // is the later one, 2024-05-01.
    EXPECT_EQ(imputations.asDateTime(imputations.fieldIndex("RECEIPT_DATE")),
              protocol::DateTime::fromDate(2024, 3, 1));

    protocol::MemTable& payments = reply.Dataset(1);
    ASSERT_EQ(payments.rowCount(), 1u);
    EXPECT_EQ(cell(payments, "DESCRIPTION"), "Efectivo");
    EXPECT_EQ(number(payments, "AMOUNT"), 100);
    // The payment's kind NONE matches no row of RECEIPT_KINDS, so its description is null, but the
    // payment is still listed.
    EXPECT_TRUE(payments.isNull(payments.fieldIndex("DOC_KIND_DESC")));
}

}  // namespace
}  // namespace server::retail
