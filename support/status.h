// The result of an operation of our own tools and libraries (not the plug-in's, whose functions
// keep their 0/1 results): success, or failure with a message for the user.
#pragma once

#include <string>
#include <utility>

class [[nodiscard]] Status {
public:
    static Status Ok() { return Status(); }
    static Status Error(std::string message) { return Status(std::move(message)); }

    bool ok() const { return !failed_; }
    const std::string& message() const { return message_; }

private:
    Status() = default;
    explicit Status(std::string message) : failed_(true), message_(std::move(message)) {}

    bool failed_ = false;
    std::string message_;
};

// Returns the status from the enclosing function when it is a failure.
#define KVR_RETURN_IF_ERROR(expression)           \
    do {                                          \
        Status kvr_status_ = (expression);        \
        if (!kvr_status_.ok()) return kvr_status_; \
    } while (false)
