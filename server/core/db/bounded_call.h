#pragma once
// The calls on a handle of the client library (an attachment, or a
// transaction, statement, cursor, blob or event request of one), each
// bounded as every call on its attachment (call_bound.h).

#include <type_traits>

#include "server/core/db/call_bound.h"
#include "server/core/db/fb_status.h"

namespace server::db {

// Makes one call, which reports into the status it is given, and throws its
// error (BoundCall::check); answers what the call answers.
template <typename Call>
auto boundedCall(const CallWatchRef& watch, Call&& call) {
    fb::Status& status = fb::threadStatus();
    BoundCall bound(watch);
    if constexpr (std::is_void_v<std::invoke_result_t<Call&, Firebird::CheckStatusWrapper*>>) {
        call(status.get());
        bound.check(status);
    } else {
        auto result = call(status.get());
        bound.check(status);
        return result;
    }
}

// Ends a handle with its closing call (close, free, cancel, rollback or
// detach). The library frees the handle only when that call succeeds; when
// it fails (a server gone) the handle is released instead, so none is left
// behind. A handle of an attachment given up is only released: nothing is
// asked of a server that did not answer. Nothing to do for none.
// The handle's attachment must still be open (not yet detached or
// released): the client library reaches it through its handles.
template <typename Handle, typename CloseCall>
void closeOrRelease(Handle* handle, const CallWatchRef& watch, CloseCall close) noexcept {
    if (!handle) return;
    if (givenUp(watch)) {
        handle->release();
        return;
    }
    fb::Status& status = fb::threadStatus();
    {
        BoundCall call(watch);
        close(handle, status.get());
    }
    if (status.failed()) handle->release();
}

}  // namespace server::db
