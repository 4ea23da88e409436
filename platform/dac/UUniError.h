// The one exception type of the data-access layer. Its message is the
// database's (or the layer's) own text; callers that re-raise it add the
// failing SQL in front, as the rest of the program expects.
#pragma once

#include <stdexcept>
#include <string>

namespace tavrel::dac {

class EUniError : public std::runtime_error {
 public:
  explicit EUniError(const std::string& message, int errorCode = 0)
      : std::runtime_error(message), FErrorCode(errorCode) {}
  // The server's error number (MySQL errno), 0 for errors of the layer itself.
  int ErrorCode() const noexcept { return FErrorCode; }

 private:
  int FErrorCode;
};

}  // namespace tavrel::dac
