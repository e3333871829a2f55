#pragma once
// Ending a handle of the client library (a cursor, statement, blob,
// transaction or attachment) from its owner's destructor.

#include "server/core/db/call_bound.h"
#include "server/core/db/fb_status.h"

namespace server::db {

// Makes the handle's closing call (close, free, cancel, rollback or detach)
// bounded as every call on its attachment. The library frees the handle only
// when that call succeeds; when it fails (a server gone, an attachment given
// up) the handle is released instead, so none is left behind. Nothing to do
// for none.
template <typename Handle, typename CloseCall>
void closeOrRelease(Handle* handle, const CallWatchRef& watch, CloseCall close) noexcept {
    if (!handle) return;
    fb::Status& status = fb::threadStatus();
    {
        BoundCall call(watch);
        close(handle, status.get());
    }
    if (status.failed()) handle->release();
}

}  // namespace server::db
