#pragma once
// The punch store: the table EMPLOYEE_ACCESSES and its five commands.
// EMPLOYEE_ACCESSES_ADD is the one road of a new punch from terminals (their
// polling threads run it through TProcessManager::ExecuteSync for their
// company), punch-file loaders and clients; the punch import
// (punch_import_export.h) is the only other writer of new punches.
//
// A punch is an instant to the second (punchSecond): ADD, UPDATE and the
// import store it without a fraction, and "the same punch" is the same card
// in the same second, rows stored earlier with a fraction included.
//
// One punch per company, card and second: every writer claims the punch's
// key in the company's PunchKeyGuard and keeps the claim until its object
// ends, after the dispatcher's commit or rollback, and under the claim tests
// the table (rows of every status count, so a deleted punch that a terminal
// delivers again stays deleted). A punch found stored is a duplicate: ADD
// answers it as stored (code 1, its UUID) and writes, journals and pushes
// nothing. Across processes (several servers on one Firebird server) the
// database decides: each writer first inserts the key into
// EMPLOYEE_ACCESSES_KEYS in the punch's own transaction; a second writer of
// the key waits for the first one's end there and, after its commit, finds
// the key taken (a duplicate), after its rollback stores the punch.
//
// UPDATE refuses to give a punch the card and instant of another active
// punch ("Ya existe otra fichada con la misma tarjeta, fecha y hora."): the
// pairing of entries and exits would count it twice. A punch moved to a new
// key takes that key's row, and the row of the key it left goes when no
// punch has that key any more.
//
// Who owns a punch: the person whose card row (not deleted) held the
// punch's number at its instant (cardHeldAtPunch): an end at midnight
// covers that whole day, an end with a time ends at that instant.
// One object per request, one thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/core/punches/punch_key_guard.h"
#include "server/core/tables/table_server.h"

namespace server::staff {

// The join condition between a punch (alias A) and the card row (alias C)
// that held its number at its instant (the card rule of card_assignments.h).
std::string cardHeldAtPunch();

// INFO (with the client's filter dataset), SEARCH, DELETE, and the view that
// ADD and UPDATE read their row back through.
extern const server::core::TableDescription kEmployeeAccesses;

// One punch row as the writers store it.
struct PunchRow {
    std::string uuid;
    protocol::DateTime accessDateTime;
    int32_t cardNumber = 0;
    int32_t clockNumber = 0;
    std::string anomalyUuid;    // empty: NULL
    std::string realAccess;     // "T" terminal, "F" by hand
    std::string changeSession;  // empty: NULL
    protocol::DateTime changeTimestamp;
};

// Claims the keys in the company's guard (punch_key_guard.h) for as long as
// the claim lives; raises (code 4) when no company is given or another
// writer of one of the keys does not end in time.
server::core::PunchKeyGuard::Claim claimPunchKeys(server::core::TCompanyStructure* company,
                                                  std::vector<server::core::PunchKey> keys);

// What the writers of new punches share: the claims in the company's guard
// and the statements that test and insert.
class TPunchWriterServer : public server::core::TTableServerBase {
  public:
    TPunchWriterServer() : TTableServerBase(kEmployeeAccesses) {}

  protected:
    // Claims the keys in the company's guard until the object ends; raises
    // when another writer of one of them does not end in time.
    void ClaimPunches(std::vector<server::core::PunchKey> keys);
    // A row of any status with that UUID exists (statement 1).
    bool UuidStored(const std::string& uuid);
    // Inserts the punch's key (statement 3) and then the punch with STATUS
    // "A" unless a row of any status has its card and instant (statement 2);
    // answers the rows inserted, 0 for a punch stored already (its key taken,
    // or an older row with it). Call with the punch's key claimed.
    int64_t InsertPunchUnlessStored(const PunchRow& punch);
    // The request's field `name` as a number its column holds; a value that
    // is not one (out of range, not a whole number) is refused with code 4
    // naming the field, never stored wrapped.
    int32_t CheckedNumber(std::string_view name);

  private:
    std::optional<server::core::PunchKeyGuard::Claim> m_claim;
};

class TServerObjectEMPLOYEE_ACCESSES_ADD final : public TPunchWriterServer {
  public:
    void Execute() override;

  private:
    void StorePunch();
};

class TServerObjectEMPLOYEE_ACCESSES_UPDATE final : public TPunchWriterServer {
  public:
    void Execute() override;

  private:
    // Takes the key a punch moves to (its row inserted or locked) and
    // refuses a move onto another active punch.
    void TakeNewKey(const std::string& uuid, int32_t cardNumber, protocol::DateTime instant);
};

class TServerObjectEMPLOYEE_ACCESSES_DELETE final : public server::core::TTableDeleteServer {
  public:
    TServerObjectEMPLOYEE_ACCESSES_DELETE() : TTableDeleteServer(kEmployeeAccesses) {}
};

// ACCESS_DATETIME of a punch entered by hand: the date of
// ACCESS_DATETIME_DATE plus the time of day of ACCESS_DATETIME_TIME.
protocol::DateTime handPunchInstant(const protocol::TClientServerMessage& request);

}  // namespace server::staff
