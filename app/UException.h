// The exception types of the system's own code.
//
// Failures that end an operation are exceptions carrying a complete message
// (a short English sentence that callers log or show as it is). Expected
// outcomes ("not found", "value not representable") are return values instead.
#pragma once

#include <stdexcept>
#include <string>

namespace tavrel {

// Base of every failure the program reports by message.
class Exception : public std::runtime_error {
public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// A silent abort: ends the current operation without reporting anything
// (the caller has already told the user, or there is nothing to tell).
class EAbort : public Exception {
public:
  EAbort() : Exception("Operation aborted") {}
};

// The program could not be set up to do what was asked: a start-up step
// failed, or the window front end cannot start (no display, no usable window
// system). main ends the process with exit code 6 (StartupFailed) and prints
// the message on stderr.
class EStartupError : public Exception {
public:
  explicit EStartupError(const std::string& message) : Exception(message) {}
};

// What was asked needs a part this build does not have (the window front
// end of a command-line-only build). main ends the process with exit code 5
// (NotBuilt) and prints the message on stderr.
class ENotBuiltError : public Exception {
public:
  explicit ENotBuiltError(const std::string& message) : Exception(message) {}
};

// A file could not be opened, read or written; the message names the file and
// the system's reason.
class EInOutError : public Exception {
public:
  explicit EInOutError(const std::string& message) : Exception(message) {}
};

}  // namespace tavrel
