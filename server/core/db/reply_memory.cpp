// The thread's current reply memory.

#include "server/core/db/reply_memory.h"

namespace server::db {

namespace {

thread_local ReplyMemory* t_current = nullptr;

}  // namespace

ReplyMemory* ReplyMemory::current() {
    return t_current;
}

ReplyMemory::Scope::Scope(ReplyMemory* memory) : m_previous(t_current) {
    t_current = memory;
}

ReplyMemory::Scope::~Scope() {
    t_current = m_previous;
}

}  // namespace server::db
