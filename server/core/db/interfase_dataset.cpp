/*
 * Runs one SQL statement at a time inside a caller's transaction and walks through its rows.
 * Setting the text parses its named parameters; the prepared form comes later, on first need, from
 * the transaction's statement cache or from the engine, and goes back to that cache when the text
 * changes or the object is destroyed. Parameter values are held apart from the engine, and each
 * execution lays them out anew in an input message shaped by the values. A query opens a cursor
 * and fetches its first row at once, after which the caller steps forward until the end. A
 * statement reused from the cache that fails in a way old metadata may explain is prepared again
 * and run a second time.
 */
#include "server/core/db/interfase_dataset.h"

#include <algorithm>
#include <cstring>

#include "server/core/db/blob.h"
#include "server/core/db/db_transaction.h"
#include "server/core/db/interfase_dataset_impl.h"
#include "server/core/db/reply_memory.h"

namespace server::db {
namespace {

// The engine's limit for the bytes of a VARCHAR. It also keeps a text's length within the two-byte
// prefix that buildInput() writes.
constexpr unsigned kMaxVarcharBytes = 32765;

bool isTextType(unsigned t) {
    return t == SQL_TEXT || t == SQL_VARYING;
}

// Character sets of one byte per character (NONE, OCTETS, ASCII,
// ISO8859_1), where a text parameter's length counts its characters.
bool isSingleByteCharset(unsigned charset) {
    // Any other set, such as UTF8, answers false, and buildInput() then leaves the check of the
    // column's length to the engine.
    const unsigned id = charset & 0xFFu;  // the high byte names the collation
    return id == 0 || id == 1 || id == 2 || id == kCharsetIso8859_1;
}

// The characters of a text that a column of `limit` characters must hold:
// trailing blanks fit anywhere (the engine drops them).
size_t significantLength(std::string_view text) {
    // "AB  " has its last other character at index 1 and counts 2; an empty text or one of blanks
    // alone finds none and counts 0.
    const size_t last = text.find_last_not_of(' ');
    return last == std::string::npos ? 0 : last + 1;
}

// The position in the message is the zero-based index that the setters take.
DbError textPastAnyColumn(size_t position) {
    return DbError("Parameter " + std::to_string(position) + " is longer than " +
                   std::to_string(kMaxVarcharBytes) + " bytes");
}

// A parameter's copy of its value, counted against the memory of the
// request being run (reply_memory.h), which may refuse it by throwing.
std::shared_ptr<const std::string> countedCopy(std::string_view bytes) {
    // Counted before the copy is made, so a refused value costs no allocation. With no current
    // ReplyMemory the copy is simply not counted.
    if (ReplyMemory* memory = ReplyMemory::current()) memory->holdForRequest(bytes.size());
    return std::make_shared<const std::string>(bytes);
}

}  // namespace

// ----- Impl: preparing and executing

void TInterfaseDataset::Impl::prepare() {
    // Can be called at any time before use: it returns at once while the statement still belongs
    // to the transaction's present attachment. A changed attachment handle makes it release the
    // old form and prepare again, because a prepared statement is only valid on the attachment
    // that made it.
    if (!transaction) throw DbError("The statement has no transaction");
    if (statement && preparedOn == transaction->attachmentHandle()) return;
    releaseStatement();
    // Started before the attachment is asked for: a first start that meets
    // a lost attachment goes on on a fresh one.
    Firebird::ITransaction* tra = transaction->handle();
    Firebird::IAttachment* att = transaction->attachmentHandle();
    std::shared_ptr<StatementCache> home = transaction->statementCache();
    try {
        // A transaction without a cache gets a statement prepared directly, and releaseStatement()
        // later frees it, having no home to return it to.
        statement = home ? home->acquire(att, tra, parsed.sql)
                         : PreparedStatement::prepare(att, tra, parsed.sql);
    } catch (const DbError& e) {
        transaction->markStatementFailed(e);
        throw;
    }
    // Recorded only once a statement is held, so that releaseStatement() returns it to the cache
    // it was taken from, even if the transaction is another by then.
    statementHome = std::move(home);
    preparedOn = att;
    // Statements kept for this database must not hold on to the tables
    // that the DDL is about to change.
    if (statement->isDdl()) transaction->metadataChanging();
    adopt();
}

// Fits the buffers to the statement now held. It runs after each preparation, the one in
// prepareAfresh() included, since the columns and parameters may differ from before.
void TInterfaseDataset::Impl::adopt() {
    // Grows only, so values already set survive. Surplus ones stay too, and buildInput() refuses
    // them.
    if (params.size() < statement->paramSlots.size()) params.resize(statement->paramSlots.size());
    columns = statement->columns;
    // Whole 8-byte words keep the row aligned for its widest fields, and the extra word means
    // there is a buffer even for no output: 20 bytes take 20 / 8 + 1 = 3 words, 0 bytes take 1.
    row.assign(statement->outLength / sizeof(uint64_t) + 1, 0);
    cache.assign(columns.size(), std::string());
    cacheSerial.assign(columns.size(), 0);
}

// Answers false when a fresh preparation could not help: the statement was not a reused one, or
// the error has another cause. The caller then passes the original failure on.
bool TInterfaseDataset::Impl::prepareAfresh(const DbError& failure) {
    if (!statement || !statement->reused || !failure.mayComeFromOldMetadata()) return false;
    // The schema changed since it was kept (another process, or free SQL,
    // and its event has not arrived yet): nothing kept for this database is
    // trusted, and this text is prepared again, once.
    closeCursor();
    transaction->metadataChanging();
    // Read after metadataChanging() but before the preparation below. If the cache moves to a
    // later generation meanwhile, the new statement still carries the earlier number.
    const uint64_t generation = statementHome ? statementHome->generation() : 0;
    // The old form is freed instead of going back to the cache. If the new preparation throws, no
    // statement is held and the next prepare() starts over.
    statement.reset();
    std::unique_ptr<PreparedStatement> fresh = PreparedStatement::prepare(
        transaction->attachmentHandle(), transaction->handle(), parsed.sql);
    fresh->generation = generation;
    statement = std::move(fresh);
    adopt();
    return true;
}

// Runs the work, and at most once more on a freshly prepared statement. The second run is outside
// the try block, so its error reaches the caller and cannot loop. The work has to be repeatable
// and must look the statement up itself, because prepareAfresh() replaces the object.
template <class Work>
void TInterfaseDataset::Impl::runOnce(Work work) {
    try {
        work();
    } catch (const DbError& e) {
        if (!prepareAfresh(e)) throw;
        work();
    }
}

// The destructor relies on this not throwing. The cursor goes first, as it reads from the
// statement about to be given away or freed.
void TInterfaseDataset::Impl::releaseStatement() noexcept {
    closeCursor();
    preparedOn = nullptr;
    if (!statement) return;
    try {
        // The way of keeping decides the fate of the statement: Forget skips the cache,
        // RequestShaped files it under the Request origin, and Program under its own.
        if (statementHome && keeping != Keeping::Forget) {
            statementHome->release(std::move(statement), keeping == Keeping::RequestShaped
                                                             ? StatementCache::Origin::Request
                                                             : StatementCache::Origin::Program);
        }
    } catch (...) {
        // A statement the cache could not take is freed here.
    }
    // Frees the statement if it was to be forgotten or had no cache to go to.
    statement.reset();
    statementHome.reset();
}

// Leaves the statement prepared and the parameters set, so it can be executed again. Setting eof
// ends a caller's loop over the rows, and calling this twice does no harm.
void TInterfaseDataset::Impl::closeCursor() {
    open = false;
    hasRow = false;
    eof = true;
    empty = false;
    cursor = ResultCursor();  // closes silently: the transaction may have ended
}

// Refuses an oversized text while it is being set, before it is copied. Only a blob parameter can
// take more than the limit, and telling which it is needs the prepared statement, so shorter texts
// cost no preparation here. Without a transaction the question is left to buildInput().
void TInterfaseDataset::Impl::refuseTextPastAnyColumn(int i, size_t size) {
    if (size <= kMaxVarcharBytes || !transaction) return;
    prepare();
    const std::vector<ParamSlot>& slots = statement->paramSlots;
    // A position the statement lacks is refused as such when it is set.
    if (i < 0 || static_cast<size_t>(i) >= slots.size()) return;
    if (slots[static_cast<size_t>(i)].sqlType != SQL_BLOB)
        throw textPastAnyColumn(static_cast<size_t>(i));
}

// Named parameters have their places from SetSQL(), but others are known only to the prepared
// statement, so an index past the end prepares it and adopt() makes room. A negative index is
// refused without preparing. The reference holds only until params is resized.
ParamValue& TInterfaseDataset::Impl::paramAt(int i) {
    if (i >= 0 && static_cast<size_t>(i) >= params.size() && !prepared()) prepare();
    if (i < 0 || static_cast<size_t>(i) >= params.size())
        throw DbError("Invalid parameter position " + std::to_string(i));
    return params[static_cast<size_t>(i)];
}

// Lays the parameter values out in an input message whose field types follow
// the values (the engine converts them to the parameters' declared types).
void TInterfaseDataset::Impl::buildInput() {
    // Works in two passes over the parameters: the first describes each field from its value, the
    // second writes the values at the offsets the engine gives for that description. Everything is
    // read from params, so a second run after prepareAfresh() builds the message again from
    // scratch.
    PreparedStatement& p = *statement;
    const std::vector<ParamSlot>& paramSlots = p.paramSlots;
    const size_t count = paramSlots.size();
    // Fewer cannot happen, since adopt() has grown params to at least this count; the loops below
    // index it on that ground.
    if (params.size() > count) {
        throw DbError("The statement has " + std::to_string(count) + " parameters, " +
                      std::to_string(params.size()) + " were given");
    }
    std::vector<InputField> fields(count);
    for (size_t i = 0; i < count; ++i) {
        const ParamSlot& slot = paramSlots[i];
        const ParamValue& v = params[i];
        InputField& f = fields[i];
        const bool blobParam = slot.sqlType == SQL_BLOB;
        using K = ParamValue::Kind;
        switch (v.kind) {
            // With no value to take a type from, the field keeps the declared one.
            case K::Null:
            case K::NotNullDefault:
                f = {slot.sqlType, slot.subType, slot.scale, slot.length, slot.charset};
                break;
            case K::String:
            case K::Blob:
                if (blobParam) {
                    // The message carries only the blob's 8-byte id; the content is written to the
                    // engine separately in the second pass.
                    f = {SQL_BLOB, slot.subType, 0, sizeof(ISC_QUAD), slot.charset};
                } else {
                    // Checked again because a text set without a transaction, or bytes set as a
                    // blob for a parameter that is not one, have not been checked yet.
                    if (v.text().size() > kMaxVarcharBytes) throw textPastAnyColumn(i);
                    // A text longer than its column is refused here, by
                    // name, before the engine's truncation error.
                    if (isTextType(slot.sqlType) && isSingleByteCharset(slot.charset) &&
                        significantLength(v.text()) > slot.length) {
                        // For a length of 5, "ABCDE  " passes with 5 significant characters and
                        // "ABCDEF" is refused with 6. A parameter without a parsed name is
                        // reported with an empty one.
                        throw DbError::textTooLong(
                            i < parsed.paramNames.size() ? parsed.paramNames[i] : std::string(),
                            slot.length);
                    }
                    // A text given for a number or a date has no column character set to follow,
                    // so it is sent as ISO8859_1 for the engine to convert.
                    unsigned cs = isTextType(slot.sqlType) ? slot.charset : kCharsetIso8859_1;
                    // An empty text is declared with length 1, and its actual length of 0 is
                    // written in the second pass.
                    unsigned len = std::max<unsigned>(1, static_cast<unsigned>(v.text().size()));
                    f = {SQL_VARYING, 0, 0, len, cs};
                }
                break;
            case K::Int16:
                f = {SQL_SHORT, 0, 0, sizeof(int16_t), 0};
                break;
            case K::Int32:
                f = {SQL_LONG, 0, 0, sizeof(int32_t), 0};
                break;
            case K::Int64:
                f = {SQL_INT64, 0, 0, sizeof(int64_t), 0};
                break;
            case K::Double:
                f = {SQL_DOUBLE, 0, 0, sizeof(double), 0};
                break;
            case K::Timestamp:
                f = {SQL_TIMESTAMP, 0, 0, sizeof(ISC_TIMESTAMP), 0};
                break;
            case K::Date:
                f = {SQL_TYPE_DATE, 0, 0, sizeof(ISC_DATE), 0};
                break;
        }
    }

    fb::Status& st = fb::threadStatus();
    // Building metadata takes several calls per field, so it is kept with the statement and reused
    // while the fields are equal. A text's length is part of its field: "AB" after "ABC" declares
    // 2 instead of 3 and builds it again.
    if (!p.builtMeta || fields != p.builtFields) {
        fb::FbRef<Firebird::IMetadataBuilder> builder(p.inMeta->getBuilder(st.get()));
        st.check();
        for (unsigned i = 0; i < count; ++i) {
            const InputField& f = fields[i];
            // The low bit of an SQL type marks the field as nullable, which lets any parameter be
            // sent as NULL.
            builder->setType(st.get(), i, f.sqlType | 1);
            st.check();
            builder->setSubType(st.get(), i, f.subType);
            st.check();
            builder->setLength(st.get(), i, f.length);
            st.check();
            builder->setScale(st.get(), i, f.scale);
            st.check();
            builder->setCharSet(st.get(), i, f.charset);
            st.check();
        }
        p.builtMeta.reset(builder->getMetadata(st.get()));
        st.check();
        // The engine chooses where each value and its null flag lie, so the offsets are asked for
        // and kept beside the metadata they belong to.
        p.builtOffsets.resize(count);
        p.builtNullOffsets.resize(count);
        for (unsigned i = 0; i < count; ++i) {
            p.builtOffsets[i] = p.builtMeta->getOffset(st.get(), i);
            st.check();
            p.builtNullOffsets[i] = p.builtMeta->getNullOffset(st.get(), i);
            st.check();
        }
        p.builtLength = p.builtMeta->getMessageLength(st.get());
        st.check();
        p.builtFields = fields;
    }

    // The zero fill matters: NotNullDefault writes nothing for types other than blobs and relies
    // on it for a zero number or a text of length 0. A message of 20 bytes gets 3 words, 24 bytes.
    inBuffer.assign(p.builtLength / sizeof(uint64_t) + 1, 0);
    auto* base = reinterpret_cast<unsigned char*>(inBuffer.data());
    // A value named at several places is written as a blob once; every place
    // takes the same blob (the engine copies one stored twice).
    struct Written {
        // Borrowed from the parameter's shared copy, which params keeps alive throughout this
        // method.
        const std::string* bytes;
        short subType;
        ISC_QUAD id;
    };
    std::vector<Written> written;
    for (size_t i = 0; i < count; ++i) {
        const ParamValue& v = params[i];
        const InputField& f = fields[i];
        unsigned char* out = base + p.builtOffsets[i];
        // The engine takes -1 here as NULL and 0 as a value present.
        auto* nullFlag = reinterpret_cast<short*>(base + p.builtNullOffsets[i]);
        using K = ParamValue::Kind;
        *nullFlag = v.kind == K::Null ? -1 : 0;
        switch (v.kind) {
            case K::Null:
                break;
            case K::NotNullDefault:
                // Zeroed value of the declared type; a blob gets an empty blob.
                if (f.sqlType == SQL_BLOB) {
                    ISC_QUAD id =
                        Blob::writeWhole(transaction->attachmentHandle(), transaction->handle(), "",
                                         0, static_cast<short>(f.subType));
                    std::memcpy(out, &id, sizeof id);
                }
                break;
            case K::String:
            case K::Blob:
                if (f.sqlType == SQL_BLOB) {
                    // Any subtype other than text is written as binary, while the field
                    // description keeps the declared one.
                    const short subType =
                        f.subType == kBlobSubTypeText ? kBlobSubTypeText : kBlobSubTypeBinary;
                    // Compares addresses, not contents: setBytes() gives every place of one name
                    // the same copy. Equal bytes set by separate calls are written as separate
                    // blobs. The subtype must match too, as one name may stand for both a text and
                    // a binary column.
                    auto same = std::find_if(written.begin(), written.end(), [&](const Written& w) {
                        return v.bytes && w.bytes == v.bytes.get() && w.subType == subType;
                    });
                    if (same == written.end()) {
                        const ISC_QUAD id =
                            Blob::writeWhole(transaction->attachmentHandle(), transaction->handle(),
                                             v.text().data(), v.text().size(), subType);
                        same = written.insert(written.end(), {v.bytes.get(), subType, id});
                    }
                    std::memcpy(out, &same->id, sizeof same->id);
                } else {
                    // A VARCHAR value is a two-byte length followed by its bytes, so "AB" takes 4
                    // bytes. The narrowing to 16 bits loses nothing, because the first pass
                    // refused longer texts.
                    const std::string_view text = v.text();
                    uint16_t len = static_cast<uint16_t>(text.size());
                    std::memcpy(out, &len, sizeof len);
                    std::memcpy(out + sizeof len, text.data(), text.size());
                }
                break;
            case K::Int16: {
                // The setter stored a value of this width, so narrowing it back keeps it whole.
                int16_t x = static_cast<int16_t>(v.integer);
                std::memcpy(out, &x, sizeof x);
                break;
            }
            case K::Int32: {
                int32_t x = static_cast<int32_t>(v.integer);
                std::memcpy(out, &x, sizeof x);
                break;
            }
            case K::Int64:
                std::memcpy(out, &v.integer, sizeof v.integer);
                break;
            case K::Double:
                std::memcpy(out, &v.real, sizeof v.real);
                break;
            case K::Timestamp: {
                ISC_TIMESTAMP ts = iscTimestampFrom(v.time);
                std::memcpy(out, &ts, sizeof ts);
                break;
            }
            case K::Date: {
                ISC_DATE d = iscDateFrom(v.time);
                std::memcpy(out, &d, sizeof d);
                break;
            }
        }
    }
}

// The common path of Open() and ExecSQL(). An open cursor is closed before the statement runs
// again, and the checks on the statement's kind come before anything is sent for execution.
void TInterfaseDataset::Impl::execute(bool query) {
    prepare();
    closeCursor();
    // Use this reference only before runOnce(), which may replace the statement it refers to.
    PreparedStatement& p = *statement;
    // The transaction is its holder's to end: a COMMIT run here would free
    // the engine's transaction object while the holder still uses it.
    if (p.controlsTransaction())
        throw DbError("A statement that starts or ends a transaction is not executed");
    if (query && !p.hasCursor) throw DbError("The statement is not a query");
    try {
        runOnce([this] { executePrepared(); });
    } catch (const DbError& e) {
        // Reached only when the failure stands: an error that the second run overcame is not
        // marked on the transaction.
        transaction->markStatementFailed(e);
        throw;
    }
}

// Takes one of three ways: a cursor with its first row fetched, a single row returned by the
// execution itself, or no output at all.
void TInterfaseDataset::Impl::executePrepared() {
    PreparedStatement& p = *statement;
    buildInput();
    Firebird::ITransaction* tra = transaction->handle();
    // Moves on before the row buffer is overwritten, as in Next(), so a serial noted for an
    // earlier row no longer equals the current one.
    ++rowSerial;
    if (p.hasCursor) {
        cursor = p.statement.openCursor(tra, p.builtMeta.get(), inBuffer.data(), p.outMeta.get());
        open = true;
        ++rowSerial;
        hasRow = cursor.fetchNext(row.data());
        eof = !hasRow;
        // Set from the first fetch alone. Next() changes eof but not this, so a result read to its
        // end is still not reported as empty.
        empty = !hasRow;
    } else if (!columns.empty()) {
        // The row arrives without a cursor, so open stays false and Next() refuses to move on from
        // it.
        p.statement.execute(tra, p.builtMeta.get(), inBuffer.data(), p.outMeta.get(), row.data());
        hasRow = true;  // EXECUTE PROCEDURE / RETURNING: one row
        eof = false;
    } else {
        p.statement.execute(tra, p.builtMeta.get(), inBuffer.data(), nullptr, nullptr);
    }
}

// ----- TInterfaseDataset: statement and navigation

TInterfaseDataset::TInterfaseDataset() : m_impl(std::make_unique<Impl>()) {}

// Only a pointer is kept: the transaction object has to outlive every use that prepares, executes
// or fetches.
TInterfaseDataset::TInterfaseDataset(DbTransaction& transaction) : TInterfaseDataset() {
    m_impl->transaction = &transaction;
}

TInterfaseDataset::TInterfaseDataset(DbTransaction& transaction, std::string_view sql)
    : TInterfaseDataset(transaction) {
    SetSQL(sql);
}

TInterfaseDataset::~TInterfaseDataset() {
    // A cursor whose transaction already ended cannot be closed; the holders
    // release it silently. The prepared form goes back to its cache.
    m_impl->releaseStatement();
}

// Keeps the text, the parameters and the prepared statement. If the new transaction is on the same
// attachment the statement serves again; otherwise the next prepare() replaces it.
void TInterfaseDataset::SetTransaction(DbTransaction& transaction) {
    if (m_impl->transaction == &transaction) return;
    m_impl->closeCursor();
    m_impl->transaction = &transaction;
}

DbTransaction* TInterfaseDataset::Transaction() const {
    return m_impl->transaction;
}

void TInterfaseDataset::SetSQL(std::string_view sql) {
    // Setting the same text again only rewinds: the prepared form and the parameter values from
    // the last use remain, so a caller that sets just some of them runs with the old values of the
    // rest.
    if (m_impl->prepared() && sql == m_impl->sql) {
        m_impl->closeCursor();
        return;
    }
    m_impl->releaseStatement();
    // Reset only after releaseStatement(), which still needs the old text's way of keeping to file
    // its statement.
    m_impl->keeping = Impl::Keeping::Program;
    m_impl->sql.assign(sql);
    // In a PSQL definition a name after a colon is a variable of the body, not a parameter, so the
    // text goes to the engine unchanged.
    if (isPsqlDefinition(sql)) {
        m_impl->parsed = ParsedSql{std::string(sql), {}};
    } else {
        m_impl->parsed = rewriteNamedParams(sql);
    }
    // Each named parameter starts as NULL and can be set before anything is prepared.
    m_impl->params.assign(m_impl->parsed.paramNames.size(), ParamValue{});
    m_impl->columns.clear();
}

const std::string& TInterfaseDataset::SQL() const {
    return m_impl->sql;
}

// Holds until SetSQL() is given another text, which returns to Program.
void TInterfaseDataset::ForgetAfterUse() {
    m_impl->keeping = Impl::Keeping::Forget;
}

// Does not weaken an earlier ForgetAfterUse(): only the Program setting is changed.
void TInterfaseDataset::KeepAmongRequestShaped() {
    if (m_impl->keeping == Impl::Keeping::Program) m_impl->keeping = Impl::Keeping::RequestShaped;
}

void TInterfaseDataset::Prepare() {
    m_impl->prepare();
}

// Lets a caller find out beforehand what execute() would refuse with an error. It prepares the
// statement, so it needs a transaction.
bool TInterfaseDataset::ControlsTransaction() {
    m_impl->prepare();
    return m_impl->statement->controlsTransaction();
}

bool TInterfaseDataset::IsQuery() {
    m_impl->prepare();
    return m_impl->statement->hasCursor;
}

void TInterfaseDataset::Open() {
    m_impl->execute(true);
}

int64_t TInterfaseDataset::ExecSQL() {
    m_impl->execute(false);
    // A query run this way reports 0 records and leaves its cursor open on the first row.
    if (m_impl->statement->hasCursor) return 0;
    return static_cast<int64_t>(m_impl->statement->statement.affectedRecords());
}

void TInterfaseDataset::Close() {
    m_impl->closeCursor();
}

bool TInterfaseDataset::IsOpen() const {
    return m_impl->open;
}

bool TInterfaseDataset::IsEmpty() const {
    // False as well for a statement that is not open, so it does not tell an empty result from one
    // never asked for.
    return m_impl->open && m_impl->empty;
}

bool TInterfaseDataset::Eof() const {
    return m_impl->eof;
}

void TInterfaseDataset::Next() {
    Impl& d = *m_impl;
    if (!d.open) throw DbError("The statement is not open");
    // Stepping past the end is harmless; only a statement that is not open is an error.
    if (d.eof) return;
    ++d.rowSerial;
    try {
        d.hasRow = d.cursor.fetchNext(d.row.data());
    } catch (const DbError& e) {
        // Unlike execute(), a failed fetch is not tried again, since a new cursor would start over
        // from the first row.
        d.transaction->markStatementFailed(e);
        // Rows were handed out already: this use fails, but nothing kept on
        // the attachment serves again as it was.
        if (d.statement->reused && e.mayComeFromOldMetadata()) d.transaction->metadataChanging();
        throw;
    }
    d.eof = !d.hasRow;
}

// ----- Parameters

namespace {

// Matches names in upper case and without their leading colon, as the parsed list is compared byte
// for byte. With the parsed names ID, NAME, ID, ":id" gives positions 0 and 2. The result has at
// least one position, because an unknown name throws.
std::vector<int> positionsOf(const ParsedSql& parsed, std::string_view name) {
    std::string upper(name);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!upper.empty() && upper.front() == ':') upper.erase(0, 1);
    std::vector<int> positions;
    for (size_t i = 0; i < parsed.paramNames.size(); ++i) {
        if (parsed.paramNames[i] == upper) positions.push_back(static_cast<int>(i));
    }
    if (positions.empty()) throw DbError("Parameter \"" + std::string(name) + "\" not found");
    return positions;
}

}  // namespace

