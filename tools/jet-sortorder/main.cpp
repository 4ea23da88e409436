// jet-sortorder: turns the character tables of Access's two text sort orders
// into the compact generated source platform/jet/keys/SortOrderData.cpp.
//
//   jet-sortorder <sortorder-folder> <output.cpp>
//
// The folder holds index_codes_genleg.txt + index_codes_ext_genleg.txt
// ("General legacy") and index_codes_gen.txt + index_codes_ext_gen.txt
// ("General"): one line per UTF-16 code unit, U+0000-00FF in the first file
// and U+0100-FFFF without surrogates in the second. A line is a class letter
// followed by comma-separated hex codes (a hex string of odd length has lost
// its leading zero):
//   X                    ignored
//   S<primary>           simple
//   I<primary>,<extra>   international
//   U<code>              unprintable
//   P<modifier>          modifier of the previous extra byte
//   Z<primary>,[<extra>],[1]   international with case/width flag (1 or other)
// The output format is described in platform/jet/keys/SortOrderTable.h.
// Exit code 0 on success; 1 with a message on stderr otherwise.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/jet/keys/SortOrderTable.h"

namespace {

using tavrel::jet::CharClass;
using tavrel::jet::kMaxExtraBytes;
using tavrel::jet::kMaxPrimaryBytes;
namespace stream = tavrel::jet::sort_stream;

struct Entry {
  std::uint32_t unit = 0;
  CharClass cls = CharClass::Ignored;
  std::vector<std::uint8_t> primary;
  std::vector<std::uint8_t> extra;
  std::uint8_t code = 0;
};

std::vector<std::uint8_t> HexBytes(std::string hex, const std::string& where) {
  if (hex.size() % 2) hex.insert(hex.begin(), '0');
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    std::size_t used = 0;
    unsigned long v = 0;
    try {
      v = std::stoul(hex.substr(i, 2), &used, 16);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used != 2) throw std::runtime_error(where + ": bad hex code \"" + hex + "\"");
    out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}

std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : s) {
    if (c == ',') {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  parts.push_back(cur);
  return parts;
}

Entry ParseLine(std::uint32_t unit, std::string line, const std::string& where) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) throw std::runtime_error(where + ": empty line");
  Entry e;
  e.unit = unit;
  const char kind = line[0];
  const std::vector<std::string> parts = Split(line.substr(1));
  const auto need = [&](std::size_t n) {
    if (parts.size() != n) throw std::runtime_error(where + ": unexpected codes in \"" + line + "\"");
  };
  const auto required = [&](const std::string& hex) {
    if (hex.empty()) throw std::runtime_error(where + ": missing code in \"" + line + "\"");
    return HexBytes(hex, where);
  };
  switch (kind) {
    case 'X':
      e.cls = CharClass::Ignored;
      break;
    case 'S':
      need(1);
      e.cls = CharClass::Simple;
      e.primary = required(parts[0]);
      break;
    case 'I':
      need(2);
      e.cls = CharClass::International;
      e.primary = required(parts[0]);
      e.extra = required(parts[1]);
      break;
    case 'U': {
      need(1);
      e.cls = CharClass::Unprintable;
      const auto b = required(parts[0]);
      if (b.size() != 1) throw std::runtime_error(where + ": unprintable code longer than a byte");
      e.code = b[0];
      break;
    }
    case 'P': {
      need(1);
      e.cls = CharClass::Modifier;
      const auto b = required(parts[0]);
      if (b.size() != 1) throw std::runtime_error(where + ": modifier longer than a byte");
      e.code = b[0];
      break;
    }
    case 'Z':
      need(3);
      e.cls = CharClass::InternationalFlag;
      e.primary = required(parts[0]);
      if (!parts[1].empty()) e.extra = HexBytes(parts[1], where);
      e.code = parts[2] == "1" ? 0x02 : 0x03;
      break;
    default:
      throw std::runtime_error(where + ": unknown class in \"" + line + "\"");
  }
  if (e.primary.size() > kMaxPrimaryBytes || e.extra.size() > kMaxExtraBytes)
    throw std::runtime_error(where + ": codes longer than the table can hold");
  return e;
}

std::vector<Entry> ReadTable(const std::filesystem::path& basic, const std::filesystem::path& ext) {
  std::vector<Entry> entries;
  std::uint32_t unit = 0;
  for (const auto& path : {basic, ext}) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    const std::uint32_t end = unit == 0 ? 0x100 : 0x10000;
    std::string line;
    std::size_t line_no = 0;
    while (unit < end) {
      if (unit == 0xD800) unit = 0xE000;
      if (!std::getline(in, line))
        throw std::runtime_error(path.string() + ": too few lines");
      ++line_no;
      entries.push_back(ParseLine(unit, line, path.string() + ":" + std::to_string(line_no)));
      ++unit;
    }
    while (std::getline(in, line))
      if (!line.empty() && line != "\r") throw std::runtime_error(path.string() + ": too many lines");
  }
  return entries;
}

