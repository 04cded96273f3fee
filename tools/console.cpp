/*
 * Writes messages to standard error and keeps at most one progress line there. Progress marks that
 * line as shown, and Done erases it and clears the mark. Warn and Report call Done first, so their
 * text never lands on a half-overwritten line.
 */
#include "tools/console.h"

#if defined(_WIN32)
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace kvr::tool {

Console::Console(Verbosity verbosity)
    : verbosity_(verbosity), terminal_(isatty(fileno(stderr)) != 0) {}

void Console::Warn(const std::string& text) const {
    if (quiet()) return;
    Done();
    std::fprintf(stderr, "kvr: warning: %s\n", text.c_str());
}

void Console::Report(const std::string& text) const {
    if (quiet()) return;
    Done();
    std::fprintf(stderr, "kvr: %s\n", text.c_str());
}

void Console::Detail(const std::string& text) const {
    if (verbose()) Report(text);
}

void Console::Progress(const std::string& text) const {
    if (quiet() || !terminal_) return;
    // Back to the start of the line, the text, and the rest of any longer line before cleared.
    std::fprintf(stderr, "\rkvr: %s\x1b[K", text.c_str());
    // The line has no newline to push it out of a buffer.
    std::fflush(stderr);
    progressShown_ = true;
}

void Console::Done() const {
    if (!progressShown_) return;
    std::fprintf(stderr, "\r\x1b[K");
    progressShown_ = false;
}

StageTimes::StageTimes() : start_(std::chrono::steady_clock::now()) {}

void StageTimes::End(const char* stage) {
    const auto now = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - start_).count();
    // The next stage starts at the same instant, so no time falls between two stages.
    start_ = now;
    char part[64];
    // A long stage name is cut to fit the 64 bytes.
    std::snprintf(part, sizeof part, "%s%s %.1f ms", text_.empty() ? "" : ", ", stage, ms);
    text_ += part;
}

}  // namespace kvr::tool
