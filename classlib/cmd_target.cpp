/*
 * Finds a message's handler by walking the chained maps; the virtual GetMessageMap picks the
 * start, so a derived class's entry hides a base entry.
 */
#include "classlib/cmd_target.h"

const MessageMap CCmdTarget::messageMap = {nullptr, nullptr, 0};

const MessageMap* CCmdTarget::GetMessageMap() const {
    return &messageMap;
}

const MessageMapEntry* CCmdTarget::FindHandler(UINT message, WPARAM wParam) const {
    for (const MessageMap* map = GetMessageMap(); map != nullptr; map = map->base) {
        for (std::size_t i = 0; i < map->count; ++i) {
            const MessageMapEntry& entry = map->entries[i];
            if (entry.message != message) continue;
            // Commands share one message, so the low word of wParam must match too.
            if (message == WM_COMMAND && entry.commandId != LOWORD(wParam)) continue;
            return &entry;
        }
    }
    return nullptr;
}
