#pragma once
// The exception of a conversion that cannot deliver its result, such as a
// path that is not valid UTF-8 or does not fit its buffer.  Its message is the
// text the user or the log is shown.

#include <stdexcept>
#include <string>

class EConvertError : public std::runtime_error {
public:
    explicit EConvertError(const std::string& message) : std::runtime_error(message) {}
    explicit EConvertError(const char* message) : std::runtime_error(message) {}
};
