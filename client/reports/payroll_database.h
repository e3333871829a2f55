#pragma once
// The payroll system's database, which the attendance report writes its
// period totals into (table ASISTENCIA_QUILTERA, which belongs to the
// payroll system). The client opens it itself through Firebird's client
// library (remote protocol, ISO8859_1, dialect 3) with the account of the
// client's settings ("Sueldos/Usuario", "Sueldos/Clave"; by default the
// payroll system's own account). The password goes to the library only:
// no window, log line or error text carries it.
//
// One connection for an export: Open, WriteTotals per employee (each in a
// transaction of its own), Close (the destructor closes too, rolling back
// what was not committed).
// Main thread (any one thread per object).

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

namespace Firebird {
class IAttachment;
}

namespace client::reports {

struct TPayrollAccount {
    std::string user;
    std::string password;
};

// The account of the settings (defaults when none is stored).
TPayrollAccount ReadPayrollAccount();
// Stores it (the payroll-export setting window and tests).
void WritePayrollAccount(const TPayrollAccount& account);

// One employee's totals for a settlement, in whole hours and day counts.
struct TPayrollTotals {
    int64_t settlement = 0;  // NUMERO_LIQUIDACION
    int64_t file = 0;        // LEGAJO
    int64_t normal = 0;      // HORAS_NORMALES
    int64_t preEntry = 0;    // PRE_ENT_HORAS
    int64_t postExit = 0;    // POS_SAL_HORAS
    int64_t lateEntry = 0;   // POS_ENT_HORAS
    int64_t earlyExit = 0;   // PRE_SAL_HORAS
    int64_t absences = 0;    // AUSENCIAS
    int64_t presences = 0;   // PRESENCIAS
    int64_t total = 0;       // HORAS_TOTALES
};

class TPayrollDatabase {
  public:
    TPayrollDatabase() = default;
    ~TPayrollDatabase();
    TPayrollDatabase(const TPayrollDatabase&) = delete;
    TPayrollDatabase& operator=(const TPayrollDatabase&) = delete;

    // Seconds a connection attempt may take before it is given up.
    static constexpr int kConnectTimeoutSeconds = 10;

    // address: as the Firebird client takes it ("host:path", "host/port:alias").
    // false, with the engine's text, when it cannot be opened.
    bool Open(const std::string& address, const TPayrollAccount& account, QString* error);
    // Whether the open connection still reaches the database (after a
    // failed write: the database refused, or it is gone).
    bool Reachable();
    // In one transaction: updates the employee's active row of the
    // settlement, or inserts one when there is none. All values are bound.
    bool WriteTotals(const TPayrollTotals& totals, QString* error);
    // Runs a statement without parameters in a transaction of its own.
    bool Execute(const std::string& sql, QString* error);
    // The rows of a query without parameters, every column read as an
    // integer (checks and tools).
    bool QueryIntegers(const std::string& sql, std::vector<std::vector<int64_t>>& rows,
                       QString* error);
    void Close();
    bool IsOpen() const { return m_attachment != nullptr; }

    // Creates an empty database there (tests and first set-up).
    static bool Create(const std::string& address, const TPayrollAccount& account, QString* error);

  private:
    Firebird::IAttachment* m_attachment = nullptr;
};

}  // namespace client::reports
