/*
 * Reads and writes the payroll database through Firebird's object interface. Status carries the
 * outcome of engine calls, connectionBlock prepares the login, Message packs values into the byte
 * layout the engine expects, and run() joins them to execute one statement. An attachment is held
 * from Open to Close, and the methods that run SQL start and end a transaction of their own on it.
 * Firebird's objects are released by hand, and which call frees them depends on whether it
 * succeeded, so the pointer handling after commit, rollback, detach and close matters. Create
 * works apart from the held attachment.
 */
#include "client/reports/payroll_database.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <QSettings>
#include <QUuid>
#include <cstring>
#include <variant>
#include <vector>

#include "client/net/connection_settings.h"

namespace client::reports {

namespace {

// ReadPayrollAccount and WritePayrollAccount share these keys; changing one leaves values already
// stored under the old key unread.
constexpr char kUserKey[] = "Sueldos/Usuario";
constexpr char kPasswordKey[] = "Sueldos/Clave";
// The payroll system's own account, used until the settings name another.
constexpr char kDefaultUser[] = "sysdba";
constexpr char kDefaultPassword[] = "plumbtown";

// The library's entry point, fetched on first use and kept for the life of the process. Nothing
// here releases it.
Firebird::IMaster* master() {
    static Firebird::IMaster* const kMaster = Firebird::fb_get_master_interface();
    return kMaster;
}

// A status for one call sequence; its text when it failed.
class Status {
  public:
    // Interface calls take the wrapper rather than the raw status, so failures come back as state
    // to be tested and not as C++ exceptions.
    Status() : m_status(master()->getStatus()), m_wrapper(m_status) {}
    ~Status() { m_status->dispose(); }
    // A call given this wrapper clears the outcome of the one before it. failed() and text()
    // therefore speak of the latest call, and an error has to be tested or copied before the same
    // Status is used again.
    Firebird::CheckStatusWrapper* get() { return &m_wrapper; }
    // Warnings alone do not count as failure; just the error bit is tested.
    bool failed() const { return (m_wrapper.getState() & Firebird::IStatus::STATE_ERRORS) != 0; }
    QString text() {
        char buffer[2048];
        // The returned length is capped at the buffer's 2048 bytes before it is used, so the
        // conversion cannot read past the end. The bytes are taken as Latin-1, matching the
        // character set connectionBlock asks for.
        const unsigned n =
            master()->getUtilInterface()->formatStatus(buffer, sizeof buffer, &m_wrapper);
        return QString::fromLatin1(buffer, int(std::min<unsigned>(n, sizeof buffer))).trimmed();
    }

