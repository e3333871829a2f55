#pragma once
// The customer row: what the customer list, its search, its pushes and the
// receipt print data read of a customer. Every CLIENTS column (alias A),
// the person's NAME, CODE, IDENTIFICATION_KIND_VALUE,
// IDENTIFICATION_KIND_UUID, INGRESOS_BRUTOS, IVA_CONDITION, OBSERVATION,
// EMAIL (B), PAYMENT_CONDITION_DESC (K), VENDOR_NAME (L),
// IVA_CONDITION_DESC (M), IDENTIFICATION_KIND_DESC and
// IDENTIFICATION_KIND_MASK (O), then the balances of the five current
// accounts (BALANCE_CTACTE, BALANCE_CHEQUES, BALANCE_DOCUMENTS,
// BALANCE_COUPONS, and BALANCE_NOIMPUTED negated; empty without the
// account). Only customers not deleted.
// Constants and a binder; any thread.

#include <string_view>
#include <vector>

#include "server/core/db/interfase_dataset.h"
#include "server/core/tables/table_server.h"

namespace server::retail {

// The statement; it ends with the condition "(A.STATUS <> 'D')", to which
// further conditions join with " AND ". Its account kinds are the
// parameters bindAccountKinds sets.
extern const std::string_view kCustomerRowSql;

// The tables of the statement by alias, for the WHERE guard.
const std::vector<server::core::TableAlias>& customerRowAliases();

// Binds ACCOUNT_KIND_CTACTE ... ACCOUNT_KIND_NOIMPUTED.
void bindAccountKinds(server::db::TInterfaseDataset& statement);

// The payment-condition detail of one payment condition (parameter
// PAYMENT_CONDITION_UUID): the live condition with its live group and the
// group's live price list, and the live credit-card row when there is one.
extern const std::string_view kPaymentConditionDetailSql;

}  // namespace server::retail
