// Tables of our own: articles, prices, stock totals, sizes, labels, the
// stock and price adjustment receipts, the tables of the seeded vectorial
// kind, and the commercial receipts with their layouts (see own_tables.h).
//
// Column sources:
//   ART_ITEMS, ART_PRICES, ART_STOCK_TOTAL     the article objects and the
//                                              movement objects' stock and
//                                              price operations
//   ART_SIZES, NIBROK_ITEMS, NIBROK_ITEMS_GRP  the group, stock and price
//                                              adjustment lists (the seeded
//                                              vectorial kind "Artículos";
//                                              its tables as the kind's table
//                                              generator makes them, with the
//                                              STATUS the article objects
//                                              write)
//   ART_LABELS, ART_LABELS_DETAIL              the label objects
//   ART_STOCK_(GRP_)ADJUSTS(_DETAIL)           the stock adjustments
//   ART_PRICES_ADJUSTS(_DETAIL)                the price adjustments
//   ARTICLES, RECEIPT_*, CHEQUES_THIRD_PARTY,
//   DOCUMENTS_THIRD_PARTY, SYSTEM_RECEIPTS_DESIGN  receipt layouts and print
//                                              data
// A column named ORDER is a quoted identifier (a reserved word).

#include <string>

#include "server/schema/own_tables.h"
#include "server/schema/step_support.h"

