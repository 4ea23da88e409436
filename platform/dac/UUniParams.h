// Statement parameters by name. SQL texts name parameters as ":name"; the
// layer turns them into positional placeholders for the provider, so a value
// never becomes part of the SQL text.
//
// Owned by the query or statement that holds them; used on one thread.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dac/UFieldType.h"

namespace tavrel::dac {

class TUniParam {
 public:
  // What the value holds; the provider binds it accordingly.
  enum class TValueKind { Null, Integer, Float, Boolean, Text, Bytes };

  explicit TUniParam(std::string name) : FName(std::move(name)) {}

  const std::string& Name() const { return FName; }
  // The declared kind: set by the typed setters, or by SetNull/LoadFromStream.
  TFieldType DataType() const { return FDataType; }
  void SetDataType(TFieldType kind) { FDataType = kind; }

  // Back to NULL without a declared kind.
  void Clear();
  void SetNull(TFieldType kind = ftUnknown);
  void SetAsString(std::string_view text);      // UTF-8 text; kind ftString
  void SetAsWideString(std::string_view text);  // UTF-8 text; kind ftWideString
  // SetAsString and SetAsWideString without a copy: the value refers to
  // `text`, whose bytes the caller keeps alive and unchanged until the
  // statement has run with it (or the parameter gets another value). For
  // callers that bind row after row from buffers of their own.
  void SetAsStringRef(std::string_view text);
  void SetAsWideStringRef(std::string_view text);
  void SetAsInteger(std::int32_t value);
  void SetAsLargeInt(std::int64_t value);
  void SetAsFloat(double value);
  void SetAsBoolean(bool value);
  void SetAsBytes(std::string_view bytes);  // binary; kind ftBlob
  // Reads the rest of the stream as the value, with the given kind. Character
  // kinds expect UTF-8 bytes; binary kinds take them as they are. A stream
  // that fails while reading raises EUniError.
  void LoadFromStream(std::istream& stream, TFieldType kind);

  bool IsNull() const { return FKind == TValueKind::Null; }
  TValueKind ValueKind() const { return FKind; }
  std::int64_t AsInt64() const { return FInt; }
  double AsDouble() const { return FFloat; }
  // The stored values themselves, for providers that bind them in place.
  const std::int64_t& AsInt64Ref() const { return FInt; }
  const double& AsDoubleRef() const { return FFloat; }
  // Text or bytes of a Text/Bytes value.
  std::string_view AsBuffer() const { return FRefers ? FRef : std::string_view(FText); }

 private:
  std::string FName;
  TFieldType FDataType = ftUnknown;
  TValueKind FKind = TValueKind::Null;
  std::int64_t FInt = 0;
  double FFloat = 0;
  std::string FText;
  std::string_view FRef;  // the text of a value set by reference
  bool FRefers = false;
};

// The parameters of one SQL text, in the order of their first appearance.
class TUniParams {
 public:
  size_t Count() const { return FItems.size(); }
  TUniParam& operator[](size_t i) { return FItems[i]; }
  const TUniParam& operator[](size_t i) const { return FItems[i]; }
  // Raises EUniError "Parameter '<name>' not found" when absent; names are
  // compared without regard to case.
  TUniParam& ParamByName(std::string_view name);
  TUniParam* FindParam(std::string_view name);

  // Rebuilds the list for new names, keeping the values of names that stay.
  void Assign(const std::vector<std::string>& names);

 private:
  std::vector<TUniParam> FItems;
};

}  // namespace tavrel::dac
