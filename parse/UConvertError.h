// The conversion error of value parsing: a value that cannot be turned into a
// number, a date or a time. Writers catch it and count it as an error of the
// row that carried the value; its message names the value.
#pragma once

#include <stdexcept>
#include <string>

namespace tavrel::parse {

class EConvertError : public std::runtime_error {
 public:
  explicit EConvertError(const std::string& AMessage) : std::runtime_error(AMessage) {}
};

}  // namespace tavrel::parse
