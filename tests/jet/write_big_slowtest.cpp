// Large writes: long values of several megabytes through all three readers,
// and a table of a million rows with two indexes that `check` accepts.
#include <gtest/gtest.h>

#include <filesystem>

#include "JetTestUtil.h"
#include "platform/jet/Check.h"
#include "platform/jet/Database.h"
#include "platform/jet/RowCursor.h"
#include "platform/jet/write/Writer.h"

namespace tavrel::jet::test {
namespace {

namespace fs = std::filesystem;

// Writes two large tables with DatabaseWriter and reads them back, with each file written and
// closed in its own scope before it is reopened and passed through CheckDatabase. The first table
// holds a memo of about two megabytes and an OLE value of three megabytes, compared through
// Database, the node read_rows.mjs script and mdb-export. The second holds kMillionOrLess rows
// with a primary key and a customer index, and its row count and last autonumber are checked. Hex
// writes bytes as lowercase hex, high nibble first, so 0xA5 becomes "a5"; mdb-reader's output is
// compared against that form.
std::string Hex(std::span<const std::uint8_t> b) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  s.reserve(b.size() * 2);
  for (auto x : b) {
    s += digits[x >> 4];
    s += digits[x & 15];
  }
  return s;
}

TEST(WriteBig, LongValuesOfSeveralMegabytesReadBackEverywhere) {
  const fs::path file = ::tavrel::test::ScratchDir("jet-write-big-values") / "big.mdb";
  std::string memo;
  // The memo grows until it reaches at least 2,000,000 bytes, and each line carries multi-byte
  // UTF-8 characters.
  for (int i = 0; memo.size() < 2'000'000; ++i) memo += "line " + std::to_string(i) + " of a long memo, ä€\n";
  std::vector<std::uint8_t> ole(3 * 1024 * 1024 + 3);
  // A byte pattern derived from each index, so a shifted or truncated chunk cannot compare equal
  // by accident.
  for (std::size_t i = 0; i < ole.size(); ++i) ole[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
  {
    auto w = DatabaseWriter::Create(file);
    const TableHandle h = w->CreateTable(
        TableSpec{"Big", {{"id", ColumnType::Long}, {"memo", ColumnType::Memo}, {"ole", ColumnType::Ole}}, {}});
    const ValueView row1[] = {ValueView::Int(1), ValueView::Utf8(memo), ValueView::Bytes(ole)};
    // The second row holds short text and a null OLE value, so the read back also covers nulls
    // after a long value.
    const ValueView row2[] = {ValueView::Int(2), ValueView::Utf8("small"), ValueView::Null()};
    w->Insert(h, row1);
    w->Insert(h, row2);
    w->Close();
  }
  auto db = Database::Open(file);
  for (const auto& p : CheckDatabase(*db)) ADD_FAILURE() << p.table << ": " << p.message;
  {
    auto cur = db->Rows(db->Table("Big"));
    ASSERT_TRUE(cur->Next());
    // EXPECT_TRUE rather than EXPECT_EQ, so a failure does not print two megabytes of text.
    EXPECT_TRUE(cur->Get(1).text == memo);
    EXPECT_TRUE(std::equal(ole.begin(), ole.end(), cur->Get(2).bytes.begin(), cur->Get(2).bytes.end()));
    ASSERT_TRUE(cur->Next());
    EXPECT_EQ(cur->Get(1).text, "small");
    EXPECT_TRUE(cur->Get(2).is_null);
  }
  const std::string modules = ::tavrel::test::EnvOr("TAVREL_NODE_MODULES");
  if (!HaveProgram("node") || modules.empty() || !fs::exists(fs::path(modules) / "mdb-reader"))
    TAVREL_MISSING("node with mdb-reader");
  const std::string script = (::tavrel::test::SourceDir() / "tests" / "jet" / "read_rows.mjs").string();
  // The script prints one JSON object per row; only the first line, row 1, is parsed.
  const auto out = RunCommand("node " + ShellQuote(script) + " " + ShellQuote(file.string()) + " Big");
  ASSERT_TRUE(out.has_value());
  std::vector<std::pair<std::string, JsonScalar>> obj;
  const std::size_t nl = out->find('\n');
  ASSERT_TRUE(ParseFlatObject(std::string_view(*out).substr(0, nl), obj));
  ASSERT_EQ(obj.size(), 3u);
  EXPECT_TRUE(obj[1].second.text == memo);
  // mdb-reader hands the OLE value over as lowercase hex.
  EXPECT_TRUE(obj[2].second.text == Hex(ole));
  if (!HaveProgram("mdb-export")) TAVREL_MISSING("mdb-export (Debian package mdbtools)");
  // -H drops the header, -Q the quotes, -d sets the separator to "|" and -b hex writes binary as
  // hex.
  const auto exported = RunCommand("mdb-export -H -Q -d '|' -b hex " + ShellQuote(file.string()) + " Big");
  ASSERT_TRUE(exported.has_value());
  // mdb-export cuts text at 199,999 bytes; the OLE value comes out whole.
  EXPECT_EQ(exported->substr(0, 2 + 199999), "1|" + memo.substr(0, 199999));
  // mdb-export's hex is uppercase, so the expected string is converted to match it.
  std::string upper = Hex(ole);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The OLE value is the last field of its row, so a newline must follow it.
  EXPECT_NE(exported->find("|" + upper + "\n"), std::string::npos);
}

// Sanitizer builds run ten times slower: they check the same paths with a
// tenth of the rows.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kMillionOrLess = 100'000;
#else
constexpr int kMillionOrLess = 1'000'000;
#endif

TEST(WriteBig, AMillionRowsWithTwoIndexes) {
  const fs::path file = ::tavrel::test::ScratchDir("jet-write-million") / "million.mdb";
  constexpr int kRows = kMillionOrLess;
  {
    auto w = DatabaseWriter::Create(file);
    const TableHandle h = w->CreateTable(TableSpec{
        "Orders",
        {{"id", ColumnType::Long, 0, 18, 0, true, true},
         {"customer", ColumnType::Text, 50},
         {"amount", ColumnType::Currency},
         {"ordered", ColumnType::DateTime}},
        {{"PrimaryKey", {{"id", true}}, true}, {"customer", {{"customer", true}}}}});
    std::string customer;
    for (int i = 0; i < kRows; ++i) {
      // Multiplying by 7919 before taking the remainder scatters the names: i=1 gives "Customer
      // 7919" and i=2 gives "Customer 15838", so the customer index receives keys out of order.
      customer = "Customer " + std::to_string((i * 7919u) % 100000u);
      // A null id lets the writer assign the autonumber; amount and ordered change with each row.
      const ValueView v[] = {ValueView::Null(), ValueView::Utf8(customer), ValueView::Int(i * 125LL),
                             ValueView::Real(40000 + i / 1000.0)};
      w->Insert(h, v);
    }
    w->Close();
  }
  // The file must stay under 2 GiB, which is 2ull << 30 bytes.
  EXPECT_LT(fs::file_size(file), 2ull << 30);
  auto db = Database::Open(file);
  for (const auto& p : CheckDatabase(*db)) ADD_FAILURE() << p.table << ": " << p.message;
  const TableDef& t = db->Table("Orders");
  EXPECT_EQ(t.stored_row_count, static_cast<std::uint32_t>(kRows));
  // The first autonumber is 1, so after kRows inserts the last one equals kRows.
  EXPECT_EQ(t.last_autonumber, static_cast<std::uint32_t>(kRows));
  if (HaveProgram("mdb-export")) {
    const auto out = RunCommand("mdb-export -H " + ShellQuote(file.string()) + " Orders | tail -n 1");
    ASSERT_TRUE(out.has_value());
    // The last exported line is the last row written, and its id comes first.
    EXPECT_EQ(out->substr(0, out->find(',')), std::to_string(kRows));
  }
}

}  // namespace
}  // namespace tavrel::jet::test
