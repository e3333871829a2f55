#pragma once
// The replies of a company's small catalogues, kept in memory: a catalogue
// read without conditions (no WHERE, no key) answers the same rows to every
// session of the company until one of the catalogue's tables changes, so
// its reply is kept and served without touching the database, as SYSTEM_INFO
// serves the company names it holds.
//
// A reply is only kept when no change was settled while it was read: each
// forget moves the company's generation on, and keep() refuses a reply read
// under an older one. A change forgets after its commit and before its
// reply, so no read that starts after a change was answered is served from
// a reply read before it.
//
// A catalogue read under a client's condition (a WHERE) is kept as well, under
// its command and the condition's text as the request carries it: one text
// gives the guard one condition and one set of bound values (the guard is a
// pure function of the text and the catalogue's columns), so the kept reply
// is what the database answered that condition. A condition whose value the
// database reads against the clock ('NOW', 'TODAY', ...) is never kept. Such
// replies are bounded (kKeptConditions replies, kKeptConditionBytes of their
// serialised size; the oldest goes first) and forgotten exactly as the
// catalogue's own reply, by the same forget().
//
// A company on the embedded engine keeps replies (the engine locks its file
// to this process). A company on a Firebird server keeps them while it
// listens to its database's events (company_events.h): a write to the
// catalogues by anyone (another server process, another company naming the
// same database, an administration tool) and every schema change forget
// them all when their event arrives, a few milliseconds after the commit;
// while the listener is not connected nothing is kept or served. Two
// companies of this process naming one file forget together: a forget
// reaches every company of the list whose main database is the same file
// (forgetSameDatabase).
//
// Who forgets: every committed change of a server object (the tables its
// object names, or everything when it names none: server_object_life.h),
// the SQL gateway (everything, in every company), and anything else that
// writes a company's tables outside a server object.
//
// Ownership: the company owns its cache (an extension of its structure);
// replies are copied in and out. Threads: any; one lock per company, held
// only while a reply is copied.

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/client_server_message.h"
#include "server/core/context/company_structure.h"

namespace server::core {

class TCompanyStructures;
class TCompanyEvents;

class CatalogueReplies final : public TCompanyExtension {
  public:
    // `database` names the file the replies are read from (databaseIdentity);
    // empty: nothing is kept.
    // `events`: the company's, whose listening lets a database on a server
    // be kept (none: only an embedded file is).
    explicit CatalogueReplies(std::string database, const TCompanyEvents* events = nullptr)
        : m_database(std::move(database)), m_events(events) {}
    // The company's cache (made on first use).
    static CatalogueReplies& Of(TCompanyStructure& company);

    static constexpr size_t kKeptConditions = 64;
    static constexpr size_t kKeptConditionBytes = size_t{4} << 20;

    // The key of a catalogue command's reply under a client's condition:
    // never the key of an unconditioned reply (a catalogue's prefix).
    static std::string conditionKey(std::string_view command, std::string_view where);

    // Whether replies are kept now (an embedded file, or a listened
    // database).
    bool keeps() const;
    const std::string& database() const { return m_database; }

    // The generation to pass to keep() for a reply read from now on.
    uint64_t generation() const;
    // Copies the kept reply of `key` into `reply`; false when none is kept.
    bool serve(std::string_view key, protocol::TClientServerMessage& reply) const;
    // Whether a reply of `key` is kept now (it may be forgotten the next
    // moment: serve() decides).
    bool holds(std::string_view key) const;
    // Keeps a copy of `reply` under `key`, read from `tables`, unless a
    // forget came after `generation`. A key of conditionKey() is kept under
    // the bounds of replies to conditions.
    void keep(std::string_view key, const std::vector<std::string_view>& tables,
              uint64_t generation, const protocol::TClientServerMessage& reply);
    // Forgets the replies read from any of `tables`.
    void forget(const std::vector<std::string_view>& tables);
    // Forgets every reply.
    void forgetAll();
    size_t size() const;
    // Replies to conditions kept, and their serialised bytes.
    size_t conditionReplies() const;
    size_t conditionBytes() const;

  private:
    struct Kept {
        std::vector<std::string> tables;
        protocol::TClientServerMessage reply;
        size_t conditionBytes = 0;  // a reply to a condition: its bytes, key included
    };
    // Drops the oldest replies to conditions until they fit their bounds.
    void trimConditions();
    // After replies were erased: the kept order and bytes follow.
    void recountConditions();

    const std::string m_database;
    const TCompanyEvents* const m_events;
    mutable std::mutex m_mutex;
    uint64_t m_generation = 0;
    std::map<std::string, Kept, std::less<>> m_replies;
    std::deque<std::string> m_conditionOrder;  // keys of replies to conditions, oldest first
    size_t m_conditionBytes = 0;
};

// Forgets the kept replies of every company of the list (a change whose
// tables are not known: free SQL).
void forgetCatalogueReplies(const TCompanyStructures& companies);

// Forgets the replies read from `tables` (all of them when none is given)
// in `company` and in every other company of `companies` (when given) whose
// main database is the same file.
void forgetSameDatabase(TCompanyStructure& company, const TCompanyStructures* companies,
                        const std::optional<std::vector<std::string_view>>& tables);

// What names a company's main database for keeping replies: the embedded
// file's device and inode (its path when it cannot be read); empty for a
// database on a Firebird server, whose replies are never kept.
std::string databaseIdentity(const std::string& host, const std::string& path);

}  // namespace server::core
