#include "engine/UTxtWriter.h"

namespace tavrel {

void TTxtWriter::BeforeWork() {
  Open();
  if (!FHeader) return;
  std::string line;
  for (size_t i = 0; i < FFieldNames.size(); ++i) {
    line += FQuote + FFieldNames[i] + FQuote;
    if (i + 1 < FFieldNames.size() || FTrailingSeparator) line += FSeparator;
  }
  line += "\r\n";
  WriteText(line);
}

void TTxtWriter::SetValue(int column, const TFieldValue& value) {
  const std::string_view text = ValueText(value, FHex);
  const auto i = static_cast<size_t>(column);
  bool numeric = false;
  if (!FQuoteAll && i < FSourceFieldNames.size()) {
    const auto it = FSourceFieldKinds.find(FSourceFieldNames[i]);
    numeric = it != FSourceFieldKinds.end() && IsNumericKind(it->second);
  }
  if (numeric) {
    FCurrent += text;
  } else {
    FCurrent += FQuote;
    for (char c : text) {
      if (FCleanLineBreaks && c == '\n') continue;
      if (FCleanLineBreaks && c == '\r') c = ' ';
      if (c == '"' && FQuote == "\"") FCurrent += '"';
      FCurrent += c;
    }
    FCurrent += FQuote;
  }
  if (i + 1 < FFieldNames.size() || FTrailingSeparator) FCurrent += FSeparator;
}

void TTxtWriter::Write() {
  FCurrent += "\r\n";
  WriteText(FCurrent);
}

}  // namespace tavrel
