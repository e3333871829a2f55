#pragma once
// The bottom of the Firebird layer: access to the client library's master,
// util and provider interfaces, the Status holder that every call reports
// into (one per thread, reused by every call: threadStatus), and FbRef, a
// move-only holder of a reference-counted interface (metadata, builders)
// that releases it on destruction.
//
// Only the files of server/core/db include firebird/Interface.h.
// Threads: master(), util() and provider() may be called from any thread; a
// Status or FbRef belongs to one thread at a time.

#include <firebird/Interface.h>

#include <memory>
#include <string>
#include <utility>

#include "server/core/db/db_error.h"

namespace server::db::fb {

Firebird::IMaster* master();
Firebird::IUtil* util();
// The dispatcher provider (yvalve), which routes an attachment to the
// embedded engine or to the remote protocol as the DPB configures it.
Firebird::IProvider* provider();
// Called after each attach, creation or service attach through provider():
// the first one loads the engine, whose library cleans up at exit. From then
// on the engine is shut down at exit before that clean-up, so that its own
// threads (the last steps of a backup or restore already let go, a failed
// one included) end first instead of running on in an unloaded library.
void ShutDownEngineAtExit();

// A status vector with the checking wrapper: calls never throw by themselves,
// check() turns a failed call into a DbError.
class Status {
  public:
    Status();
    ~Status();
    Status(Status&& other) noexcept;
    Status& operator=(Status&& other) noexcept;
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;

    Firebird::CheckStatusWrapper* get() { return m_wrapper.get(); }
    bool failed() const;
    // Throws DbError built from the status when the last call failed.
    void check() {
        if (failed()) raise();
    }
    [[noreturn]] void raise();
    // The DbError for the current (failed) status, without throwing.
    DbError error() const;

  private:
    Firebird::IStatus* m_status = nullptr;
    std::unique_ptr<Firebird::CheckStatusWrapper> m_wrapper;
};

// The calling thread's status, made on its first use and disposed when the
// thread ends. Every call clears it before reporting into it, so it serves
// every call of the thread; check it right after the call that reported
// into it, before the next call overwrites it.
Status& threadStatus();

// Builds a DbError from a status: its isc codes and the formatted text.
DbError errorFromStatus(Firebird::IStatus* status);

// Holds one reference of a reference-counted interface.
template <class I>
class FbRef {
  public:
    FbRef() = default;
    explicit FbRef(I* p) : m_p(p) {}
    ~FbRef() { reset(); }
    FbRef(FbRef&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    FbRef& operator=(FbRef&& o) noexcept {
        if (this != &o) {
            reset();
            m_p = std::exchange(o.m_p, nullptr);
        }
        return *this;
    }
    FbRef(const FbRef&) = delete;
    FbRef& operator=(const FbRef&) = delete;

    I* get() const { return m_p; }
    I* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    void reset(I* p = nullptr) {
        if (m_p) m_p->release();
        m_p = p;
    }

  private:
    I* m_p = nullptr;
};

// Holds an XPB builder (disposable, not reference-counted).
class XpbBuilder {
  public:
    // kind: Firebird::IXpbBuilder::DPB, TPB, BPB ...
    explicit XpbBuilder(unsigned kind);
    ~XpbBuilder();
    XpbBuilder(const XpbBuilder&) = delete;
    XpbBuilder& operator=(const XpbBuilder&) = delete;

    XpbBuilder& tag(unsigned char tag);
    XpbBuilder& integer(unsigned char tag, int value);
    XpbBuilder& string(unsigned char tag, const std::string& value);
    unsigned length();
    const unsigned char* buffer();

  private:
    Firebird::IXpbBuilder* m_builder = nullptr;
};

}  // namespace server::db::fb