  private:
    // Must stay declared before m_wrapper: members are initialised in declaration order, and the
    // wrapper is built on this pointer.
    Firebird::IStatus* m_status;
    Firebird::CheckStatusWrapper m_wrapper;
};

// The connection's parameters: account, character set, dialect.
Firebird::IXpbBuilder* connectionBlock(Status& st, const TPayrollAccount& account) {
    // The caller owns the returned builder and disposes of it once the attach or create call has
    // read its buffer. Null comes back when the builder itself could not be made, with the reason
    // left in st.
    Firebird::IXpbBuilder* dpb = master()->getUtilInterface()->getXpbBuilder(
        st.get(), Firebird::IXpbBuilder::DPB, nullptr, 0);
    if (st.failed()) return nullptr;
    dpb->insertString(st.get(), isc_dpb_user_name, account.user.c_str());
    dpb->insertString(st.get(), isc_dpb_password, account.password.c_str());
    dpb->insertString(st.get(), isc_dpb_lc_ctype, "ISO8859_1");
    // Dialect 3 has to agree with the dialect passed to the prepare calls below.
    dpb->insertInt(st.get(), isc_dpb_sql_dialect, 3);
    // A host that does not answer ends the attempt in seconds, not after
    // the system's minutes of retries, while the window waits.
    dpb->insertInt(st.get(), isc_dpb_connect_timeout, TPayrollDatabase::kConnectTimeoutSeconds);
    return dpb;
}

using Value = std::variant<int64_t, std::string>;

// A message buffer laid out by metadata whose fields were set to our
// values' types (BIGINT or VARCHAR).
class Message {
  public:
    // Works in two passes: the first overrides each described field with the type of our value,
    // the second copies the values to the offsets of the resulting metadata. Offsets are known
    // after getMetadata and not before, so the passes cannot be merged. For output, the values
    // serve as placeholders that fix the number and type of the columns. The caller checks the
    // Status afterwards, since a failure leaves the buffer unfilled.
    Message(Status& st, Firebird::IMessageMetadata* described, const std::vector<Value>& values)
        : m_st(st) {
        Firebird::IMetadataBuilder* b = described->getBuilder(st.get());
        if (st.failed()) return;
        for (unsigned i = 0; i < values.size(); ++i) {
            if (const auto* text = std::get_if<std::string>(&values[i])) {
                // The added 1 marks the type as nullable, which is why the second pass also writes
                // a null indicator for the field.
                b->setType(st.get(), i, SQL_VARYING + 1);
                // A VARCHAR of length zero is avoided: empty text declares length 1 and stores a
                // length prefix of 0.
                b->setLength(st.get(), i, unsigned(std::max<size_t>(1, text->size())));
                b->setCharSet(st.get(), i, 21);  // ISO8859_1
            } else {
                b->setType(st.get(), i, SQL_INT64 + 1);
                b->setLength(st.get(), i, sizeof(int64_t));
                // Scale 0 makes the integer count whole units; the engine converts to the column's
                // own scale.
                b->setScale(st.get(), i, 0);
            }
        }
        m_meta = b->getMetadata(st.get());
        b->release();
        if (st.failed()) return;
        m_buffer.assign(m_meta->getMessageLength(st.get()), 0);
        for (unsigned i = 0; i < values.size(); ++i) {
            unsigned char* at = m_buffer.data() + m_meta->getOffset(st.get(), i);
            // Zero in the null indicator means the value is present.
            std::memset(m_buffer.data() + m_meta->getNullOffset(st.get(), i), 0, sizeof(short));
            if (const auto* text = std::get_if<std::string>(&values[i])) {
                // A VARCHAR is a two-byte length followed by its bytes, with no terminator. A
                // 22-character key thus takes 24 bytes: the number 22, then the text.
                const uint16_t length = uint16_t(text->size());
                std::memcpy(at, &length, sizeof length);
                std::memcpy(at + sizeof length, text->data(), text->size());
            } else {
                // Copied with memcpy because the buffer is plain bytes and is not accessed as an
                // int64_t object.
                const int64_t v = std::get<int64_t>(values[i]);
                std::memcpy(at, &v, sizeof v);
            }
        }
    }
    ~Message() {
        if (m_meta) m_meta->release();
    }
    Firebird::IMessageMetadata* meta() const { return m_meta; }
    unsigned char* data() { return m_buffer.data(); }

