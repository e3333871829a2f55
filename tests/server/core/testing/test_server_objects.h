#pragma once
// Server objects that exist only in the tests, registered by
// registerTestCommands. They exercise the dispatcher's paths: a read, a
// journaled write (the update kind from the request's KIND), failures
// before and at the commit (a refusal, a lock held past the wait, no
// memory), plain objects, and objects that wait (for the
// worker limit and cancellation tests).

#include <ibase.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "protocol/date_time.h"
#include "server/core/context/client.h"
#include "server/core/context/company_structures.h"
#include "server/core/context/user.h"
#include "server/core/db/db_error.h"
#include "server/core/db/engine_thread.h"
#include "server/core/objects/db_base_server.h"
#include "server/core/registry/server_object_registry.h"

namespace server::core::testing {

// TEST_READ: counts TEST_ROWS; a read, with something in its push.
class TServerObjectTEST_READ final : public TDbReadOnlyBaseServer {
  public:
    void Execute() override {
        SetSQL(0, "SELECT COUNT(*) FROM TEST_ROWS");
        Statement(0).Open();
        Reply().SetAsInteger("COUNT", GetInteger(0, 0));
        Statement(0).Close();
        Push().SetAsString("SHOULD_NOT", "BE PUSHED");
        Reply().Code = 1;
    }
};

// TEST_WRITE: inserts one TEST_ROWS row named NAME. Completes the request
// like every write (UUID, CHANGE_SESSION, CHANGE_TIMESTAMP when missing) and
// sets the update kind from KIND (3 when missing).
class TServerObjectTEST_WRITE : public TDbBaseServer {
  public:
    void Execute() override {
        auto& request = Request();
        if (request.GetAsString("CHANGE_SESSION").empty()) {
            if (request.GetAsString("UUID").empty()) request.SetAsString("UUID", NewUUID());
            request.SetAsString("CHANGE_SESSION", Session() ? Session()->SessionID() : "");
            request.SetAsDateTime("CHANGE_TIMESTAMP", protocol::DateTime::now());
        }
        SetSQL(0,
               "INSERT INTO TEST_ROWS (UUID, NAME, CHANGE_SESSION, CHANGE_TIMESTAMP) "
               "VALUES (:UUID, :NAME, :CHANGE_SESSION, :CHANGE_TIMESTAMP)");
        SetParamString(0, "UUID", false, request.GetAsString("UUID"));
        SetParamString(0, "NAME", true, request.GetAsString("NAME"));
        SetParamString(0, "CHANGE_SESSION", true, request.GetAsString("CHANGE_SESSION"));
        SetParamDateTimeOrNull(0, "CHANGE_TIMESTAMP", request.GetAsDateTime("CHANGE_TIMESTAMP"));
        ExecStatement(0);
        afterInsert();
        SetUpdateKind(request.HasParam("KIND") ? request.GetAsInteger("KIND") : 3);
        Push().SetAsString("UUID", request.GetAsString("UUID"));
        Reply().SetAsString("UUID", request.GetAsString("UUID"));
        Reply().Code = 1;
    }

