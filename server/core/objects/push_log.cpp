/*
 * Passes session pushes between server processes that work on the same company database, using the
 * SESSION_PUSHES table as the channel. Each push is stored as a row with the writer's origin; the
 * reader in another process fetches rows in ID order when the database event arrives and hands
 * them to its own sessions. Transactions may commit out of ID order, so the reader keeps the next
 * ID it expects, the IDs already seen above it and the gaps still open. A first read only sets the
 * starting point, and the listener's mutex keeps reads from overlapping on that state.
 */
#include "server/core/objects/push_log.h"

#include <exception>
#include <mutex>
#include <vector>

#include "protocol/byte_stream.h"
#include "protocol/date_time.h"
#include "protocol/debug_log.h"
#include "server/core/context/company_events.h"
#include "server/core/context/company_structure.h"
#include "server/core/db/attachment.h"
#include "server/core/db/db_transaction.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/objects/session_push.h"

namespace server::core {

namespace {

// Rows read at most per read; the rest comes with the next event or the
// next read of this one.
constexpr int kRowsPerRead = 2000;

}  // namespace

bool sharesPushes(const TCompanyStructure& company) {
    return !company.MainHost().empty() || server::db::isRemoteDatabase(company.MainDatabase());
}

// Writes within the caller's transaction and does not commit, so other processes see the row only
// once that transaction commits, and never if it is rolled back.
void recordPush(server::db::DbTransaction& transaction, const TCompanyStructure& company,
                const protocol::TClientServerMessage& push) {
    protocol::ByteStream image;
    push.Serialize(image, protocol::ckNone);
    server::db::TInterfaseDataset statement(transaction,
                                            "INSERT INTO SESSION_PUSHES (ID, ORIGIN, CREATED, MSG) "
                                            "VALUES (0, :ORIGIN, :CREATED, :MSG)");
    // The origin is what lets the reader of the writing process skip its own rows.
    statement.SetParamByNameAsString("ORIGIN", company.Origin());
    statement.SetParamByNameAsDateTime("CREATED", protocol::DateTime::now());
    statement.SetParamByNameFromStream("MSG", image);
    statement.ExecSQL();
}

PushLogReader::PushLogReader(TCompanyStructure& company, const SessionList& sessions)
    : m_company(company), m_sessions(sessions) {}

// Returns the number of rows for which pushToSessions answered above 0, not the number of rows
// read.
int PushLogReader::readAndPush(bool start) {
    auto transaction = m_company.MainPool().GetTransaction(server::db::kDefaultTransactionTimeout,
                                                           server::db::TransactionKind::SharedRead);
    server::db::TInterfaseDataset statement(*transaction);
    if (start || !m_started) {
        statement.SetSQL("SELECT MAX(ID) FROM SESSION_PUSHES");
        statement.Open();
        // MAX over an empty table is NULL, which gives 1 as the next ID; a highest ID of 41 gives
        // 42. Rows already stored are therefore not pushed.
        m_next = (statement.FieldIsNull(0) ? 0 : statement.FieldAsInt64(0)) + 1;
        statement.Close();
        m_seenAbove.clear();
        m_gaps.clear();
        m_started = true;
        return 0;
    }
    struct Row {
        int64_t id;
        std::string origin;
        protocol::ByteStream message;
    };
    std::vector<Row> rows;
    // The 2000 in the text is the same limit as kRowsPerRead; change both together.
    statement.SetSQL(
        "SELECT FIRST 2000 ID, ORIGIN, MSG FROM SESSION_PUSHES WHERE ID >= :NEXT ORDER BY ID");
    statement.SetParamByNameAsInt64("NEXT", m_next);
    for (statement.Open(); !statement.Eof() && static_cast<int>(rows.size()) < kRowsPerRead;
         statement.Next()) {
        const int64_t id = statement.FieldAsInt64(0);
        if (m_seenAbove.count(id)) continue;
        Row row{id, statement.FieldAsString(1), {}};
        statement.ReadBlobToStream(2, row.message);
        rows.push_back(std::move(row));
    }
    statement.Close();
    // The rows and their blobs are in memory by now, so the transaction is given back before the
    // sessions are served.
    transaction.reset();

    int pushed = 0;
    const auto now = std::chrono::steady_clock::now();
    for (Row& row : rows) {
        // Marked as seen before the push and before the origin check: a row that cannot be read
        // back is logged once and not tried again, and this process's own rows leave no gap.
        m_seenAbove.insert(row.id);
        m_gaps.erase(row.id);
        if (row.origin == m_company.Origin()) continue;
        try {
            protocol::TClientServerMessage push;
            row.message.seek(0);
            push.Deserialize(row.message);
            pushed += pushToSessions(m_sessions, push, &m_company) > 0 ? 1 : 0;
        } catch (const std::exception& e) {
            protocol::WriteDebugLog(
                "Aviso de otro proceso " + std::to_string(row.id) + " no reenviado: " + e.what(),
                true);
        }
    }
    // Numbers below the highest seen that are still missing wait for their
    // transaction's commit, for a while.
    if (!m_seenAbove.empty()) {
        for (int64_t id = m_next; id < *m_seenAbove.rbegin(); ++id) {
            // emplace keeps the time of a gap already listed, so the patience counts from when it
            // was first noticed.
            if (!m_seenAbove.count(id)) m_gaps.emplace(id, now);
        }
    }
    for (auto it = m_gaps.begin(); it != m_gaps.end();) {
        // A rolled back transaction may leave a number that never appears. After kGapPatience it
        // counts as seen so that m_next can move on; a row that commits under it later is not
        // pushed.
        if (now - it->second > kGapPatience) {
            m_seenAbove.insert(it->first);
            it = m_gaps.erase(it);
        } else {
            ++it;
        }
    }
    // Moves m_next over the unbroken run of seen IDs. With m_next 10 and rows 10 and 12 read, it
    // stops at 11 and keeps 12 as seen; once 11 is read, it goes on to 13.
    while (!m_seenAbove.empty() && *m_seenAbove.begin() == m_next) {
        m_seenAbove.erase(m_seenAbove.begin());
        ++m_next;
    }
    if (now - m_lastCleanup > std::chrono::minutes(1)) {
        m_lastCleanup = now;
        removeOldRows();
    }
    return pushed;
}

// Deletes by age alone, whoever wrote the rows and whether or not every process has read them: a
// process that stays behind for longer than kRowsKept misses them. A failure is only logged and
// does not affect the read that called it.
void PushLogReader::removeOldRows() {
    try {
        auto transaction = m_company.MainPool().GetTransaction();
        server::db::TInterfaseDataset statement(
            *transaction, "DELETE FROM SESSION_PUSHES WHERE CREATED < :BEFORE");
        statement.SetParamByNameAsDateTime(
            "BEFORE",
            protocol::DateTime::fromMilliseconds(
                protocol::DateTime::now().milliseconds() -
                std::chrono::duration_cast<std::chrono::milliseconds>(kRowsKept).count()));
        statement.ExecSQL();
        transaction->commit();
    } catch (const std::exception& e) {
        // Another process removing the same rows, most likely: its turn.
        protocol::WriteDebugLog(std::string("Avisos viejos no borrados: ") + e.what());
    }
}

namespace {

// The company's reader, held by the company; reads run one at a time.
class PushLogListener final : public TCompanyExtension {
  public:
    PushLogListener(TCompanyStructure& company, const SessionList& sessions)
        : m_reader(company, sessions) {}
    // Errors stop here instead of reaching the event callback. When the database read raises,
    // m_next has not moved, so the next read asks for the same rows again.
    void read(bool start) {
        std::lock_guard<std::mutex> lock(m_mutex);
        try {
            m_reader.readAndPush(start);
        } catch (const std::exception& e) {
            protocol::WriteDebugLog(std::string("Avisos de otros procesos no leidos: ") + e.what(),
                                    true);
        }
    }

  private:
    std::mutex m_mutex;
    PushLogReader m_reader;  // guarded by m_mutex
};

}  // namespace

void listenForOtherProcessesPushes(TCompanyStructure& company, const SessionList& sessions) {
    if (!sharesPushes(company)) return;
    auto& listener =
        static_cast<PushLogListener&>(company.Extension("push-log", [&company, &sessions] {
            return std::make_unique<PushLogListener>(company, sessions);
        }));
    // The starting point is set before subscribing. A row committed between the two steps under a
    // higher ID is picked up by the next read.
    listener.read(true);
    // A resync (the listener's connect) reads from where the last read
    // stopped: the rows written while nobody listened are still there.
    company.Events().Subscribe(kPushesEvent, [&listener](bool) { listener.read(false); });
}

}  // namespace server::core