  private:
    Status& m_st;
    Firebird::IMessageMetadata* m_meta = nullptr;
    std::vector<unsigned char> m_buffer;
};

// Runs one statement with its values bound in the transaction; with
// count, reads the first column of the first row as an integer.
bool run(Status& st, Firebird::IAttachment* att, Firebird::ITransaction* tra,
         const std::string& sql, const std::vector<Value>& values, int64_t* count) {
    // The length 0 tells the engine that the SQL text ends at its NUL. On failure the function
    // returns false with the error still in st for the caller to read; ending the transaction is
    // the caller's task too.
    Firebird::IStatement* stmt = att->prepare(st.get(), tra, 0, sql.c_str(), 3,
                                              Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    if (st.failed()) return false;
    bool ok = false;
    Firebird::IMessageMetadata* in = stmt->getInputMetadata(st.get());
    if (!st.failed()) {
        Message input(st, in, values);
        // Message has built metadata of its own by now, so the described one can go.
        in->release();
        if (!st.failed() && count) {
            Firebird::IMessageMetadata* out = stmt->getOutputMetadata(st.get());
            if (!st.failed()) {
                // One BIGINT placeholder shapes the row, so the engine delivers the first column
                // as 64 bits whatever integer type it has.
                Message output(st, out, {int64_t{0}});
                out->release();
                Firebird::IResultSet* rs = st.failed()
                                               ? nullptr
                                               : stmt->openCursor(st.get(), tra, input.meta(),
                                                                  input.data(), output.meta(), 0);
                if (rs && !st.failed()) {
                    const int fetched = rs->fetchNext(st.get(), output.data());
                    if (!st.failed()) {
                        *count = 0;
                        // A query without rows is no error: the count stays 0 and the call
                        // succeeds.
                        if (fetched == Firebird::IStatus::RESULT_OK)
                            std::memcpy(count,
                                        output.data() + output.meta()->getOffset(st.get(), 0),
                                        sizeof(int64_t));
                        rs->close(st.get());
                        rs = nullptr;
                        ok = !st.failed();
                    }
                }
                // Still set when the cursor opened but the fetch failed; the reference is then
                // dropped here.
                if (rs) rs->release();
            }
        } else if (!st.failed()) {
            stmt->execute(st.get(), tra, input.meta(), input.data(), nullptr, nullptr);
            ok = !st.failed();
        }
    }
    stmt->release();
    return ok;
}

// Takes the engine's text from st at once, so call it before st is used again. The result reads
// "No se pudo crear la base: " and then that text.
QString failure(const char* what, Status& st) {
    return QString::fromUtf8(what) + QStringLiteral(": ") + st.text();
}

}  // namespace

TPayrollAccount ReadPayrollAccount() {
    QSettings settings(kSettingsOrganization, kSettingsApplication);
    TPayrollAccount account;
    // The default applies when the key is absent; a stored value, even an empty one, is returned
    // as it is.
    account.user =
        settings.value(kUserKey, QString::fromLatin1(kDefaultUser)).toString().toStdString();
    account.password = settings.value(kPasswordKey, QString::fromLatin1(kDefaultPassword))
                           .toString()
                           .toStdString();
    return account;
}

void WritePayrollAccount(const TPayrollAccount& account) {
    QSettings settings(kSettingsOrganization, kSettingsApplication);
    settings.setValue(kUserKey, QString::fromStdString(account.user));
    settings.setValue(kPasswordKey, QString::fromStdString(account.password));
    // Flushes now, so a QSettings opened right afterwards, in this process or another, finds the
    // new account.
    settings.sync();
}

TPayrollDatabase::~TPayrollDatabase() {
    Close();
}

bool TPayrollDatabase::Open(const std::string& address, const TPayrollAccount& account,
                            QString* error) {
    // An object holds one attachment at most, so opening again first ends the earlier one, even if
    // the new attempt then fails.
    Close();
    Status st;
    Firebird::IXpbBuilder* dpb = connectionBlock(st, account);
    if (dpb && !st.failed()) {
        Firebird::IProvider* provider = master()->getDispatcher();
        m_attachment = provider->attachDatabase(
            st.get(), address.c_str(), dpb->getBufferLength(st.get()), dpb->getBuffer(st.get()));
        provider->release();
    }
    // Disposal takes no status, so the error of the attach is still in st for the test below.
    if (dpb) dpb->dispose();
    if (st.failed() || !m_attachment) {
        m_attachment = nullptr;
        if (error) *error = st.text();
        return false;
    }
    return true;
}

bool TPayrollDatabase::Reachable() {
    if (!m_attachment) return false;
    Status st;
    m_attachment->ping(st.get());
    return !st.failed();
}

void TPayrollDatabase::Close() {
    if (!m_attachment) return;
    Status st;
    m_attachment->detach(st.get());
    // A successful detach frees the attachment; after a failed one our reference remains and is
    // released here. Either way the object ends up closed.
    if (st.failed()) m_attachment->release();
    m_attachment = nullptr;
}

bool TPayrollDatabase::Execute(const std::string& sql, QString* error) {
    if (!m_attachment) return false;
    Status st;
    Firebird::ITransaction* tra = m_attachment->startTransaction(st.get(), 0, nullptr);
    if (st.failed()) {
        if (error) *error = failure("No se pudo iniciar la transacción", st);
        return false;
    }
    bool ok = run(st, m_attachment, tra, sql, {}, nullptr);
    if (ok) {
        tra->commit(st.get());
        ok = !st.failed();
        // A successful commit frees the transaction. From here on a non-null tra means there is
        // work left to undo.
        if (ok) tra = nullptr;
    }
    // The text is taken before the rollback, which uses a Status of its own, so the caller learns
    // why the statement failed and not how the rollback went.
    if (!ok && error) *error = st.text();
    if (tra) {
        Status undo;
        tra->rollback(undo.get());
        if (undo.failed()) tra->release();
    }
    return ok;
}

bool TPayrollDatabase::QueryIntegers(const std::string& sql,
                                     std::vector<std::vector<int64_t>>& rows, QString* error) {
    // Cleared before the connection test, so a call without a connection leaves no rows of an
    // earlier query.
    rows.clear();
    if (!m_attachment) return false;
    Status st;
    Firebird::ITransaction* tra = m_attachment->startTransaction(st.get(), 0, nullptr);
    if (st.failed()) {
        if (error) *error = st.text();
        return false;
    }
    bool ok = false;
    Firebird::IStatement* stmt = m_attachment->prepare(
        st.get(), tra, 0, sql.c_str(), 3, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    if (!st.failed()) {
        Firebird::IMessageMetadata* out = stmt->getOutputMetadata(st.get());
        if (!st.failed()) {
            const unsigned columns = out->getCount(st.get());
            // One BIGINT per column: a query of three columns gets three placeholders and rows of
            // three integers.
            Message output(st, out, std::vector<Value>(columns, int64_t{0}));
            out->release();
            Firebird::IResultSet* rs =
                st.failed() ? nullptr
                            : stmt->openCursor(st.get(), tra, nullptr, nullptr, output.meta(), 0);
            if (rs && !st.failed()) {
                // The loop ends both at the last row and on an error; the status read after it
                // tells the two apart. Rows fetched before an error stay in the vector.
                while (rs->fetchNext(st.get(), output.data()) == Firebird::IStatus::RESULT_OK) {
                    std::vector<int64_t> row(columns);
                    for (unsigned c = 0; c < columns; ++c)
                        std::memcpy(&row[c], output.data() + output.meta()->getOffset(st.get(), c),
                                    sizeof(int64_t));
                    rows.push_back(std::move(row));
                }
                ok = !st.failed();
                rs->close(st.get());
                // A successful close has already freed the cursor, so releasing it then would be a
                // second release.
                if (st.failed()) rs->release();
            } else if (rs) {
                rs->release();
            }
        }
        stmt->release();
    }
    if (!ok && error) *error = st.text();
    // Ending the transaction has its own Status and does not change the result: the rows have been
    // read by then.
    Status end;
    tra->commit(end.get());
    if (end.failed()) tra->release();
    return ok;
}

// Counts the active rows for this settlement and file, then inserts when there are none or updates
// otherwise. Both steps share one transaction, so a failure in either undoes the whole write. With
// settlement 12 and file 345, a first export inserts a row and a second one overwrites its hours
// and counts.
bool TPayrollDatabase::WriteTotals(const TPayrollTotals& t, QString* error) {
    if (!m_attachment) return false;
    Status st;
    Firebird::ITransaction* tra = m_attachment->startTransaction(st.get(), 0, nullptr);
    if (st.failed()) {
        if (error) *error = failure("No se pudo iniciar la transacción", st);
        return false;
    }
    int64_t active = 0;
    bool ok = run(st, m_attachment, tra,
                  "SELECT COUNT(UUID) FROM ASISTENCIA_QUILTERA WHERE NUMERO_LIQUIDACION = ? AND "
                  "LEGAJO = ? AND ESTADO = 'A'",
                  {t.settlement, t.file}, &active);
    // The UUID's 16 bytes make 24 Base64 characters, two of them padding, which leaves 22. The
    // values are bound by position: eleven for the placeholders, while ESTADO is the literal 'A'.
    if (ok && active < 1) {
        // A new 22-character key, as the system's own keys.
        const std::string uuid =
            QUuid::createUuid()
                .toRfc4122()
                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
                .toStdString();
        ok = run(st, m_attachment, tra,
                 "INSERT INTO ASISTENCIA_QUILTERA (UUID, NUMERO_LIQUIDACION, LEGAJO, "
                 "HORAS_NORMALES, PRE_ENT_HORAS, POS_SAL_HORAS, POS_ENT_HORAS, PRE_SAL_HORAS, "
                 "AUSENCIAS, PRESENCIAS, HORAS_TOTALES, ESTADO) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
                 "?, ?, ?, 'A')",
                 {uuid, t.settlement, t.file, t.normal, t.preEntry, t.postExit, t.lateEntry,
                  t.earlyExit, t.absences, t.presences, t.total},
                 nullptr);
    } else if (ok) {
        // Here settlement and file come last, following the WHERE clause, unlike in the INSERT.
        // All the values are integers, so a wrong order would raise no type error and would store
        // hours under the wrong columns.
        ok = run(st, m_attachment, tra,
                 "UPDATE ASISTENCIA_QUILTERA SET HORAS_NORMALES = ?, PRE_ENT_HORAS = ?, "
                 "POS_SAL_HORAS = ?, POS_ENT_HORAS = ?, PRE_SAL_HORAS = ?, AUSENCIAS = ?, "
                 "PRESENCIAS = ?, HORAS_TOTALES = ? WHERE NUMERO_LIQUIDACION = ? AND LEGAJO = ? "
                 "AND ESTADO = 'A'",
                 {t.normal, t.preEntry, t.postExit, t.lateEntry, t.earlyExit, t.absences,
                  t.presences, t.total, t.settlement, t.file},
                 nullptr);
    }
    if (ok) {
        tra->commit(st.get());
        ok = !st.failed();
        if (ok) tra = nullptr;
    }
    if (!ok && error) *error = st.text();
    if (tra) {
        Status undo;
        tra->rollback(undo.get());
        if (undo.failed()) tra->release();
    }
    return ok;
}

bool TPayrollDatabase::Create(const std::string& address, const TPayrollAccount& account,
                              QString* error) {
    Status st;
    Firebird::IXpbBuilder* dpb = connectionBlock(st, account);
    Firebird::IAttachment* att = nullptr;
    if (dpb && !st.failed()) {
        // Page size and default character set are fixed when the database is created, so these two
        // are added here and not in connectionBlock.
        dpb->insertInt(st.get(), isc_dpb_page_size, 8192);
        dpb->insertString(st.get(), isc_dpb_set_db_charset, "ISO8859_1");
        Firebird::IProvider* provider = master()->getDispatcher();
        att = provider->createDatabase(st.get(), address.c_str(), dpb->getBufferLength(st.get()),
                                       dpb->getBuffer(st.get()));
        provider->release();
    }
    if (dpb) dpb->dispose();
    if (st.failed() || !att) {
        if (error) *error = failure("No se pudo crear la base", st);
        return false;
    }
    // The database exists by now, so a failed detach does not turn the result into false; it just
    // means the reference is released by hand.
    Status done;
    att->detach(done.get());
    if (done.failed()) att->release();
    return true;
}

}  // namespace client::reports
