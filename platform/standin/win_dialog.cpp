/*
 * Plays the save dialog from a queue: each valid call records its settings, then takes the oldest
 * scripted answer and copies it to the caller's buffer, or reports a cancel.
 */
#include "platform/standin/win_dialog.h"

#include <cstring>
#include <deque>
#include <utility>

namespace {

struct Dialogs {
    std::deque<std::optional<std::string>> answers;
    std::vector<standin::ShownSaveDialog> shown;
};

Dialogs& TheDialogs() {
    static Dialogs dialogs;
    return dialogs;
}

// A filter is a list of strings, each ended by a zero byte, the list by another.
std::vector<std::string> FilterStrings(LPCSTR filter) {
    std::vector<std::string> strings;
    // Steps over each string and its zero byte; an empty string ends the list, and a null filter
    // gives none.
    for (const char* s = filter; s != nullptr && *s != '\0'; s += std::strlen(s) + 1) {
        strings.emplace_back(s);
    }
    return strings;
}

}  // namespace

BOOL WINAPI GetSaveFileNameA(OPENFILENAMEA* settings) {
    if (settings == nullptr || settings->lpstrFile == nullptr || settings->nMaxFile == 0)
        return FALSE;
    Dialogs& dialogs = TheDialogs();
    // Recorded before the answer is looked at, so cancelled dialogs are listed too and the initial
    // file name is copied before it is overwritten.
    dialogs.shown.push_back({settings->hwndOwner, FilterStrings(settings->lpstrFilter),
                             settings->lpstrFile,
                             settings->lpstrDefExt ? settings->lpstrDefExt : "", settings->Flags});
    std::optional<std::string> answer;
    if (!dialogs.answers.empty()) {
        answer = std::move(dialogs.answers.front());
        dialogs.answers.pop_front();
    }
    // The ending zero needs room as well: a buffer of 10 takes a path of at most 9 characters. An
    // answer that is too long is still used up.
    if (!answer || answer->size() >= settings->nMaxFile) return FALSE;
    std::memcpy(settings->lpstrFile, answer->c_str(), answer->size() + 1);
    return TRUE;
}

namespace standin {

void ScriptSaveDialog(std::optional<std::string> path) {
    TheDialogs().answers.push_back(std::move(path));
}

const std::vector<ShownSaveDialog>& ShownSaveDialogs() {
    return TheDialogs().shown;
}

void ClearShownSaveDialogs() {
    TheDialogs().shown.clear();
}

}  // namespace standin
