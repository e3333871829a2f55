#pragma once
// The customer file of the retail layer: a customer is a person (PERSONS
// with its phones and addresses) plus its CLIENTS row (branch, discount,
// payment condition, salesman) and the five current accounts of the
// person. CLIENTS_INFO and CLIENTS_SEARCH answer the customer row
// (customer_row.h) and, for one customer, its payment-condition detail as
// dataset 1; CLIENTS_ADD and CLIENTS_UPDATE write person, phones (request
// dataset 0), addresses (dataset 1), the customer row and the accounts in
// the request's one transaction, so any refusal leaves none of them;
// CLIENTS_DELETE marks the customer row deleted and keeps the person and
// its accounts.
// One object per request, one thread.

#include <string>

#include "server/core/objects/db_base_server.h"
#include "server/core/search/find_server.h"
#include "server/staff/movement_server.h"

namespace server::retail {

// Request WHERE (guarded), SQL_UUID (one customer, bound).
class TServerObjectCLIENTS_INFO final : public server::core::TDbReadOnlyBaseServer {
  public:
    void Execute() override;
};

// Finds on the person's name (containment), then its code, then its
// identification number.
class TServerObjectCLIENTS_SEARCH final : public server::core::TDbFindServer {
  public:
    void Execute() override;

  protected:
    void BindSearchParams() override;
};

// The steps CLIENTS_ADD and CLIENTS_UPDATE share.
class TCustomerWriter : public server::staff::TDbPersonServer {
  protected:
    // The person, its phones and its addresses; a saver that does not
    // complete fails the request with `errorText`.
    void SavePersonWithContacts(int errorCode, std::string_view errorText);
    // The five accounts; a failure raises 10 "No se ha podido agregar el
    // Cliente.".
    void EnsureAccounts(const std::string& customer);
    // Binds the customer columns, stamps and STATUS from the request on
    // statement 0.
    void BindCustomerRow();
    // The customer row into dataset 0 of the push.
    void PushCustomerRow(const std::string& customer);
};

class TServerObjectCLIENTS_ADD final : public TCustomerWriter {
  public:
    void Execute() override;
};

class TServerObjectCLIENTS_UPDATE final : public TCustomerWriter {
  public:
    void Execute() override;
};

class TServerObjectCLIENTS_DELETE final : public server::staff::TDbMovementServer {
  public:
    void Execute() override;
};

}  // namespace server::retail
