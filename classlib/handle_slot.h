// The attach/detach rule every wrapper of a platform handle follows: a wrapper holds at most
// one handle, and giving it up leaves the slot empty.
#pragma once

#include "platform/win_api.h"

namespace classlib_detail {

template <class Handle>
BOOL AttachHandle(Handle& slot, Handle handle) {
    if (slot != nullptr || handle == nullptr) return FALSE;
    slot = handle;
    return TRUE;
}

template <class Handle>
Handle DetachHandle(Handle& slot) {
    const Handle handle = slot;
    slot = nullptr;
    return handle;
}

}  // namespace classlib_detail
