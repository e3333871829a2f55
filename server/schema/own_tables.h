#pragma once
// Tables that server objects of this system read and write but that no
// numbered step creates. The steps of our own key (own_steps.cpp) create
// each of them when it is missing. Their columns are those the server
// objects' statements name, typed with the schema's domains; the row
// conventions (UUID key, CHANGE_SESSION, CHANGE_TIMESTAMP, STATUS) are added
// where a table's objects stamp or soft-delete its rows.
//
// Static constants built on first use; thread-safe to read.

#include <vector>

#include "server/schema/schema_types.h"

namespace server::schema {

// Multi-site and person catalogues: BRANCHES_GROUPS, BRANCHES_GROUPS_DETAIL,
// BRANCHES_MESSAGES, NATIONALITIES, IVA_CONDITIONS.
const std::vector<TableDef>& siteAndCatalogueTables();

// Retail catalogues, numbering, accounts and customers: SYSTEM_NUMBERS,
// CURRENCY_TYPES, CURRENCY_EXCHANGE, ARTICLE_PRICE_LISTS,
// PAYMENT_CONDITIONS_GROUPS, PAYMENT_CONDITIONS, IVA_TIPOS,
// DESCRIPTION_KINDS, RECEIPT_KINDS, ACCOUNTS, CLIENTS.
const std::vector<TableDef>& retailCatalogueTables();

// Articles, prices, stock totals, sizes, labels and the stock and price
// adjustment receipts; NIBROK_ITEMS and NIBROK_ITEMS_GRP, the tables of the
// seeded vectorial kind that the adjustment lists name.
const std::vector<TableDef>& articleTables();

// Commercial receipts with their lines, taxes, payments and imputations,
// the receipt layouts, pending debts and third-party cheques and documents.
const std::vector<TableDef>& receiptTables();

}  // namespace server::schema
