/*
 * Collects what a printed receipt shows and puts it into the reply as named texts, up to two
 * datasets and a stream. Execute picks the table from the kind and branches to sales receipts,
 * delivery notes or payment receipts; each branch opens the receipt, copies what it needs, closes
 * it and then runs the lookups for persons and detail rows. Statement 0 is shared by all of these
 * steps, so the ids of the row have to be copied and the query closed before a helper sets the
 * next text. A receipt that does not exist raises before any key is written.
 */
#include "server/retail/receipt_print_data.h"

#include <string>

#include "protocol/ascii.h"
#include "protocol/shared_routines.h"
#include "server/core/db/load_dataset.h"
#include "server/retail/amount_in_words.h"
#include "server/retail/customer_row.h"
#include "server/retail/print_formats.h"
#include "server/retail/receipt_kinds.h"

namespace server::retail {

using namespace server::core;
using server::db::TInterfaseDataset;

namespace {

// Invoices, credit notes and requests of letter B print prices with VAT.
bool pricesIncludeVat(std::string_view kind) {
    // The stored prices are taken as net: SalesLines adds the VAT for these kinds. RK_ADB is not
    // among them and keeps its stored prices, while RK_DB loads no lines at all.
    return kind == "RK_FB" || kind == "RK_NB" || kind == "RK_RQB";
}

bool isDebitNote(std::string_view kind) {
    return kind == "RK_DA" || kind == "RK_DB";
}

// A person's first phone or address of a type: live rows before deleted
// ones (the print takes them whatever their status), then by key.
constexpr std::string_view kFirstPhoneSql =
    "SELECT FIRST 1 NUMBER, INTERNAL FROM PERSON_PHONE WHERE PERSON_UUID = :PERSON_UUID AND "
    "PHONE_TYPE = 'L' ORDER BY CASE WHEN STATUS = 'D' THEN 1 ELSE 0 END, UUID";

// The city comes from the address itself, but district, state and country are reached through its
// road, so an address without a road leaves those three empty.
constexpr std::string_view kFirstAddressSql =
    "SELECT FIRST 1 C.NAME ROAD_NAME, A.ADDRESS_NUMBER, A.ADDRESS_DETAIL, A.ZIP, D.NAME "
    "CITY_NAME, E.NAME DISTRICT_NAME, F.NAME STATE_NAME, G.NAME COUNTRY_NAME FROM PERSON_ADDRESS "
    "A LEFT JOIN ADDRESS_ROAD C ON (A.ADDRESS_ROAD_UUID = C.UUID) LEFT JOIN ADDRESS_CITY D ON "
    "(A.ADDRESS_CITY_UUID = D.UUID) LEFT JOIN ADDRESS_DISTRICT E ON (C.ADDRESS_DISTRICT_UUID = "
    "E.UUID) LEFT JOIN ADDRESS_STATE F ON (E.ADDRESS_STATE_UUID = F.UUID) LEFT JOIN "
    "ADDRESS_COUNTRY G ON (F.ADDRESS_COUNTRY_UUID = G.UUID) WHERE A.PERSON_UUID = :PERSON_UUID "
    "AND A.ADDRESS_TYPE = :ADDRESS_TYPE ORDER BY CASE WHEN A.STATUS = 'D' THEN 1 ELSE 0 END, "
    "A.UUID";

// Outer joins, so a person without a VAT condition or identification kind still yields a row.
constexpr std::string_view kPartySql =
    "SELECT B.CODE, B.NAME, B.IVA_CONDITION, M.DESCRIPTION IVA_CONDITION_DESC, O.DESCRIPTION "
    "IDENTIFICATION_KIND_DESC, B.IDENTIFICATION_KIND_VALUE FROM PERSONS B LEFT JOIN "
    "IVA_CONDITIONS M ON (M.UUID = B.IVA_CONDITION) LEFT JOIN IDENTIFICATION_KINDS O ON (O.UUID "
    "= B.IDENTIFICATION_KIND_UUID) WHERE B.UUID = :PERSON_UUID";

// The imputations of a payment receipt, with the receipt each one settles:
// a ticket, note or advance through the pending debt it names, a request,
// cheque or document directly.
constexpr std::string_view kImputationsSql =
    "SELECT I.IMPUTED TO_IMPUTE, I.PENDENT_BEFORE_RECEIPT DEBT, K.DESCRIPTION RECEIPT_KIND_DESC, "
    "COALESCE(T.UUID, D.UUID, N.UUID, V.UUID, Q.UUID, C.UUID, W.UUID) RECEIPT_UUID, "
    "COALESCE(T.NUMBER, D.NUMBER, N.NUMBER, V.NUMBER, Q.NUMBER, CAST(C.NUMBER AS BIGINT), "
    "CAST(W.NUMBER AS BIGINT)) NUMBER, "
    "COALESCE(T.RECEIPT_DATE, D.RECEIPT_DATE, N.RECEIPT_DATE, V.RECEIPT_DATE, Q.RECEIPT_DATE, "
    "C.COMMITMENT_DATE, W.COMMITMENT_DATE) RECEIPT_DATE, "
    "CASE WHEN Q.UUID IS NOT NULL THEN NULL WHEN C.UUID IS NOT NULL THEN C.EXPIRATION_DATE "
    "WHEN W.UUID IS NOT NULL THEN W.EXPIRATION_DATE ELSE P.EXPIRATION_DATE END EXPIRATION_DATE, "
    "CASE WHEN Q.UUID IS NOT NULL THEN Q.TOTAL WHEN C.UUID IS NOT NULL THEN C.AMOUNT "
    "WHEN W.UUID IS NOT NULL THEN W.AMOUNT ELSE P.AMOUNT END TOTAL "
    "FROM RECEIPT_RECEIPTS_IMPUTATION I "
    "INNER JOIN RECEIPT_KINDS K ON (K.UUID = I.IMPUTED_RECEIPT_KIND_UUID) "
    "LEFT JOIN RECEIPT_SALES_PENDING P ON (P.UUID = I.IMPUTED_RECEIPT_UUID AND "
    "I.IMPUTED_RECEIPT_KIND_UUID IN ('RK_FA', 'RK_FB', 'RK_FC', 'RK_TK', 'RK_DA', 'RK_DB', "
    "'RK_DC', 'RK_NA', 'RK_NB', 'RK_NC', 'RK_ADA', 'RK_ADB', 'RK_ADC')) "
    "LEFT JOIN RECEIPT_SALES_TICKETS T ON (T.UUID = P.RECEIPT_UUID AND "
    "I.IMPUTED_RECEIPT_KIND_UUID IN ('RK_FA', 'RK_FB', 'RK_FC', 'RK_TK')) "
    "LEFT JOIN RECEIPT_SALES_DEBITS D ON (D.UUID = P.RECEIPT_UUID AND "
    "I.IMPUTED_RECEIPT_KIND_UUID IN ('RK_DA', 'RK_DB', 'RK_DC')) "
    "LEFT JOIN RECEIPT_SALES_CREDITS N ON (N.UUID = P.RECEIPT_UUID AND "
    "I.IMPUTED_RECEIPT_KIND_UUID IN ('RK_NA', 'RK_NB', 'RK_NC')) "
    "LEFT JOIN RECEIPT_SALES_ADVANCE V ON (V.UUID = P.RECEIPT_UUID AND "
    "I.IMPUTED_RECEIPT_KIND_UUID IN ('RK_ADA', 'RK_ADB', 'RK_ADC')) "
    "LEFT JOIN RECEIPT_SALES_REQUESTS Q ON (Q.UUID = I.IMPUTED_RECEIPT_UUID AND "
    "I.IMPUTED_RECEIPT_KIND_UUID IN ('RK_RQA', 'RK_RQB')) "
    "LEFT JOIN CHEQUES_THIRD_PARTY C ON (C.UUID = I.IMPUTED_RECEIPT_UUID AND "
    "I.IMPUTED_RECEIPT_KIND_UUID = 'RK_CHT') "
    "LEFT JOIN DOCUMENTS_THIRD_PARTY W ON (W.UUID = I.IMPUTED_RECEIPT_UUID AND "
    "I.IMPUTED_RECEIPT_KIND_UUID = 'RK_DCT') "
    "WHERE I.RECEIPT_RECEIPT_UUID = :UUID ORDER BY I.ID";

// Unlike the imputations, which need their kind's row through an inner join, a payment of an
// unlisted kind stays, with no kind description.
constexpr std::string_view kPaymentsSql =
    "SELECT P.DESCRIPTION, P.RECEIPT_SALES_UUID DOC_UUID, P.AMOUNT, K.DESCRIPTION DOC_KIND_DESC "
    "FROM RECEIPT_RECEIPTS_PAYS P LEFT JOIN RECEIPT_KINDS K ON (K.UUID = P.RECEIPT_KIND_UUID) "
    "WHERE P.RECEIPT_SALES_UUID = :UUID ORDER BY P.ID";

// The VAT-condition codes that mark a delivery note's party, with the key
// suffix each one sets.
struct VatMark {
    std::string_view code;
    std::string_view key;
};
// A condition that is not in the list sets no mark. The codes differ, so at most one mark is set
// for a party.
constexpr VatMark kVatMarks[] = {
    {"INSC", "XPORINSCRIPTO"},
    {"EXEN", "XPOREXENTO"},
    {"MONO", "XPORMONOTRIBUTO"},
    {"CFIN", "XPORCONSUMIDORFINAL"},
};

std::string keyOf(std::string_view prefix, std::string_view name) {
    return std::string(prefix) + std::string(name);
}

}  // namespace

void TServerObjectSYSTEM_RECEIPT_DESIGN_PRINT::Execute() {
    Reply().Code = reply::kSuccess;
    // Trimmed because the comparisons below are exact, while receiptTableOf trims for itself.
    const std::string kind = protocol::trimWhitespace(Request().GetAsString("RECEIPT_KIND_UUID"));
    const std::string receipt = Request().GetAsString("RECEIPT_UUID");
    const std::string_view table = receiptTableOf(kind);
    if (table.empty()) return;  // a kind without print data
    BindStatement(0);
    // The sales kinds are read with one set of columns, so one path serves them with the table's
    // name as the difference. Debit notes stop after the header, which leaves them without
    // ITEM_COUNT and without datasets.
    if (isSalesReceiptKind(kind)) {
        SalesHeader(table, receipt);
        if (!isDebitNote(kind)) SalesLines(table, receipt, pricesIncludeVat(kind));
    } else if (kind == "RK_REM") {
        DeliveryNote(receipt);
    } else if (kind == "RK_REC") {
        PaymentReceipt(receipt);
    }
}

// Returns statement 0 open on the receipt's row. The caller has to read what it needs and close it
// before the next SetSQL(0, ...), which would replace the query under it. The text must name its
// parameter :UUID.
TInterfaseDataset& TServerObjectSYSTEM_RECEIPT_DESIGN_PRINT::OpenReceipt(
    const std::string& sql, const std::string& receipt) {
    SetSQL(0, sql);
    SetParamString(0, "UUID", false, receipt);
    TInterfaseDataset& q = Statement(0);
    q.Open();
    if (q.Eof()) {
        q.Close();
        RaiseError(reply::kNotUpdated, "No se ha encontrado el Comprobante.");
    }
    return q;
}

void TServerObjectSYSTEM_RECEIPT_DESIGN_PRINT::PutDate(protocol::DateTime date) {
    protocol::TClientServerMessage& reply = Reply();
    reply.SetAsString("FECHA", printDate(date));
    reply.SetAsString("FECHA_DIA", printDay(date));
    reply.SetAsString("FECHA_MES", printMonth(date));
    reply.SetAsString("FECHA_ANIO", printYear(date));
}

// --- sales receipts

void TServerObjectSYSTEM_RECEIPT_DESIGN_PRINT::SalesHeader(std::string_view table,
                                                           const std::string& receipt) {
    protocol::TClientServerMessage& reply = Reply();
    TInterfaseDataset& q = OpenReceipt(
        "SELECT RECEIPT_DATE, NUMBER, DISCOUNT, RAW, TOTAL, CLIENT_UUID, VENDOR_UUID, "
        "PAYMENT_CONDITION_UUID, DESCRIPTION FROM " +
            std::string(table) + " WHERE UUID = :UUID",
        receipt);
    PutDate(q.FieldByNameAsDateTime("RECEIPT_DATE"));
    reply.SetAsString("NUMERO_COMPROBANTE", printReceiptNumber(q.FieldByNameAsFloat("NUMBER")));
    // No value is read for these three keys; they are present with an empty text.
    for (const char* key : {"REMITOS", "IMPORTE_DESCUENTO", "DETALLE"}) reply.SetAsString(key, "");
    reply.SetAsString("PORCENTAJE_DESCUENTO", printDiscount(q.FieldByNameAsFloat("DISCOUNT")));
    reply.SetAsString("IMPORTE_NETO", printAmount(q.FieldByNameAsFloat("RAW")));
    const double total = q.FieldByNameAsFloat("TOTAL");
    reply.SetAsString("IMPORTE_TOTAL", printAmount(total));
    reply.SetAsString("IMPORTE_TOTAL2", printAmount(total));
    reply.SetAsString("IMPORTE_TOTAL_LETRAS", AmountInWords(total));
    reply.SetAsInteger("DESCRIPCION", 0);
    // The text goes to stream 0 and not into a key. Writing leaves the stream's position at its
    // end, so it is put back to the start for whoever reads the reply.
    q.ReadBlobByNameToStream("DESCRIPTION", reply.Stream(0));
    reply.Stream(0).seek(0);
    // Copied now, because the lookups below reuse this statement and the row is gone after Close.
    const std::string customer = protocol::trimWhitespace(q.FieldByNameAsString("CLIENT_UUID"));
    const std::string vendor = q.FieldByNameAsString("VENDOR_UUID");
    const std::string condition = q.FieldByNameAsString("PAYMENT_CONDITION_UUID");
    q.Close();

    SetSQL(0, "SELECT CODE, NAME FROM PERSONS WHERE UUID = :UUID");
    SetParamString(0, "UUID", false, vendor);
    q.Open();
    // q still refers to statement 0, which SetSQL(0, ...) has just given a new text. A missing
    // vendor writes empty texts, so both keys exist in either case.
    reply.SetAsString("VENDEDOR_CODIGO", q.Eof() ? "" : q.FieldAsString(0));
    reply.SetAsString("VENDEDOR_NOMBRE", q.Eof() ? "" : q.FieldAsString(1));
    q.Close();

    SetSQL(0, "SELECT DESCRIPTION FROM PAYMENT_CONDITIONS WHERE UUID = :UUID");
    SetParamString(0, "UUID", false, condition);
    q.Open();
    reply.SetAsString("CONDICION_DE_PAGO", q.Eof() ? "" : q.FieldAsString(0));
    q.Close();

    // Unlike vendor and payment condition, phone and address keys stay unset when the customer has
    // none.
    PutPhone("CLIENTE_TELEFONO", customer, InternalStyle::InParentheses);
    PutAddress({"CLIENTE_CIUDAD", "CLIENTE_PARTIDO", "CLIENTE_PROVINCIA", "CLIENTE_PAIS",
                "CLIENTE_CODPOST", "CLIENTE_DIRECCION"},
               customer, "L", DetailStyle::AfterBlank);
    PutCustomer(customer);
}

void TServerObjectSYSTEM_RECEIPT_DESIGN_PRINT::SalesLines(std::string_view table,
                                                          const std::string& receipt,
                                                          bool pricesWithVat) {
    protocol::TClientServerMessage& reply = Reply();
    // The line and tax tables follow from the name: RECEIPT_SALES_TICKETS leads to
    // RECEIPT_SALES_TICKETS_DETAIL and RECEIPT_SALES_TICKETS_TAXES. A table added for another
    // sales kind with lines needs both, with the same columns.
    const std::string lines = std::string(table) + "_DETAIL";
    SetSQL(0, "SELECT SUM(QUANTITY) FROM " + lines + " WHERE RECEIPT_SALES_UUID = :UUID");
    SetParamString(0, "UUID", false, receipt);
    TInterfaseDataset& q = Statement(0);
    q.Open();
    // A SUM without GROUP BY yields one row even when no line matches, so Eof is not tested.
    // Quantities of 1.5 and 1 add up to 2.5 and print as "3".
    reply.SetAsString("ITEM_COUNT", printCount(q.FieldAsFloat(0)));
    q.Close();

    // The null COL_IMPORTE makes room for the amounts that the loop below works out, and the cast
    // of the price lets the loop write a floating value back. The article is outer joined, so a
    // line whose article is gone still prints. ORDER is a reserved word and has to stay in quotes.
    SetSQL(0,
           "SELECT A.QUANTITY COL_CANTIDAD, A.IVA_PERCENT COL_IVA_PORCENTAJE, "
           "CAST(A.PRICE AS DOUBLE PRECISION) COL_PRECIO, CAST(NULL AS DOUBLE PRECISION) "
           "COL_IMPORTE, B.DESCRIPTION COL_DESCRIPCION, B.CODE COL_CODIGO, B.BARCODE "
           "COL_CODIGO_BARRAS FROM " +
               lines +
               " A LEFT JOIN ARTICLES B ON (B.UUID = A.ARTICLE_UUID) WHERE A.RECEIPT_SALES_UUID "
               "= :UUID ORDER BY A.\"ORDER\"");
    SetParamString(0, "UUID", false, receipt);
    q.Open();
    server::db::LoadDatasetFromQuery(reply, 0, q);
    q.Close();
    protocol::MemTable& rows = reply.Dataset(0);
    const int quantity = rows.fieldIndex("COL_CANTIDAD");
    const int vat = rows.fieldIndex("COL_IVA_PORCENTAJE");
    const int price = rows.fieldIndex("COL_PRECIO");
    const int amount = rows.fieldIndex("COL_IMPORTE");
    for (rows.first(); !rows.eof(); rows.next()) {
        double value = rows.asFloat(price);
        if (pricesWithVat) {
            // The unit price is rounded before it is multiplied, so the amount agrees with the
            // price printed beside it: 10.55 at 21 percent gives 12.7655, rounded to 12.77, and
            // three of them give 38.31 rather than 38.30.
            value = protocol::RoundToDecimals(value * (1 + rows.asFloat(vat) / 100), 2);
            rows.setFloat(price, value);
        }
        rows.setFloat(amount, rows.asFloat(quantity) * value);
    }
    rows.first();

    // Taxes go to dataset 1 for the sales kinds that print lines, also for those whose prices
    // already include VAT.
    SetSQL(0, "SELECT ALICUOTA, TAX FROM " + std::string(table) +
                  "_TAXES WHERE RECEIPT_SALES_UUID = :UUID");
    SetParamString(0, "UUID", false, receipt);
    q.Open();
    server::db::LoadDatasetFromQuery(reply, 1, q);
    q.Close();
    reply.Dataset(1).first();
}

// --- delivery notes

void TServerObjectSYSTEM_RECEIPT_DESIGN_PRINT::DeliveryNote(const std::string& receipt) {
    protocol::TClientServerMessage& reply = Reply();
    TInterfaseDataset& q = OpenReceipt(
        "SELECT RECEIPT_DATE, NUMBER, DECLARED_VALUE, BULKS, ORIGIN_UUID, DESTINATION_UUID, "
        "NOTES FROM RECEIPT_REMITS WHERE UUID = :UUID",
        receipt);
    PutDate(q.FieldByNameAsDateTime("RECEIPT_DATE"));
    reply.SetAsString("NUMERO_COMPROBANTE", printReceiptNumber(q.FieldByNameAsFloat("NUMBER")));
    const double declared = q.FieldByNameAsFloat("DECLARED_VALUE");
    reply.SetAsString("VALOR_DECLARADO", printAmount(declared));
    // Passed on as the database's text, without the rounding of printCount.
    reply.SetAsString("CANTIDAD_BULTOS", q.FieldByNameAsString("BULKS"));
    reply.SetAsString("VALOR_DECLARADO_LETRAS", AmountInWords(declared));
    reply.SetAsInteger("NOTAS", 0);
    // Without notes nothing is written to the stream; the rewind below is done either way.
    if (!q.FieldByNameIsNull("NOTES")) q.ReadBlobByNameToStream("NOTES", reply.Stream(0));
    reply.Stream(0).seek(0);
    const std::string origin = q.FieldByNameAsString("ORIGIN_UUID");
    const std::string destination = q.FieldByNameAsString("DESTINATION_UUID");
    q.Close();

    PutParty("ORIGEN_", origin);
    PutParty("DESTINO_", destination);
    PutPhone("ORIGEN_TELEFONO", origin, InternalStyle::InParentheses);
    PutPhone("DESTINO_TELEFONO", destination, InternalStyle::InParentheses);
    PutAddress({"ORIGEN_CIUDAD", "ORIGEN_PARTIDO", "ORIGEN_PROVINCIA", "ORIGEN_PAIS",
                "ORIGEN_CODPOST", "ORIGEN_DIRECCION"},
               origin, "L", DetailStyle::InParentheses);
    // The destination's address is looked up twice, by types L and E, and the suffixes _LEG and
    // _ENT keep the results apart. There is no fallback: a person without a type E address leaves
    // the _ENT keys unset, even when one of type L exists.
    PutAddress({"DESTINO_CIUDAD_LEG", "DESTINO_PARTIDO_LEG", "DESTINO_PROVINCIA_LEG",
                "DESTINO_PAIS_LEG", "DESTINO_CODPOST_LEG", "DESTINO_DIRECCION_LEG"},
               destination, "L", DetailStyle::InParentheses);
    PutAddress({"DESTINO_CIUDAD_ENT", "DESTINO_PARTIDO_ENT", "DESTINO_PROVINCIA_ENT",
                "DESTINO_PAIS_ENT", "DESTINO_CODPOST_ENT", "DESTINO_DIRECCION_ENT"},
               destination, "E", DetailStyle::InParentheses);

    SetSQL(0, "SELECT SUM(QUANTITY) FROM RECEIPT_REMITS_DETAIL WHERE RECEIPT_REMIT_UUID = :UUID");
    SetParamString(0, "UUID", false, receipt);
    q.Open();
    // One sum serves two keys: CANTIDAD_ITEMS, set just for delivery notes, and ITEM_COUNT, the
    // key the sales receipts use too.
    const std::string count = printCount(q.FieldAsFloat(0));
    q.Close();
    reply.SetAsString("CANTIDAD_ITEMS", count);
    reply.SetAsString("ITEM_COUNT", count);

    // The amount is computed in the query, since no VAT has to be added: 3 at a cost of 2.5 give
    // 7.5. The lines are sorted by article description, unlike the sales lines, which follow their
    // ORDER column.
    SetSQL(0,
           "SELECT A.QUANTITY COL_CANTIDAD, A.COST COL_COSTO, CAST(A.QUANTITY AS DOUBLE PRECISION) "
           "* A.COST COL_IMPORTE, B.DESCRIPTION COL_DESCRIPCION, B.CODE COL_CODIGO, B.BARCODE "
           "COL_CODIGO_BARRAS FROM RECEIPT_REMITS_DETAIL A LEFT JOIN ARTICLES B ON (B.UUID = "
           "A.ARTICLE_UUID) WHERE A.RECEIPT_REMIT_UUID = :UUID ORDER BY B.DESCRIPTION");
    SetParamString(0, "UUID", false, receipt);
    q.Open();
    server::db::LoadDatasetFromQuery(reply, 0, q);
    q.Close();
    reply.Dataset(0).first();
}

// --- payment receipts

void TServerObjectSYSTEM_RECEIPT_DESIGN_PRINT::PaymentReceipt(const std::string& receipt) {
    protocol::TClientServerMessage& reply = Reply();
    TInterfaseDataset& q = OpenReceipt(
        "SELECT RECEIPT_DATE, NUMBER, DESCRIPTION, PAYER_UUID FROM RECEIPT_RECEIPTS WHERE UUID "
        "= :UUID",
        receipt);
    PutDate(q.FieldByNameAsDateTime("RECEIPT_DATE"));
    reply.SetAsString("NUMERO_COMPROBANTE", printReceiptNumber(q.FieldByNameAsFloat("NUMBER")));
    // Here the key holds the text itself, whereas SalesHeader sets it to 0 and puts the text into
    // stream 0. A reader of the reply has to tell the two apart by the kind.
    reply.SetAsString("DESCRIPCION", q.FieldByNameAsString("DESCRIPTION"));
    const std::string payer = q.FieldByNameAsString("PAYER_UUID");
    q.Close();

    PutCustomer(payer);
    // The district goes to CLIENTE_DISTRICT here and to CLIENTE_PARTIDO for sales receipts; the
    // other address keys are the same.
    PutAddress({"CLIENTE_CIUDAD", "CLIENTE_DISTRICT", "CLIENTE_PROVINCIA", "CLIENTE_PAIS",
                "CLIENTE_CODPOST", "CLIENTE_DIRECCION"},
               payer, "L", DetailStyle::AfterBlank);
    PutPhone("CLIENTE_TELEFONO", payer, InternalStyle::Joined);

    SetSQL(0, std::string(kImputationsSql));
    SetParamString(0, "UUID", false, receipt);
    q.Open();
    server::db::LoadDatasetFromQuery(reply, 0, q);
    q.Close();
    reply.Dataset(0).first();

    SetSQL(0, std::string(kPaymentsSql));
    SetParamString(0, "UUID", false, receipt);
    q.Open();
    server::db::LoadDatasetFromQuery(reply, 1, q);
    q.Close();
    reply.Dataset(1).first();
}

// --- persons

void TServerObjectSYSTEM_RECEIPT_DESIGN_PRINT::PutCustomer(const std::string& customer) {
    protocol::TClientServerMessage& reply = Reply();
    // kCustomerRowSql has to end inside a WHERE clause and to have an alias A with a UUID, since
    // one more condition is appended.
    SetSQL(0, std::string(kCustomerRowSql) + " AND A.UUID = :CUSTOMER_UUID");
    TInterfaseDataset& q = Statement(0);
    // Works on the text just set, so it has to follow SetSQL; CUSTOMER_UUID is the parameter added
    // here and is bound separately.
    bindAccountKinds(q);
    SetParamString(0, "CUSTOMER_UUID", false, customer);
    q.Open();
    const bool found = !q.Eof();
    // Gives an empty text when there is no customer, so the five keys are written either way and
    // no field is read past the end. It reads the open row, so it cannot be used after Close.
    auto text = [&](std::string_view column) {
        return found ? q.FieldByNameAsString(column) : std::string();
    };
    reply.SetAsString("CLIENTE_CODIGO", text("CODE"));
    reply.SetAsString("CLIENTE_NOMBRE", text("NAME"));
    reply.SetAsString("CLIENTE_TIPOID", text("IDENTIFICATION_KIND_DESC"));
    reply.SetAsString("CLIENTE_ID", text("IDENTIFICATION_KIND_VALUE"));
    reply.SetAsString("RESPIVA", text("IVA_CONDITION_DESC"));
    q.Close();
}

void TServerObjectSYSTEM_RECEIPT_DESIGN_PRINT::PutParty(std::string_view prefix,
                                                        const std::string& person) {
    protocol::TClientServerMessage& reply = Reply();
    SetSQL(0, std::string(kPartySql));
    SetParamString(0, "PERSON_UUID", false, person);
    TInterfaseDataset& q = Statement(0);
    q.Open();
    // Unlike PutCustomer, writes nothing for a person that is not found: the keys stay absent, not
    // empty.
    if (!q.Eof()) {
        reply.SetAsString(keyOf(prefix, "CODIGO"), q.FieldByNameAsString("CODE"));
        reply.SetAsString(keyOf(prefix, "NOMBRE"), q.FieldByNameAsString("NAME"));
        reply.SetAsString(keyOf(prefix, "RESPIVA"), q.FieldByNameAsString("IVA_CONDITION_DESC"));
        reply.SetAsString(keyOf(prefix, "TIPOID"),
                          q.FieldByNameAsString("IDENTIFICATION_KIND_DESC"));
        reply.SetAsString(keyOf(prefix, "ID"), q.FieldByNameAsString("IDENTIFICATION_KIND_VALUE"));
        const std::string condition =
            protocol::trimWhitespace(q.FieldByNameAsString("IVA_CONDITION"));
        // With prefix ORIGEN_ and condition EXEN this sets ORIGEN_XPOREXENTO to "X"; the other
        // three marks are left unset, not blanked.
        for (const VatMark& mark : kVatMarks) {
            if (condition == mark.code) reply.SetAsString(keyOf(prefix, mark.key), "X");
        }
    }
    q.Close();
}

void TServerObjectSYSTEM_RECEIPT_DESIGN_PRINT::PutPhone(std::string_view key,
                                                        const std::string& person,
                                                        InternalStyle style) {
    SetSQL(0, std::string(kFirstPhoneSql));
    SetParamString(0, "PERSON_UUID", false, person);
    TInterfaseDataset& q = Statement(0);
    q.Open();
    if (!q.Eof()) {
        std::string text = q.FieldAsString(0);
        const std::string internal = q.FieldAsString(1);
        // The trim is used for the test alone; the text is appended as stored. Number 555 with
        // internal 12 gives "555(12)" in parentheses and "55512" when joined.
        if (!protocol::trimWhitespace(internal).empty())
            text += style == InternalStyle::InParentheses ? "(" + internal + ")" : internal;
        Reply().SetAsString(key, text);
    }
    q.Close();
}

void TServerObjectSYSTEM_RECEIPT_DESIGN_PRINT::PutAddress(const AddressKeys& keys,
                                                          const std::string& person,
                                                          std::string_view type,
                                                          DetailStyle style) {
    // The caller names the six reply keys, so one routine serves customer, origin and both
    // destination addresses; without a matching address none of them is written.
    protocol::TClientServerMessage& reply = Reply();
    SetSQL(0, std::string(kFirstAddressSql));
    SetParamString(0, "PERSON_UUID", false, person);
    SetParamString(0, "ADDRESS_TYPE", false, type);
    TInterfaseDataset& q = Statement(0);
    q.Open();
    if (!q.Eof()) {
        reply.SetAsString(keys.city, q.FieldByNameAsString("CITY_NAME"));
        reply.SetAsString(keys.district, q.FieldByNameAsString("DISTRICT_NAME"));
        reply.SetAsString(keys.state, q.FieldByNameAsString("STATE_NAME"));
        reply.SetAsString(keys.country, q.FieldByNameAsString("COUNTRY_NAME"));
        reply.SetAsString(keys.zip, q.FieldByNameAsString("ZIP"));
        std::string street =
            q.FieldByNameAsString("ROAD_NAME") + " " + q.FieldByNameAsString("ADDRESS_NUMBER");
        const std::string detail = q.FieldByNameAsString("ADDRESS_DETAIL");
        // A road R with number 12 and detail B gives "R 12 B" after a blank and "R 12(B)" in
        // parentheses; a blank detail adds nothing.
        if (!protocol::trimWhitespace(detail).empty())
            street += style == DetailStyle::AfterBlank ? " " + detail : "(" + detail + ")";
        reply.SetAsString(keys.street, street);
    }
    q.Close();
}

}  // namespace server::retail
