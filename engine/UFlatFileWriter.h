// A file writer that writes text: Open keeps one backup of an earlier file
// (path + ".bak"), writes the byte-order mark of the encoding, and WriteText
// encodes through iconv:
//   "ANSI"                 Windows-1252 (the ANSI code page of the files'
//                          Windows readers); a character it cannot hold
//                          fails the text
//   containing "UTF-8"     UTF-8 ("UTF-8 + BOM" starts with EF BB BF)
//   "Unicode Big Endian"   UTF-16 big-endian, after FE FF
//   anything else          UTF-16 little-endian ("Unicode": after FF FE;
//                          the empty name: no mark)
// Errors: EInOutError naming the file when it cannot be moved, created or
// written; Exception for text the encoding cannot hold.
#pragma once

#include <cstdio>
#include <string_view>

#include "engine/UFileWriter.h"

namespace tavrel {

class TFlatFileWriter : public TFileWriter {
public:
  TFlatFileWriter() = default;
  ~TFlatFileWriter() override;

  // Closes the file.
  void AfterWork() override;

  void Open();
  void WriteText(std::string_view text);
  bool IsOpen() const noexcept { return FStream != nullptr; }

private:
  void CloseStream() noexcept;

  std::FILE* FStream = nullptr;
  void* FConverter = nullptr;  // iconv_t; null for UTF-8
  std::string FEncoded;
};

}  // namespace tavrel
