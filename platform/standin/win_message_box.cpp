/*
 * Logs each message box with its texts, its type and the cursor of that moment, shows the record
 * to the observer if one is set, and answers IDOK at once.
 */
#include "platform/standin/win_message_box.h"

#include <utility>

#include "platform/standin/win_cursor.h"

namespace {

struct MessageBoxes {
    std::vector<standin::MessageBoxRecord> log;
    std::function<void(const standin::MessageBoxRecord&)> observer;
};

MessageBoxes& Boxes() {
    static MessageBoxes boxes;
    return boxes;
}

}  // namespace

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    MessageBoxes& boxes = Boxes();
    boxes.log.push_back(
        {owner, text ? text : "", caption ? caption : "", type, standin::CurrentCursor()});
    // The record is logged first, so an observer that reads the log finds this box as its last
    // entry.
    if (boxes.observer) boxes.observer(boxes.log.back());
    return IDOK;
}

namespace standin {

const std::vector<MessageBoxRecord>& MessageBoxLog() {
    return Boxes().log;
}

void ClearMessageBoxLog() {
    Boxes().log.clear();
}

void SetMessageBoxObserver(std::function<void(const MessageBoxRecord&)> observer) {
    Boxes().observer = std::move(observer);
}

}  // namespace standin