  protected:
    virtual void afterInsert() {}
};

// TEST_WRITE_FAIL: inserts, then refuses (code 13 recorded, text FAIL_TEXT).
class TServerObjectTEST_WRITE_FAIL final : public TServerObjectTEST_WRITE {
  protected:
    void afterInsert() override { RaiseError(13, Request().GetAsString("FAIL_TEXT")); }
};

// TEST_COMMIT_REFUSED: inserts; the database refuses the commit (a commit
// trigger of the test schema).
class TServerObjectTEST_COMMIT_REFUSED final : public TServerObjectTEST_WRITE {
  protected:
    void afterInsert() override {
        ExecSQL(0,
                "SELECT RDB$SET_CONTEXT('USER_TRANSACTION', 'REFUSE_COMMIT', '1') "
                "FROM RDB$DATABASE");
    }
};

// TEST_RENAME: renames the TEST_ROWS row UUID to NAME; the update kind
// from KIND (3 when missing).
class TServerObjectTEST_RENAME final : public TDbBaseServer {
  public:
    void Execute() override {
        SetSQL(0, "UPDATE TEST_ROWS SET NAME = :NAME WHERE UUID = :UUID");
        SetParamString(0, "NAME", true, Request().GetAsString("NAME"));
        SetParamString(0, "UUID", false, Request().GetAsString("UUID"));
        ExecStatement(0);
        SetUpdateKind(Request().HasParam("KIND") ? Request().GetAsInteger("KIND") : 3);
        Reply().Code = 1;
    }
};

// TEST_NO_MEMORY: inserts, then finds no memory for the rest.
class TServerObjectTEST_NO_MEMORY final : public TServerObjectTEST_WRITE {
  protected:
    void afterInsert() override { throw std::bad_alloc(); }
};

// TEST_MOMENTARY: inserts, then meets an engine error of a moment (an
// internal consistency check, as "cannot update erased record" is).
class TServerObjectTEST_MOMENTARY final : public TServerObjectTEST_WRITE {
  protected:
    void afterInsert() override {
        throw server::db::DbError(std::vector<intptr_t>{isc_bug_check},
                                  "internal Firebird consistency check (cannot update erased "
                                  "record (186))");
    }
};

// TEST_UNMADE: the object cannot be made for want of memory.
class TServerObjectTEST_UNMADE final : public TServerObjectTEST_WRITE {
  public:
    TServerObjectTEST_UNMADE() { throw std::bad_alloc(); }
};

// TEST_THROW_INT: raises something outside every exception family.
class TServerObjectTEST_THROW_INT final : public TBaseServer {
  public:
    void Execute() override { throw 42; }
};

// TEST_PLAIN: a plain object; answers 1 and pushes PLAIN.
class TServerObjectTEST_PLAIN final : public TBaseServer {
  public:
    void Execute() override {
        Reply().Code = 1;
        Push().SetAsString("PLAIN", "T");
    }
};

// TEST_INLINE: a plain object registered to run inline; answers 1 with
// THREAD, the thread it ran in (threadTag).
inline std::string threadTag() {
    return std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id()));
}
class TServerObjectTEST_INLINE final : public TBaseServer {
  public:
    void Execute() override {
        Reply().SetAsString("THREAD", threadTag());
        Reply().Code = 1;
    }
};

// TEST_INLINE_RIGHTS: TEST_INLINE that calls inlineRightsHook() (when set)
// as it is made, between the inline road's look and the rights check.
inline std::function<void()>& inlineRightsHook() {
    static std::function<void()> hook;
    return hook;
}
class TServerObjectTEST_INLINE_RIGHTS final : public TBaseServer {
  public:
    TServerObjectTEST_INLINE_RIGHTS() {
        if (inlineRightsHook()) inlineRightsHook()();
    }
    void Execute() override {
        Reply().SetAsString("THREAD", threadTag());
        Reply().Code = 1;
    }
};

// TEST_CODE: a read that answers the code the request names in CODE.
class TServerObjectTEST_CODE final : public TDbReadOnlyBaseServer {
  public:
    void Execute() override { Reply().Code = Request().GetAsInteger("CODE"); }
};

// TEST_LOGIN: attaches its session to the company named by COMPANY (as
// LOGIN does during Execute) and writes a row; a journaled write forwarded
// to friends flagged M.
class TServerObjectTEST_LOGIN final : public TServerObjectTEST_WRITE {
  protected:
    void afterInsert() override {
        if (!Session()) return;
        Session()->SetCompany(Context().companies.FindByKey(Request().GetAsString("COMPANY")));
        Session()->SetUser(std::make_shared<TUser>("USR_LOGIN", "LOGIN"));
        Session()->RenewSessionID();
    }
};

// A gate the waiting objects share with the test: counts the objects
// running at once, records the order in which they started and lets them
// go when opened (each waits at most `maxWait`).
struct TestGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int running = 0;
    int maxRunning = 0;
    int started = 0;
    std::vector<int> startOrder;            // RequestID of each start
    std::vector<std::string> startThreads;  // the thread of each start (threadTag)
    std::chrono::milliseconds maxWait{10000};

    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
    // Makes waiting objects look at their cancel flags again.
    void poke() {
        std::lock_guard<std::mutex> lock(mutex);
        changed.notify_all();
    }
    bool waitForStarted(int n, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return started >= n; });
    }
};

