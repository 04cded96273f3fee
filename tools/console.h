// What the tools say on standard error besides their failures: warnings, reports, the time of
// each stage when asked to be verbose, and a progress line, only on a terminal.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace kvr::tool {

enum class Verbosity { Quiet, Normal, Verbose };

class Console {
  public:
    explicit Console(Verbosity verbosity);

    // "kvr: warning: TEXT", unless quiet.
    void Warn(const std::string& text) const;
    // "kvr: TEXT": what a command made, unless quiet.
    void Report(const std::string& text) const;
    // "kvr: TEXT" when verbose.
    void Detail(const std::string& text) const;
    // A line that the next one overwrites, on a terminal only and unless quiet; Done clears it.
    void Progress(const std::string& text) const;
    void Done() const;

    bool verbose() const { return verbosity_ == Verbosity::Verbose; }
    bool quiet() const { return verbosity_ == Verbosity::Quiet; }
    bool terminal() const { return terminal_; }

  private:
    Verbosity verbosity_;
    bool terminal_;
    mutable bool progressShown_ = false;
};

// Times one stage after another for a verbose report: "read 1.2 ms, decode 30.5 ms, ...".
class StageTimes {
  public:
    StageTimes();
    // Ends the stage that ran since the last call (or since construction).
    void End(const char* stage);
    const std::string& text() const { return text_; }

  private:
    std::chrono::steady_clock::time_point start_;
    std::string text_;
};

}  // namespace kvr::tool
