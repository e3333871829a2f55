#pragma once
// TDbMovementServer: the base of the commands that save a person with its
// detail lists (employees, users, branches, customers), and its savers:
// the PERSONS row, the person's addresses (creating the country, state,
// district, city and road rows they name), its phones and an employee's
// schedule changes. Each list saver makes the stored list equal to a
// request dataset: rows missing from it are soft-deleted (STATUS 'D'), rows
// with a blank UUID inserted under a new one (written back into the
// dataset), the others updated. Values are bound; every refusal raises
// (RaiseError) so the whole request rolls back.
// The savers run in the command's transaction on statement 0 and raw
// queries 2..3. One object, one thread.

#include <string>
#include <string_view>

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

  protected:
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
    // Soft-deletes the rows of `table` whose `ownerColumn` is `owner` and
    // whose UUID is not listed in the dataset.
    void DeleteMissingRows(std::string_view table, std::string_view ownerColumn,
                           const std::string& owner, protocol::MemTable& rows, bool stamp,
                           int errorCode, std::string_view errorText);
};

class TDbPersonServer : public TDbMovementServer {};  // commands that save a person

}  // namespace server::staff