// Counts the engine's parameters, not the parsed names, and therefore prepares the statement.
int TInterfaseDataset::ParamCount() {
    m_impl->prepare();
    return static_cast<int>(m_impl->statement->paramSlots.size());
}

void TInterfaseDataset::ClearParams() {
    // Sets each value to NULL but keeps the number of places.
    for (ParamValue& p : m_impl->params) p = ParamValue{};
}

// Every position shares the one copy, which saves memory and lets buildInput() recognise a blob it
// has already written.
void TInterfaseDataset::Impl::setBytes(const std::vector<int>& positions, ParamValue::Kind kind,
                                       const std::shared_ptr<const std::string>& bytes) {
    for (int i : positions) {
        ParamValue& p = paramAt(i);
        p = ParamValue{};
        p.kind = kind;
        p.bytes = bytes;
    }
}

void TInterfaseDataset::SetParamAsString(int i, std::string_view value) {
    // Comes before the copy, so a refused text is neither copied nor counted against the request's
    // memory.
    m_impl->refuseTextPastAnyColumn(i, value.size());
    m_impl->setBytes({i}, ParamValue::Kind::String, countedCopy(value));
}

void TInterfaseDataset::SetParamAsInteger(int i, int32_t value) {
    ParamValue& p = m_impl->paramAt(i);
    // Starting from an empty value drops whatever an earlier setter of another kind left, shared
    // bytes included.
    p = ParamValue{};
    p.kind = ParamValue::Kind::Int32;
    p.integer = value;
}