std::uint64_t ValueOf(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t v = 0;
  for (std::uint8_t b : bytes) v = (v << 8) | b;
  return v;
}

bool SameCodes(const Entry& a, const Entry& b) {
  return a.cls == b.cls && a.primary.size() == b.primary.size() && a.extra == b.extra && a.code == b.code;
}

// Encodes the run stream; returns the number of runs.
std::size_t EncodeRuns(const std::vector<Entry>& entries, std::string& out) {
  std::uint64_t last_value[kMaxPrimaryBytes + 1] = {};
  std::size_t runs = 0;
  std::size_t i = 0;
  while (i < entries.size()) {
    const Entry& first = entries[i];
    const std::uint64_t base = ValueOf(first.primary);
    std::size_t n = 1;
    std::int64_t step = 0;
    while (i + n < entries.size()) {
      const Entry& next = entries[i + n];
      if (next.unit != first.unit + n || !SameCodes(first, next)) break;
      const std::int64_t d = static_cast<std::int64_t>(ValueOf(next.primary) - ValueOf(entries[i + n - 1].primary));
      if (n == 1) {
        step = d;
      } else if (d != step) {
        break;
      }
      ++n;
    }
    if (n == 1) step = 0;
    const auto len = static_cast<unsigned>(first.primary.size());
    out.push_back(static_cast<char>(static_cast<unsigned>(first.cls) | (len << 3) | (n > 1 ? 0x80 : 0)));
    if (n > 1) {
      stream::PutVarint(n - 1, out);
      stream::PutVarint(stream::ZigZag(step), out);
    }
    if (len > 0) {
      stream::PutVarint(stream::ZigZag(static_cast<std::int64_t>(base - last_value[len])), out);
      last_value[len] = base + static_cast<std::uint64_t>(step) * (n - 1);
    }
    switch (first.cls) {
      case CharClass::International:
      case CharClass::InternationalFlag:
        out.push_back(static_cast<char>(first.extra.size() | (first.code == 0x02 ? 0x10 : 0)));
        for (std::uint8_t b : first.extra) out.push_back(static_cast<char>(b));
        break;
      case CharClass::Unprintable:
      case CharClass::Modifier:
        out.push_back(static_cast<char>(first.code));
        break;
      case CharClass::Ignored:
      case CharClass::Simple:
        break;
    }
    ++runs;
    i += n;
  }
  return runs;
}

void WriteTable(std::ostream& os, const char* name, const std::vector<Entry>& entries) {
  std::string bytes;
  const std::size_t runs = EncodeRuns(entries, bytes);
  const std::string text = stream::Base64Encode(bytes);
  constexpr std::size_t kLine = 96;
  const std::size_t chunks = (text.size() + kLine - 1) / kLine;
  os << "\n// " << entries.size() << " code units in " << runs << " runs, " << bytes.size()
     << " bytes.\nconst char* const k" << name << "Chunks[] = {\n";
  for (std::size_t i = 0; i < text.size(); i += kLine) os << "    \"" << text.substr(i, kLine) << "\",\n";
  os << "};\nconst EncodedSortTable k" << name << " = {k" << name << "Chunks, " << chunks << ", " << runs
     << "};\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: jet-sortorder <sortorder-folder> <output.cpp>\n";
    return 1;
  }
  try {
    const std::filesystem::path dir = argv[1];
    const auto legacy = ReadTable(dir / "index_codes_genleg.txt", dir / "index_codes_ext_genleg.txt");
    const auto general = ReadTable(dir / "index_codes_gen.txt", dir / "index_codes_ext_gen.txt");
    std::ostringstream os;
    os << "// Generated by tools/jet-sortorder from the character tables of Access's\n"
          "// \"General legacy\" and \"General\" text sort orders. Do not edit; regenerate with\n"
          "//   jet-sortorder <folder with index_codes_*.txt> platform/jet/keys/SortOrderData.cpp\n"
          "// (the build target jet_sortorder_regenerate runs exactly that).\n"
          "// Format: see SortOrderTable.h.\n"
          "#include \"platform/jet/keys/SortOrderTable.h\"\n\n"
          "namespace tavrel::jet::sort_data {\n";
    WriteTable(os, "GeneralLegacy", legacy);
    WriteTable(os, "General", general);
    os << "\n}  // namespace tavrel::jet::sort_data\n";
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << os.str();
    if (!out.flush()) throw std::runtime_error(std::string("cannot write ") + argv[2]);
  } catch (const std::exception& e) {
    std::cerr << "jet-sortorder: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
