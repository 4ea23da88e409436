// Delimited text lines: each value between quotes (a double quote inside it
// doubled), CR turned into a blank and LF removed, separated by the
// separator; an optional header line of the field names. The bad-record
// file is written with it. NULL is written as an empty quoted value and
// binary data as hexadecimal digits.
#pragma once

#include "engine/UFlatFileWriter.h"

namespace tavrel {

class TTxtWriter : public TFlatFileWriter {
public:
  // Open, then the header line when the header flag is set.
  void BeforeWork() override;
  void BeginRecord() override { FCurrent.clear(); }
  void SetValue(int column, const TFieldValue& value) override;
  void Write() override;

  void SetSeparator(std::string separator) { FSeparator = std::move(separator); }
  void SetQuote(char quote) { FQuote = std::string(1, quote); }
  void SetHeader(bool header) noexcept { FHeader = header; }
  void SetSourceFieldNames(std::vector<std::string> names) { FSourceFieldNames = std::move(names); }

private:
  std::string FSeparator = ",";
  std::string FQuote = "\"";
  bool FHeader = false;
  bool FTrailingSeparator = false;
  bool FQuoteAll = true;
  bool FCleanLineBreaks = true;
  std::string FHex;
};

}  // namespace tavrel