void TInterfaseDataset::SetParamAsSmallint(int i, int16_t value) {
    ParamValue& p = m_impl->paramAt(i);
    p = ParamValue{};
    p.kind = ParamValue::Kind::Int16;
    p.integer = value;
}

void TInterfaseDataset::SetParamAsInt64(int i, int64_t value) {
    ParamValue& p = m_impl->paramAt(i);
    p = ParamValue{};
    p.kind = ParamValue::Kind::Int64;
    p.integer = value;
}

void TInterfaseDataset::SetParamAsDouble(int i, double value) {
    ParamValue& p = m_impl->paramAt(i);
    p = ParamValue{};
    p.kind = ParamValue::Kind::Double;
    p.real = value;
}

void TInterfaseDataset::SetParamAsDateTime(int i, protocol::DateTime value) {
    ParamValue& p = m_impl->paramAt(i);
    p = ParamValue{};
    p.kind = ParamValue::Kind::Timestamp;
    p.time = value;
}

void TInterfaseDataset::SetParamAsDate(int i, protocol::DateTime value) {
    ParamValue& p = m_impl->paramAt(i);
    p = ParamValue{};
    p.kind = ParamValue::Kind::Date;
    // The time of day is dropped here, so the parameter holds the date alone.
    p.time = value.date();
}

