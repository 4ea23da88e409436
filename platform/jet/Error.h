// Errors of the Access file engine.
//
// Every failure that ends an operation (a file that is not an Access database,
// a wrong password, a corrupt page) is thrown as JetError with a message that
// can be shown to the user as it stands. Expected outcomes such as "no table of
// that name" are return values, not exceptions.
#pragma once

#include <stdexcept>
#include <string>

namespace tavrel::jet {

class JetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The file's content contradicts the format (a corrupt or truncated database).
class CorruptError : public JetError {
 public:
  using JetError::JetError;
};

// The database needs a password and none, or a wrong one, was given.
class PasswordError : public JetError {
 public:
  using JetError::JetError;
};

// The file uses a format or feature this engine does not read (Jet 3,
// an unknown encryption scheme).
class UnsupportedError : public JetError {
 public:
  using JetError::JetError;
};

}  // namespace tavrel::jet