inline TestGate*& testGate() {
    static TestGate* gate = nullptr;
    return gate;
}

// TEST_GATE: a plain object that waits at the gate, then answers 1.
class TServerObjectTEST_GATE final : public TBaseServer {
  public:
    void Execute() override {
        TestGate& gate = *testGate();
        std::unique_lock<std::mutex> lock(gate.mutex);
        ++gate.running;
        ++gate.started;
        gate.maxRunning = std::max(gate.maxRunning, gate.running);
        gate.startOrder.push_back(Request().GetAsInteger("RequestID"));
        gate.startThreads.push_back(threadTag());
        gate.changed.notify_all();
        gate.changed.wait_for(lock, gate.maxWait, [&] { return gate.open || IsCancelled(); });
        --gate.running;
        Reply().Code = 1;
    }
};

// What TEST_INLINE_READ keeps in memory: the count it answers without the
// database; below 0, nothing.
inline std::atomic<int>& inlineReadKept() {
    static std::atomic<int> kept{-1};
    return kept;
}

// TEST_INLINE_READ: counts TEST_ROWS, registered as a short read (may be
// answered inline from memory: inlineReadKept); answers 1 with COUNT and
// THREAD (threadTag).
class TServerObjectTEST_INLINE_READ final : public TDbReadOnlyBaseServer {
  public:
    bool AnswerFromMemory() override {
        const int kept = inlineReadKept().load();
        if (kept < 0) return false;
        Reply().SetAsInteger("COUNT", kept);
        Reply().SetAsString("THREAD", threadTag());
        Reply().Code = 1;
        return true;
    }
    void Execute() override {
        SetSQL(0, "SELECT COUNT(*) FROM TEST_ROWS");
        Statement(0).Open();
        Reply().SetAsInteger("COUNT", GetInteger(0, 0));
        Statement(0).Close();
        Reply().SetAsString("THREAD", threadTag());
        Reply().Code = 1;
    }
};

// The stack size of the thread the last TEST_STACK ran on.
inline std::atomic<size_t>& lastStackBytes() {
    static std::atomic<size_t> bytes{0};
    return bytes;
}

// TEST_STACK: records and answers (STACK_MB) the stack of its thread.
class TServerObjectTEST_STACK final : public TBaseServer {
  public:
    void Execute() override {
        lastStackBytes() = server::db::currentThreadStackBytes();
        Reply().SetAsInteger("STACK_MB", static_cast<int32_t>(lastStackBytes() >> 20));
        Reply().Code = 1;
    }
};

inline void registerTestCommands(ServerObjectRegistry& registry) {
    registry.add<TServerObjectTEST_STACK>("TEST_STACK");
    registry.add<TServerObjectTEST_READ>("TEST_READ");
    registry.add<TServerObjectTEST_WRITE>("TEST_WRITE");
    registry.add<TServerObjectTEST_WRITE_FAIL>("TEST_WRITE_FAIL");
    registry.add<TServerObjectTEST_COMMIT_REFUSED>("TEST_COMMIT_REFUSED");
    registry.add<TServerObjectTEST_RENAME>("TEST_RENAME");
    registry.add<TServerObjectTEST_NO_MEMORY>("TEST_NO_MEMORY");
    registry.add<TServerObjectTEST_MOMENTARY>("TEST_MOMENTARY");
    registry.add<TServerObjectTEST_UNMADE>("TEST_UNMADE");
    registry.add<TServerObjectTEST_THROW_INT>("TEST_THROW_INT");
    registry.add<TServerObjectTEST_PLAIN>("TEST_PLAIN");
    registry.add<TServerObjectTEST_GATE>("TEST_GATE");
    registry.add<TServerObjectTEST_CODE>("TEST_CODE");
    registry.add<TServerObjectTEST_LOGIN>("TEST_LOGIN");
    registry.add<TServerObjectTEST_INLINE>("TEST_INLINE", CommandRun::Inline);
    registry.add<TServerObjectTEST_INLINE_RIGHTS>("TEST_INLINE_RIGHTS", CommandRun::Inline);
    registry.add<TServerObjectTEST_INLINE_READ>("TEST_INLINE_READ", CommandRun::InlineRead);
}

}  // namespace server::core::testing