void TInterfaseDataset::SetParamIsNull(int i, bool isNull) {
    ParamValue& p = m_impl->paramAt(i);
    if (isNull) {
        p = ParamValue{};
    } else if (p.kind == ParamValue::Kind::Null) {
        p.kind = ParamValue::Kind::NotNullDefault;
    }
}

void TInterfaseDataset::SetParamFromStream(int i, const protocol::ByteStream& stream) {
    // Not checked for size here, as a blob may exceed the VARCHAR limit; if the parameter turns
    // out not to be a blob, buildInput() checks it.
    m_impl->setBytes({i}, ParamValue::Kind::Blob, countedCopy(stream.view()));
}

void TInterfaseDataset::SetParamAsBlob(int i, std::string_view bytes) {
    m_impl->setBytes({i}, ParamValue::Kind::Blob, countedCopy(bytes));
}

// A value named at several places is checked at each, then copied once.
void TInterfaseDataset::SetParamByNameAsString(std::string_view name, std::string_view value) {
    const std::vector<int> positions = positionsOf(m_impl->parsed, name);
    // Every position is checked before the first is changed, so a refusal leaves the earlier
    // values in place.
    for (int i : positions) m_impl->refuseTextPastAnyColumn(i, value.size());
    m_impl->setBytes(positions, ParamValue::Kind::String, countedCopy(value));
}
void TInterfaseDataset::SetParamByNameAsInteger(std::string_view name, int32_t value) {
    for (int i : positionsOf(m_impl->parsed, name)) SetParamAsInteger(i, value);
}
void TInterfaseDataset::SetParamByNameAsSmallint(std::string_view name, int16_t value) {
    for (int i : positionsOf(m_impl->parsed, name)) SetParamAsSmallint(i, value);
}
void TInterfaseDataset::SetParamByNameAsInt64(std::string_view name, int64_t value) {
    for (int i : positionsOf(m_impl->parsed, name)) SetParamAsInt64(i, value);
}
void TInterfaseDataset::SetParamByNameAsDouble(std::string_view name, double value) {
    for (int i : positionsOf(m_impl->parsed, name)) SetParamAsDouble(i, value);
}
void TInterfaseDataset::SetParamByNameAsDateTime(std::string_view name, protocol::DateTime value) {
    for (int i : positionsOf(m_impl->parsed, name)) SetParamAsDateTime(i, value);
}
void TInterfaseDataset::SetParamByNameAsDate(std::string_view name, protocol::DateTime value) {
    for (int i : positionsOf(m_impl->parsed, name)) SetParamAsDate(i, value);
}
void TInterfaseDataset::SetParamByNameIsNull(std::string_view name, bool isNull) {
    for (int i : positionsOf(m_impl->parsed, name)) SetParamIsNull(i, isNull);
}
void TInterfaseDataset::SetParamByNameFromStream(std::string_view name,
                                                 const protocol::ByteStream& stream) {
    // The bytes are copied and counted once, however many places the name has.
    m_impl->setBytes(positionsOf(m_impl->parsed, name), ParamValue::Kind::Blob,
                     countedCopy(stream.view()));
}
void TInterfaseDataset::SetParamByNameAsBlob(std::string_view name, std::string_view bytes) {
    m_impl->setBytes(positionsOf(m_impl->parsed, name), ParamValue::Kind::Blob, countedCopy(bytes));
}

}  // namespace server::db
