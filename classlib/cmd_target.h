// Objects that receive messages through a message map: a table of message (and, for
// WM_COMMAND, command identifier) to handler, chained to the map of the base class.
#pragma once

#include <cstddef>

#include "platform/win_api.h"

class CCmdTarget;

struct CPoint : POINT {
    CPoint() : POINT{0, 0} {}
    CPoint(LONG x0, LONG y0) : POINT{x0, y0} {}
};

using VoidHandler = void (CCmdTarget::*)();
using MouseHandler = void (CCmdTarget::*)(UINT, CPoint);

struct MessageMapEntry {
    UINT message;
    UINT commandId;  // WM_COMMAND only
    VoidHandler onVoid;
    MouseHandler onMouse;
};

struct MessageMap {
    const MessageMap* base;
    const MessageMapEntry* entries;
    std::size_t count;
};

// Entries for the handlers of a class T derived from CCmdTarget.
template <class T>
constexpr MessageMapEntry OnMessage(UINT message, void (T::*handler)()) {
    return {message, 0, static_cast<VoidHandler>(handler), nullptr};
}
template <class T>
constexpr MessageMapEntry OnMouseMessage(UINT message, void (T::*handler)(UINT, CPoint)) {
    return {message, 0, nullptr, static_cast<MouseHandler>(handler)};
}
template <class T>
constexpr MessageMapEntry OnCommand(UINT commandId, void (T::*handler)()) {
    return {WM_COMMAND, commandId, static_cast<VoidHandler>(handler), nullptr};
}

class CCmdTarget {
  public:
    CCmdTarget() = default;
    virtual ~CCmdTarget() = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;

    virtual const MessageMap* GetMessageMap() const;

    // The handler for a message, searched from this class's map down to the base maps.
    const MessageMapEntry* FindHandler(UINT message, WPARAM wParam) const;

    static const MessageMap messageMap;
};