namespace server::schema {

// A macro and not a constant, because the pieces are pasted into the neighbouring string literals
// at compile time. The last column carries no comma or line end, so the marks must close the
// column list, and the column before them must end in a comma and a newline.
#define ROW_MARKS                      \
    "    CHANGE_SESSION UUID,\n"       \
    "    CHANGE_TIMESTAMP DATETIME,\n" \
    "    STATUS STATUS"

namespace {

// Identifiers hold at most 31 characters.
constexpr size_t kMaxIdentifier = 31;

// A table keyed by UUID; its key constraint is "PK_" + the name, cut to the
// identifier limit.
TableDef simpleTable(std::string_view name, std::string body, std::vector<std::string> more = {}) {
    // The table keeps the name as a view, so the caller's text must outlive the table: a literal
    // will do, but a string built at run time has to go through keepText first.
    TableDef table{name, {}, {}, {}};
    // Names of up to 28 characters keep their whole key name. RECEIPT_SALES_REQUESTS_DETAIL has
    // 29, so its key becomes PK_RECEIPT_SALES_REQUESTS_DETAI, exactly 31 long. Two longer names
    // that agree in their first 28 characters would get the same key name.
    const std::string key = ("PK_" + std::string(name)).substr(0, kMaxIdentifier);
    // The closing parenthesis is added here, so a body must end with its last column and no comma.
    // The statement is put together in a temporary string, which is why it passes through keepText
    // before it is stored.
    table.structure.push_back(keepText("CREATE TABLE " + std::string(name) + " (\n" + body + ")"));
    // Every body must declare UUID as NOT NULL, since the primary key is built on that column.
    // Tables with a key of two columns, such as ART_PRICES, cannot use this function and are
    // written out in full.
    table.structure.push_back(keepText("ALTER TABLE " + std::string(name) + " ADD CONSTRAINT " +
                                       key + " PRIMARY KEY (UUID)"));
    // Extra statements follow the table and its key in the order given, so an index finds its
    // table already created. Their text is used as it stands: only the key name is cut to the
    // identifier limit, and index names must be kept short by hand.
    for (std::string& sql : more) table.structure.push_back(keepText(std::move(sql)));
    return table;
}

// A sales receipt table (RECEIPT_SALES_ + kind) with its lines and its
// taxes.
void addSalesReceipt(std::vector<TableDef>& tables, std::string_view kind) {
    // For "TICKETS" this gives RECEIPT_SALES_TICKETS, and below it RECEIPT_SALES_TICKETS_DETAIL
    // and RECEIPT_SALES_TICKETS_TAXES. The longest suffix takes 7 characters and the prefix 14, so
    // a kind may have at most 10 before a table name passes the limit of 31.
    const std::string table = "RECEIPT_SALES_" + std::string(kind);
    // The local string is gone when this function returns, while the table definition goes on
    // holding a view of its name.
    const std::string_view name = keepText(table);
    // The quoted words in the type position, such as \"DATE\" and \"BOOLEAN\", are delimited
    // identifiers: they name a domain and not the built-in type. Without the quotes the column
    // would get another type or the statement would not parse.
    tables.push_back(simpleTable(name,
                                 "    UUID UUID NOT NULL,\n"
                                 "    RECEIPT_DATE \"DATE\",\n"
                                 "    NUMBER RECEIPT_NUMBER,\n"
                                 "    DISCOUNT PERCENT,\n"
                                 "    RAW MONEY,\n"
                                 "    TOTAL MONEY,\n"
                                 "    CLIENT_UUID UUID,\n"
                                 "    VENDOR_UUID UUID,\n"
                                 "    PAYMENT_CONDITION_UUID UUID,\n"
                                 "    DESCRIPTION MEMO,\n"
                                 "    PRINTED \"BOOLEAN\",\n" ROW_MARKS));
    // The lines point to their receipt through RECEIPT_SALES_UUID whatever the kind, so the table
    // name alone tells which kind a line belongs to. The index name leaves out most of the table
    // name to fit the limit: IX_SALES_REQUESTS_DET has 21 characters.
    tables.push_back(simpleTable(keepText(table + "_DETAIL"),
                                 "    UUID UUID NOT NULL,\n"
                                 "    RECEIPT_SALES_UUID UUID,\n"
                                 "    QUANTITY QUANTITY,\n"
                                 "    IVA_PERCENT PERCENT,\n"
                                 "    PRICE MONEY,\n"
                                 "    ARTICLE_UUID UUID,\n"
                                 "    \"ORDER\" \"INTEGER\"",
                                 {"CREATE INDEX IX_SALES_" + std::string(kind) + "_DET ON " +
                                  table + "_DETAIL (RECEIPT_SALES_UUID)"}));
    // Tax rows hang on the receipt and not on a line, each with a rate and an amount. No foreign
    // key ties lines or taxes to their receipt, so code that removes a receipt must deal with both
    // tables itself.
    tables.push_back(simpleTable(keepText(table + "_TAXES"),
                                 "    UUID UUID NOT NULL,\n"
                                 "    RECEIPT_SALES_UUID UUID,\n"
                                 "    ALICUOTA PERCENT,\n"
                                 "    TAX MONEY",
                                 {"CREATE INDEX IX_SALES_" + std::string(kind) + "_TAX ON " +
                                  table + "_TAXES (RECEIPT_SALES_UUID)"}));
}

}  // namespace

// The list is built on the first call, and later calls return the same one. The tables refer to
// each other by UUID columns without foreign keys, so the database itself does not reject a line
// or price whose article is absent.
const std::vector<TableDef>& articleTables() {
    // ART_PRICES and ART_STOCK_TOTAL are spelled out because their keys have two columns: a second
    // price for the same article and list, or a second total for the same article and branch, is
    // refused. NIBROK_ITEMS_GRP puts STATUS before the session columns, so ROW_MARKS would change
    // its column order. The adjustment line tables carry no row marks, so a single line cannot be
    // flagged through a STATUS of its own.
    static const std::vector<TableDef> kTables = {
        // The columns every article has; a kind's own columns live in its
        // base table under the same UUID.
        simpleTable("ART_ITEMS",
                    "    UUID UUID NOT NULL,\n"
                    "    ARTICLE_KIND_UUID UUID,\n"
                    "    BARCODE DESCRIPTION,\n"
                    "    CODE CODE,\n"
                    "    DESCRIPTION DESCRIPTION,\n"
                    "    REQUEST_POINT \"INTEGER\",\n"
                    "    TO_REQUEST \"INTEGER\",\n" ROW_MARKS,
                    {"CREATE INDEX ART_ITEMS_BARCODE ON ART_ITEMS (BARCODE)"}),
        {"ART_PRICES",
         {"CREATE TABLE ART_PRICES (\n"
          "    ITEM_UUID UUID NOT NULL,\n"
          "    PRICE_LIST_UUID UUID NOT NULL,\n"
          "    PRICE MONEY,\n"
          "    CHANGE_SESSION UUID,\n"
          "    CHANGE_TIMESTAMP DATETIME)",
          "ALTER TABLE ART_PRICES ADD CONSTRAINT PK_ART_PRICES PRIMARY KEY (ITEM_UUID, "
          "PRICE_LIST_UUID)"},
         {},
         {}},
        {"ART_STOCK_TOTAL",
         {"CREATE TABLE ART_STOCK_TOTAL (\n"
          "    ITEM_UUID UUID NOT NULL,\n"
          "    BRANCH_UUID UUID NOT NULL,\n"
          "    STOCK QUANTITY,\n"
          "    STOCK_IN_TRANSIT QUANTITY)",
          "ALTER TABLE ART_STOCK_TOTAL ADD CONSTRAINT PK_ART_STOCK_TOTAL PRIMARY KEY "
          "(BRANCH_UUID, ITEM_UUID)"},
         {},
         {}},
        simpleTable("ART_SIZES",
                    "    UUID UUID NOT NULL,\n"
                    "    DESCRIPTION DESCRIPTION,\n"
                    "    BARCODE SHORTDESC,\n" ROW_MARKS),
        simpleTable("NIBROK_ITEMS",
                    "    SIZE_UUID UUID,\n"
                    "    COST MONEY,\n"
                    "    GROUP_UUID UUID,\n"
                    "    UUID UUID NOT NULL,\n"
                    "    CHANGE_SESSION UUID,\n"
                    "    CHANGE_TIMESTAMP DATETIME,\n"
                    "    STATUS STATUS",
                    {"CREATE INDEX NIBROK_ITEMS_GROUP ON NIBROK_ITEMS (GROUP_UUID)"}),
        simpleTable("NIBROK_ITEMS_GRP",
                    "    UUID UUID NOT NULL,\n"
                    "    BARCODE DESCRIPTION,\n"
                    "    DESCRIPTION DESCRIPTION,\n"
                    "    STATUS STATUS,\n"
                    "    CHANGE_SESSION UUID,\n"
                    "    CHANGE_TIMESTAMP DATETIME"),
        simpleTable("ARTICLES",
                    "    UUID UUID NOT NULL,\n"
                    "    DESCRIPTION DESCRIPTION,\n"
                    "    CODE CODE,\n"
                    "    BARCODE DESCRIPTION,\n" ROW_MARKS),
        // Label layouts (sizes in the caller's unit) and their elements:
        // literal texts or placeholders "Var:", "Precio:", "Cuota:" followed
        // by a caption.
        simpleTable("ART_LABELS",
                    "    UUID UUID NOT NULL,\n"
                    "    DESCRIPTION DESCRIPTION,\n"
                    "    WIDTH MONEY,\n"
                    "    HEIGHT MONEY,\n"
                    "    TOP_MARGIN MONEY,\n"
                    "    BOTTOM_MARGIN MONEY,\n" ROW_MARKS),
        simpleTable("ART_LABELS_DETAIL",
                    "    UUID UUID NOT NULL,\n"
                    "    LABEL_UUID UUID,\n"
                    "    POSITION_X MONEY,\n"
                    "    POSITION_Y MONEY,\n"
                    "    WIDTH MONEY,\n"
                    "    FONT_NAME DESCRIPTION,\n"
                    "    FONT_STYLE DESCRIPTION,\n"
                    "    FONT_SIZE \"INTEGER\",\n"
                    "    DESCRIPTION VARCHAR100",
                    {"CREATE INDEX ART_LABELS_DETAIL_LABEL ON ART_LABELS_DETAIL (LABEL_UUID)"}),
        simpleTable("ART_STOCK_ADJUSTS",
                    "    UUID UUID NOT NULL,\n"
                    "    RECEIPT_NUMBER RECEIPT_NUMBER,\n"
                    "    RECEIPT_DATETIME \"DATE\",\n"
                    "    BRANCH_UUID UUID,\n"
                    "    COMMENTS MEMO,\n" ROW_MARKS),
        simpleTable("ART_STOCK_ADJUSTS_DETAIL",
                    "    UUID UUID NOT NULL,\n"
                    "    RECEIPT_UUID UUID,\n"
                    "    ITEM_UUID UUID,\n"
                    "    STOCK_OLD \"INTEGER\",\n"
                    "    ADJUST \"INTEGER\",\n"
                    "    ITEM_ORDER \"INTEGER\"",
                    {"CREATE INDEX ART_STOCK_ADJUSTS_DET_RECEIPT ON ART_STOCK_ADJUSTS_DETAIL "
                     "(RECEIPT_UUID)"}),
        simpleTable("ART_STOCK_GRP_ADJUSTS",
                    "    UUID UUID NOT NULL,\n"
                    "    RECEIPT_NUMBER RECEIPT_NUMBER,\n"
                    "    RECEIPT_DATETIME \"DATE\",\n"
                    "    BRANCH_UUID UUID,\n"
                    "    ITEM_GROUP_UUID UUID,\n"
                    "    COMMENTS MEMO,\n" ROW_MARKS),
        simpleTable("ART_STOCK_GRP_ADJUSTS_DETAIL",
                    "    UUID UUID NOT NULL,\n"
                    "    RECEIPT_UUID UUID,\n"
                    "    ITEM_UUID UUID,\n"
                    "    STOCK_OLD \"INTEGER\",\n"
                    "    ADJUST \"INTEGER\",\n"
                    "    ITEM_ORDER \"INTEGER\"",
                    {"CREATE INDEX ART_STOCK_GRP_ADJ_DET_RECEIPT ON ART_STOCK_GRP_ADJUSTS_DETAIL "
                     "(RECEIPT_UUID)"}),
        simpleTable("ART_PRICES_ADJUSTS",
                    "    UUID UUID NOT NULL,\n"
                    "    RECEIPT_NUMBER RECEIPT_NUMBER,\n"
                    "    RECEIPT_DATETIME \"DATE\",\n"
                    "    BRANCH_UUID UUID,\n"
                    "    PRICE_LIST_UUID UUID,\n"
                    "    ITEM_GROUP_UUID UUID,\n"
                    "    EXCHANGE MONEY,\n"
                    "    DISCOUNT PERCENT,\n"
                    "    COMMENTS MEMO,\n" ROW_MARKS),
        simpleTable("ART_PRICES_ADJUSTS_DETAIL",
                    "    UUID UUID NOT NULL,\n"
                    "    RECEIPT_UUID UUID,\n"
                    "    ITEM_UUID UUID,\n"
                    "    PRICE_OLD MONEY,\n"
                    "    ADJUST MONEY,\n"
                    "    DISCOUNT MONEY,\n"
                    "    RESULT MONEY,\n"
                    "    ITEM_ORDER \"INTEGER\"",
                    {"CREATE INDEX ART_PRICES_ADJ_DET_RECEIPT ON ART_PRICES_ADJUSTS_DETAIL "
                     "(RECEIPT_UUID)"}),
    };
    // The vector is constant and lives until the program ends, so pointers to its elements stay
    // valid after the call.
    return kTables;
}

// Gives 24 tables: the layout table, three for each of the five sales kinds, two for remits, three
// for receipts, the pending amounts, and the two third-party tables.
const std::vector<TableDef>& receiptTables() {
    // A lambda called on the spot fills the list, because an initializer list cannot hold the
    // loops. It runs once, even when several threads make the first call together; if it throws,
    // the next call tries again.
    static const std::vector<TableDef> kTables = [] {
        std::vector<TableDef> tables;
        // Layout items per receipt kind; a key is unique within its kind by
        // the layout objects' own test, not by an index (a key cut to its
        // 50 stored characters is looked up in full).
        tables.push_back(simpleTable("SYSTEM_RECEIPTS_DESIGN",
                                     "    UUID UUID NOT NULL,\n"
                                     "    RECEIPT_KIND_UUID UUID,\n"
                                     "    ITEM_KEY VARCHAR50,\n"
                                     "    ITEM_PROPERTIES VARCHAR100",
                                     {"CREATE INDEX SYSTEM_RECEIPTS_DESIGN_KEY ON "
                                      "SYSTEM_RECEIPTS_DESIGN (RECEIPT_KIND_UUID, ITEM_KEY)"}));
        // Adding a kind here creates its three tables in the list. It must not be "PENDING", since
        // RECEIPT_SALES_PENDING is a separate table with other columns further down.
        for (std::string_view kind : {"TICKETS", "CREDITS", "DEBITS", "ADVANCE", "REQUESTS"}) {
            addSalesReceipt(tables, kind);
        }
        // Kept out of the loop above because its columns differ: an origin and a destination take
        // the place of client and vendor, and a declared value replaces the raw and total amounts.
        tables.push_back(simpleTable("RECEIPT_REMITS",
                                     "    UUID UUID NOT NULL,\n"
                                     "    RECEIPT_DATE \"DATE\",\n"
                                     "    NUMBER RECEIPT_NUMBER,\n"
                                     "    DECLARED_VALUE MONEY,\n"
                                     "    BULKS \"INTEGER\",\n"
                                     "    ORIGIN_UUID UUID,\n"
                                     "    DESTINATION_UUID UUID,\n"
                                     "    NOTES MEMO,\n"
                                     "    PRINTED \"BOOLEAN\",\n" ROW_MARKS));
        // Lines carry a cost, not a price, and have no position column, so the order in which they
        // were entered cannot be read back from this table.
        tables.push_back(simpleTable("RECEIPT_REMITS_DETAIL",
                                     "    UUID UUID NOT NULL,\n"
                                     "    RECEIPT_REMIT_UUID UUID,\n"
                                     "    QUANTITY QUANTITY,\n"
                                     "    COST MONEY,\n"
                                     "    ARTICLE_UUID UUID",
                                     {"CREATE INDEX RECEIPT_REMITS_DET_REMIT ON "
                                      "RECEIPT_REMITS_DETAIL (RECEIPT_REMIT_UUID)"}));
        // The header has no amount column; the amounts stand in the two tables that follow, the
        // payments and the imputations.
        tables.push_back(simpleTable("RECEIPT_RECEIPTS",
                                     "    UUID UUID NOT NULL,\n"
                                     "    RECEIPT_DATE \"DATE\",\n"
                                     "    NUMBER RECEIPT_NUMBER,\n"
                                     "    DESCRIPTION MEMO,\n"
                                     "    PAYER_UUID UUID,\n"
                                     "    PRINTED \"BOOLEAN\",\n" ROW_MARKS));
        // The indexed column is RECEIPT_SALES_UUID, while the imputation table below uses
        // RECEIPT_RECEIPT_UUID, so a query written for one does not fit the other.
        tables.push_back(simpleTable("RECEIPT_RECEIPTS_PAYS",
                                     "    UUID UUID NOT NULL,\n"
                                     "    RECEIPT_SALES_UUID UUID,\n"
                                     "    DESCRIPTION DESCRIPTION,\n"
                                     "    AMOUNT MONEY,\n"
                                     "    RECEIPT_KIND_UUID UUID,\n"
                                     "    ID \"INTEGER\"",
                                     {"CREATE INDEX RECEIPT_RECEIPTS_PAYS_RECEIPT ON "
                                      "RECEIPT_RECEIPTS_PAYS (RECEIPT_SALES_UUID)"}));
        // An imputed receipt is named by its kind as well as its UUID, because each sales kind has
        // a table of its own and the UUID alone does not say where to look. The same split rules
        // out a plain foreign key.
        tables.push_back(simpleTable("RECEIPT_RECEIPTS_IMPUTATION",
                                     "    UUID UUID NOT NULL,\n"
                                     "    RECEIPT_RECEIPT_UUID UUID,\n"
                                     "    IMPUTED MONEY,\n"
                                     "    PENDENT_BEFORE_RECEIPT MONEY,\n"
                                     "    IMPUTED_RECEIPT_KIND_UUID UUID,\n"
                                     "    IMPUTED_RECEIPT_UUID UUID,\n"
                                     "    ID \"INTEGER\"",
                                     {"CREATE INDEX RECEIPT_RECEIPTS_IMP_RECEIPT ON "
                                      "RECEIPT_RECEIPTS_IMPUTATION (RECEIPT_RECEIPT_UUID)"}));
        // Each row has its own key, an amount and an expiration date, so one receipt may have
        // several rows with different dates.
        tables.push_back(simpleTable("RECEIPT_SALES_PENDING",
                                     "    UUID UUID NOT NULL,\n"
                                     "    RECEIPT_UUID UUID,\n"
                                     "    EXPIRATION_DATE \"DATE\",\n"
                                     "    AMOUNT MONEY"));
        // Both names are literals and last as long as the program, so they need no keepText,
        // unlike the names put together in addSalesReceipt.
        for (std::string_view name : {"CHEQUES_THIRD_PARTY", "DOCUMENTS_THIRD_PARTY"}) {
            // One body serves both tables, so a column added here appears in each. There are no
            // row marks: neither table records who changed a row or a status.
            tables.push_back(simpleTable(name,
                                         "    UUID UUID NOT NULL,\n"
                                         "    NUMBER RECEIPT_NUMBER,\n"
                                         "    COMMITMENT_DATE \"DATE\",\n"
                                         "    EXPIRATION_DATE \"DATE\",\n"
                                         "    AMOUNT MONEY"));
        }
        return tables;
    }();
    return kTables;
}

#undef ROW_MARKS

}  // namespace server::schema
