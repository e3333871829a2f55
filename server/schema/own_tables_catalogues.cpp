// Tables of our own: multi-site and person catalogues, and the retail
// layer's catalogues, numbering, accounts and customers (see own_tables.h).
//
// Column sources:
//   BRANCHES_GROUPS, BRANCHES_GROUPS_DETAIL  the branch-group objects
//   BRANCHES_MESSAGES                        the branch-message objects
//   NATIONALITIES                            the nationality catalogue objects
//   IVA_CONDITIONS                           the VAT-condition objects; joined
//                                            by the person and branch views
//   SYSTEM_NUMBERS                           the receipt numbering of the
//                                            movement objects and NUMBERS_INFO
//   CURRENCY_TYPES, CURRENCY_EXCHANGE,
//   ARTICLE_PRICE_LISTS, PAYMENT_CONDITIONS,
//   PAYMENT_CONDITIONS_GROUPS                price adjustments, labels,
//                                            customers, receipt layouts
//   IVA_TIPOS, DESCRIPTION_KINDS             their catalogue objects
//   RECEIPT_KINDS                            receipt print data
//   ACCOUNTS, CLIENTS                        customers and the movement
//                                            objects' person accounts

#include "server/schema/own_tables.h"

namespace server::schema {

#define ROW_MARKS                      \
    "    CHANGE_SESSION UUID,\n"       \
    "    CHANGE_TIMESTAMP DATETIME,\n" \
    "    STATUS STATUS"

const std::vector<TableDef>& siteAndCatalogueTables() {
    static const std::vector<TableDef> kTables = {
        {"BRANCHES_GROUPS",
         {"CREATE TABLE BRANCHES_GROUPS (\n"
          "    UUID UUID NOT NULL,\n"
          "    DESCRIPTION DESCRIPTION,\n" ROW_MARKS ")",
          "ALTER TABLE BRANCHES_GROUPS ADD CONSTRAINT PK_BRANCHES_GROUPS PRIMARY KEY (UUID)"},
         {},
         {}},
        // Members are deleted physically: no status.
        {"BRANCHES_GROUPS_DETAIL",
         {"CREATE TABLE BRANCHES_GROUPS_DETAIL (\n"
          "    UUID UUID NOT NULL,\n"
          "    BRANCH_GROUP_UUID UUID,\n"
          "    BRANCH_UUID UUID)",
          "ALTER TABLE BRANCHES_GROUPS_DETAIL ADD CONSTRAINT PK_BRANCHES_GROUPS_DETAIL PRIMARY "
          "KEY (UUID)",
          "CREATE INDEX BRANCHES_GROUPS_DETAIL_GROUP ON BRANCHES_GROUPS_DETAIL "
          "(BRANCH_GROUP_UUID, BRANCH_UUID)"},
         {},
         {}},
        // Notes between branches: who wrote them and when, who read them and
        // when (NULL until read). Session keys are SESSIONS keys.
        {"BRANCHES_MESSAGES",
         {"CREATE TABLE BRANCHES_MESSAGES (\n"
          "    UUID UUID NOT NULL,\n"
          "    TEXT MEMO,\n"
          "    ORIGIN_UUID UUID,\n"
          "    DESTINATION_UUID UUID,\n"
          "    CREATE_SESSION UUID,\n"
          "    CREATE_DATETIME DATETIME,\n"
          "    READ_SESSION UUID,\n"
          "    READ_DATETIME DATETIME,\n" ROW_MARKS ")",
          "ALTER TABLE BRANCHES_MESSAGES ADD CONSTRAINT PK_BRANCHES_MESSAGES PRIMARY KEY (UUID)",
          "CREATE INDEX BRANCHES_MESSAGES_DESTINATION ON BRANCHES_MESSAGES (DESTINATION_UUID)"},
         {},
         {}},
        {"NATIONALITIES",
         {"CREATE TABLE NATIONALITIES (\n"
          "    UUID UUID NOT NULL,\n"
          "    DESCRIPTION DESCRIPTION,\n" ROW_MARKS ")",
          "ALTER TABLE NATIONALITIES ADD CONSTRAINT PK_NATIONALITIES PRIMARY KEY (UUID)"},
         {},
         {}},
        // A person's IVA_CONDITION holds the UUID of a row here; the codes
        // "INSC", "EXEN", "MONO", "CFIN" serve as UUIDs. No status is used.
        {"IVA_CONDITIONS",
         {"CREATE TABLE IVA_CONDITIONS (\n"
          "    UUID UUID NOT NULL,\n"
          "    CODE CODE,\n"
          "    DESCRIPTION DESCRIPTION,\n"
          "    SELLING_RECEIPT_KIND UUID)",
          "ALTER TABLE IVA_CONDITIONS ADD CONSTRAINT PK_IVA_CONDITIONS PRIMARY KEY (UUID)"},
         {},
         {}},
    };
    return kTables;
}

const std::vector<TableDef>& retailCatalogueTables() {
    static const std::vector<TableDef> kTables = {
        // The last number used per receipt kind. One row per kind: a second
        // request that numbers a new kind at the same time fails on the
        // unique index and reads the first one's row.
        {"SYSTEM_NUMBERS",
         {"CREATE TABLE SYSTEM_NUMBERS (\n"
          "    UUID UUID NOT NULL,\n"
          "    RECEIPT_KIND_UUID UUID,\n"
          "    NUMBER RECEIPT_NUMBER)",
          "ALTER TABLE SYSTEM_NUMBERS ADD CONSTRAINT PK_SYSTEM_NUMBERS PRIMARY KEY (UUID)",
          "CREATE UNIQUE INDEX SYSTEM_NUMBERS_KIND ON SYSTEM_NUMBERS (RECEIPT_KIND_UUID)"},
         {},
         {}},
        // REAL_MASK: the picture amounts of the currency are written with.
        {"CURRENCY_TYPES",
         {"CREATE TABLE CURRENCY_TYPES (\n"
          "    UUID UUID NOT NULL,\n"
          "    DESCRIPTION DESCRIPTION,\n"
          "    REAL_MASK DESCRIPTION,\n" ROW_MARKS ")",
          "ALTER TABLE CURRENCY_TYPES ADD CONSTRAINT PK_CURRENCY_TYPES PRIMARY KEY (UUID)"},
         {},
         {}},
        // Exchange rates; the current rate has no EXCHANGE_DATETIME.
        {"CURRENCY_EXCHANGE",
         {"CREATE TABLE CURRENCY_EXCHANGE (\n"
          "    UUID UUID NOT NULL,\n"
          "    CURRENCY_TYPE_UUID UUID,\n"
          "    EXCHANGE MONEY,\n"
          "    EXCHANGE_DATETIME DATETIME)",
          "ALTER TABLE CURRENCY_EXCHANGE ADD CONSTRAINT PK_CURRENCY_EXCHANGE PRIMARY KEY (UUID)",
          "CREATE INDEX CURRENCY_EXCHANGE_TYPE ON CURRENCY_EXCHANGE (CURRENCY_TYPE_UUID)"},
         {},
         {}},
        {"ARTICLE_PRICE_LISTS",
         {"CREATE TABLE ARTICLE_PRICE_LISTS (\n"
          "    UUID UUID NOT NULL,\n"
          "    DESCRIPTION DESCRIPTION,\n"
          "    DISCOUNT PERCENT,\n"
          "    TAX_INCLUDED \"BOOLEAN\",\n"
          "    CURRENCY_TYPE_UUID UUID,\n" ROW_MARKS ")",
          "ALTER TABLE ARTICLE_PRICE_LISTS ADD CONSTRAINT PK_ARTICLE_PRICE_LISTS PRIMARY KEY "
          "(UUID)"},
         {},
         {}},
        {"PAYMENT_CONDITIONS_GROUPS",
         {"CREATE TABLE PAYMENT_CONDITIONS_GROUPS (\n"
          "    UUID UUID NOT NULL,\n"
          "    INSTALLMENTS \"INTEGER\",\n"
          "    RECHARGE PERCENT,\n"
          "    ARTICLE_PRICE_LIST_UUID UUID,\n" ROW_MARKS ")",
          "ALTER TABLE PAYMENT_CONDITIONS_GROUPS ADD CONSTRAINT PK_PAYMENT_CONDITIONS_GROUPS "
          "PRIMARY KEY (UUID)"},
         {},
         {}},
        {"PAYMENT_CONDITIONS",
         {"CREATE TABLE PAYMENT_CONDITIONS (\n"
          "    UUID UUID NOT NULL,\n"
          "    DESCRIPTION DESCRIPTION,\n"
          "    PAYMENT_CONDITIONS_GROUP_UUID UUID,\n"
          "    CREDIT_CARD_UUID UUID,\n" ROW_MARKS ")",
          "ALTER TABLE PAYMENT_CONDITIONS ADD CONSTRAINT PK_PAYMENT_CONDITIONS PRIMARY KEY "
          "(UUID)"},
         {},
         {}},
        {"IVA_TIPOS",
         {"CREATE TABLE IVA_TIPOS (\n"
          "    UUID UUID NOT NULL,\n"
          "    DESCRIPTION DESCRIPTION,\n"
          "    PERCENT PERCENT,\n" ROW_MARKS ")",
          "ALTER TABLE IVA_TIPOS ADD CONSTRAINT PK_IVA_TIPOS PRIMARY KEY (UUID)"},
         {},
         {}},
        {"DESCRIPTION_KINDS",
         {"CREATE TABLE DESCRIPTION_KINDS (\n"
          "    UUID UUID NOT NULL,\n"
          "    DESCRIPTION DESCRIPTION,\n" ROW_MARKS ")",
          "ALTER TABLE DESCRIPTION_KINDS ADD CONSTRAINT PK_DESCRIPTION_KINDS PRIMARY KEY (UUID)"},
         {},
         {}},
        {"RECEIPT_KINDS",
         {"CREATE TABLE RECEIPT_KINDS (\n"
          "    UUID UUID NOT NULL,\n"
          "    DESCRIPTION DESCRIPTION,\n" ROW_MARKS ")",
          "ALTER TABLE RECEIPT_KINDS ADD CONSTRAINT PK_RECEIPT_KINDS PRIMARY KEY (UUID)"},
         {},
         {}},
        // Current accounts of persons: kinds CTACTE, NOIMPUTED, CHEQUES,
        // DOCUMENTS, COUPONS, one row per owner and kind.
        {"ACCOUNTS",
         {"CREATE TABLE ACCOUNTS (\n"
          "    UUID UUID NOT NULL,\n"
          "    ACCOUNT_KIND CODE,\n"
          "    ACCOUNT_UUID UUID,\n"
          "    BALANCE MONEY,\n"
          "    DESCRIPTION DESCRIPTION,\n" ROW_MARKS ")",
          "ALTER TABLE ACCOUNTS ADD CONSTRAINT PK_ACCOUNTS PRIMARY KEY (UUID)",
          "CREATE INDEX ACCOUNTS_UUID_IDX ON ACCOUNTS (ACCOUNT_UUID, ACCOUNT_KIND)"},
         {},
         {}},
        // A customer: its person's UUID and its commercial terms.
        {"CLIENTS",
         {"CREATE TABLE CLIENTS (\n"
          "    UUID UUID NOT NULL,\n"
          "    BRANCH \"INTEGER\",\n"
          "    DISCOUNT PERCENT,\n"
          "    PAYMENT_CONDITION_UUID UUID,\n"
          "    VENDOR_UUID UUID,\n" ROW_MARKS ")",
          "ALTER TABLE CLIENTS ADD CONSTRAINT PK_CLIENTS PRIMARY KEY (UUID)"},
         {},
         {}},
    };
    return kTables;
}

#undef ROW_MARKS

}  // namespace server::schema
