#pragma once
// TDbMovementServer: the base of the commands that save a person with its
// detail lists (employees, users, branches, customers) and of the retail
// commands that record movements (stock and price adjustments, customers
// with their current accounts), and its savers:
// the PERSONS row, the person's addresses (creating the country, state,
// district, city and road rows they name), its phones and an employee's
// schedule changes. Each list saver makes the stored list equal to a
// request dataset: rows missing from it are soft-deleted (STATUS 'D'), rows
// with a blank UUID inserted under a new one (written back into the
// dataset), the others updated. Values are bound; every refusal raises
// (RaiseError) so the whole request rolls back.
// The receipt operations (movement_receipts.cpp) give a receipt its kind,
// number and stock movements, upsert prices and make a person's accounts;
// they take their receipt context from the request (RECEIPT_KIND_UUID,
// RECEIPT_UUID, RECEIPT_NUMBER, MOVEMENTS_DATE, MOVEMENTS_DATETIME) and the
// change stamp from the request's CHANGE_SESSION and CHANGE_TIMESTAMP (a
// command stamps first, StampWhenMissing).
// The savers run in the command's transaction on statement 0 and raw
// queries 2..3; the receipt operations on the statement they are given, raw
// queries 4..5 and statement 1 (NextReceiptNumber). One object, one thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "server/core/objects/db_base_server.h"

namespace server::staff {

using server::core::TDbBaseServer;

// The request fields SavePerson reads.
struct PersonFieldNames {
    std::string_view uuid = "UUID";
    std::string_view name = "NAME";
    std::string_view code = "CODE";
    std::string_view email = "EMAIL";
    std::string_view identificationKind = "IDENTIFICATION_KIND_UUID";
    std::string_view identificationValue = "IDENTIFICATION_KIND_VALUE";
    std::string_view observations = "OBSERVATIONS";  // holds a stream index
    std::string_view grossIncome = "INGRESOS_BRUTOS";
    std::string_view ivaCondition = "IVA_CONDITION";
};

class TDbMovementServer : public TDbBaseServer {
  public:
    // 13 characters as 20-12345678-6: the ten digits at positions 1-2 and
    // 4-11 weighted 5432765432; the check digit (11 - sum mod 11, 0 for 10
    // or 11) must equal position 13. Positions 3 and 12 are not read.
    static bool IsValidCUIT(std::string_view text);
    // The check digit as text, or empty when a digit position holds
    // another character.
    static std::string CUITCheckDigit(std::string_view text);

    // Beside the company's push: when the request touched accounts
    // (AddTouchedAccount), their owners, kinds and balances as dataset 0 of
    // an ACCOUNTS_UPDATED message (code 0) to the logged-in sessions of the
    // object's company, read in a transaction of its own after the commit.
    // A failure there is logged; the request stays answered.
    int Notify(protocol::TClientServerMessage& message) override;

    // The kinds of a person's accounts, in creation order, with their
    // descriptions.
    struct AccountKind {
        std::string_view kind;
        std::string_view description;
    };
    static const std::vector<AccountKind>& PersonAccountKinds();

  protected:
    // --- receipt context (request fields)
    void SetReceiptKind(std::string_view kind);
    std::string GetReceiptKind() const;
    void SetReceiptUUID(std::string_view uuid);
    std::string GetReceiptUUID() const;
    void SetReceiptNumber(double number);
    double GetReceiptNumber() const;
    void SetMovementsDate(protocol::DateTime value);
    // MOVEMENTS_DATETIME when the request carries one, else MOVEMENTS_DATE.
    protocol::DateTime MovementDateTime() const;

    // The next number of the request's receipt kind from SYSTEM_NUMBERS: the
    // stored number plus one (1 for a kind not numbered yet, whose row is
    // made). With `increment` the stored number is advanced to the answer in
    // the same statement, which locks the kind's row until the request
    // ends, so two requests never take one number. Raises 11 when the row
    // cannot be had (another request holds it).
    int64_t NextReceiptNumber(bool increment);

    // The account of that kind and owner: found, it becomes the current
    // account and 1 is answered; otherwise it is inserted (balance 0,
    // status 'A', the request's change stamp) under a new UUID, which
    // becomes the current account, and the rows inserted are answered.
    int64_t EnsureAccount(std::string_view kind, std::string_view owner,
                          std::string_view description);
    // The five accounts of a person, in PersonAccountKinds order; stops at
    // the first that answers 0 or less and answers the last result.
    int64_t EnsurePersonAccounts(std::string_view owner);
    const std::string& CurrentAccount() const { return m_currentAccount; }
    // An account whose balance Notify reports (kept once).
    void AddTouchedAccount(std::string_view accountUUID);
    const std::vector<std::string>& TouchedAccounts() const { return m_touchedAccounts; }

    // Records one stock movement of the receipt (kind, UUID and date from
    // the request) on statement `statement`: the item's ART_STOCK row
    // (item, branch, allotment; an empty allotment is stored as '') and its
    // ART_STOCK_TOTAL row are made when missing; the movement is inserted
    // (the schema's triggers add it to ART_STOCK) and the branch total
    // moves by the same quantity. Push STOCK_AFFECTED := true. A quantity
    // of 0 writes nothing. An empty item or branch is refused (10): a
    // movement is never dropped silently. With `checkAvailability` a
    // withdrawal larger than the allotment's stock is refused (16).
    void AddStockMovement(std::string_view item, std::string_view branch,
                          std::string_view allotment, std::string_view person, double quantity,
                          int statement, bool checkAvailability);

    // The item's price in the price list: inserted when missing, updated
    // (price and the request's change stamp) when it differs, untouched
    // when equal. Runs on statement `statement`.
    void UpsertPrice(std::string_view item, std::string_view priceList, int statement,
                     double price);

    // Writes the PERSONS row (update when the UUID names one, else insert
    // under the given or a new UUID, written into the request). Refuses an
    // invalid CUIT, an unknown identification kind and a code another person
    // has ("Ya existe una persona con ese codigo.", also when a concurrent
    // save wins the unique code). The person of the company's branch marks
    // the listed names changed (SYSTEM_INFO shows its name). Answers true.
    bool SavePerson(const PersonFieldNames& fields = {});
    bool SavePersonAddresses(std::string_view personField, int dataset);
    bool SavePersonPhones(std::string_view personField, int dataset);
    bool SaveScheduleChanges(std::string_view employeeField, int dataset);

    bool RecordExists(std::string_view table, std::string_view uuid);
    bool PersonExists(std::string_view uuid) { return RecordExists("PERSONS", uuid); }
    bool PhoneExists(std::string_view uuid) { return RecordExists("PERSON_PHONE", uuid); }
    bool ScheduleChangeExists(std::string_view uuid) {
        return RecordExists("EMPLOYEE_HOURS_CHANGES", uuid);
    }
    bool CatalogRowExists(std::string_view table, std::string_view uuid) {
        return RecordExists(table, uuid);
    }

    // The stamping rule: an empty CHANGE_SESSION gets the session's id and
    // CHANGE_TIMESTAMP now; a replayed request keeps its own.
    void StampWhenMissing();

  private:
    std::string m_currentAccount;
    std::vector<std::string> m_touchedAccounts;

    // Soft-deletes the rows of `table` whose `ownerColumn` is `owner` and
    // whose UUID is not listed in the dataset.
    void DeleteMissingRows(std::string_view table, std::string_view ownerColumn,
                           const std::string& owner, protocol::MemTable& rows, bool stamp,
                           int errorCode, std::string_view errorText);
};

class TDbPersonServer : public TDbMovementServer {};  // commands that save a person

}  // namespace server::staff
