// The row encoder's short way for UTF-8 text that is plain ASCII: the same
// stored bytes and the same index key as the text given as UTF-16, for
// texts whose NUL or non-ASCII byte sits anywhere in or after the eight-byte
// words the check reads at a time.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>

#include "platform/jet/keys/KeyEncoder.h"
#include "platform/jet/keys/TextKey.h"
#include "platform/jet/write/RowEncoder.h"

namespace tavrel::jet {
namespace {

TEST(RowEncoder, AsciiTextIsStoredAndKeyedAsItsUtf16Form) {
  std::vector<std::string> texts = {"", "a", "abcdefg", "abcdefgh", "abcdefghi", "Customer 00123457 of the benchmark"};
  for (std::size_t len : {1u, 7u, 8u, 9u, 16u, 17u, 23u})
    for (std::size_t at = 0; at < len; ++at)
      for (const char odd : {'\0', '\x7F', '\x80', '\xC3', '\xFF'}) {
        std::string s(len, 'x');
        s[at] = odd;
        if (odd == '\xC3' && at + 1 < len) s[at + 1] = '\xA9';  // a whole UTF-8 character
        texts.push_back(s);
      }
  std::mt19937 rng(7);
  for (int i = 0; i < 200; ++i) {
    std::string s(rng() % 40, ' ');
    for (char& c : s) c = static_cast<char>(rng() % 128);
    texts.push_back(s);
  }
  for (const bool compressed : {true, false}) {
    ColumnLayout c;
    c.name = "t";
    c.type = ColumnType::Text;
    c.length = 510;
    if (compressed) c.ext_flags = column_flags::kExtCompressedUnicode;
    RowEncoder enc;
    std::mt19937_64 guid_rng(1);
    std::uint32_t counter = 0;
    for (const std::string& s : texts) {
      std::u16string u16;
      Utf8ToUtf16(s, SIZE_MAX, u16);
      PreparedValue from8, from16;
      enc.Prepare("T", c, ValueView::Utf8(s), from8, counter, guid_rng);
      enc.Prepare("T", c, ValueView::Utf16(u16), from16, counter, guid_rng);
      EXPECT_EQ(from8.bytes, from16.bytes) << s;
      KeyColumn k;
      k.kind = ColumnKind::Text;
      std::vector<std::uint8_t> key8, key16;
      const bool ok8 = EncodeKeyColumn(k, RowEncoder::KeyValue(c, from8), key8);
      const bool ok16 = EncodeKeyColumn(k, RowEncoder::KeyValue(c, from16), key16);
      EXPECT_EQ(ok8, ok16) << s;
      EXPECT_EQ(key8, key16) << s;
    }
  }
}

}  // namespace
}  // namespace tavrel::jet

namespace tavrel::jet {
namespace {

// The short way for plain numbers, dates and Yes/No stores what the long
// way stores, and leaves every value it does not take (out of range, another
// form, an AutoNumber) to the long way, whose refusals it must not hide.
TEST(RowEncoder, ShortWayForPlainValuesStoresWhatPrepareStores) {
  struct Case {
    ColumnType type;
    ValueView value;
    bool simple;  // the short way takes it
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {ColumnType::Boolean, ValueView::Bool(true), true},     {ColumnType::Boolean, ValueView::Bool(false), true},
      {ColumnType::Boolean, ValueView::Int(1), false},        {ColumnType::Byte, ValueView::Int(0), true},
      {ColumnType::Byte, ValueView::Int(255), true},          {ColumnType::Byte, ValueView::Int(256), false},
      {ColumnType::Byte, ValueView::Int(-1), false},          {ColumnType::Integer, ValueView::Int(-32768), true},
      {ColumnType::Integer, ValueView::Int(32767), true},     {ColumnType::Integer, ValueView::Int(32768), false},
      {ColumnType::Long, ValueView::Int(INT32_MIN), true},    {ColumnType::Long, ValueView::Int(INT32_MAX), true},
      {ColumnType::Long, ValueView::Int(2147483648LL), false}, {ColumnType::Long, ValueView::Real(3.0), false},
      {ColumnType::Currency, ValueView::Int(-123456789), true}, {ColumnType::Single, ValueView::Real(1.1), true},
      {ColumnType::Single, ValueView::Real(-0.0), true},      {ColumnType::Single, ValueView::Real(3.4028234663852886e38), true},
      {ColumnType::Single, ValueView::Real(3.5e38), false},   {ColumnType::Single, ValueView::Real(inf), false},
      {ColumnType::Double, ValueView::Real(-2.5e300), true},  {ColumnType::Double, ValueView::Real(inf), false},
      {ColumnType::Double, ValueView::Int(7), false},         {ColumnType::DateTime, ValueView::Real(-657434.999988426), true},
      {ColumnType::DateTime, ValueView::Real(2958465.999988426), true},
      {ColumnType::DateTime, ValueView::Real(2958466.0), false}, {ColumnType::DateTime, ValueView::Real(-657435.0), false},
      {ColumnType::Long, ValueView::Null(), false},           {ColumnType::Text, ValueView::Utf8("x"), false},
  };
  RowEncoder enc;
  std::mt19937_64 rng(1);
  for (const Case& k : cases) {
    ColumnLayout c;
    c.name = "c";
    c.type = k.type;
    c.flags = column_flags::kFixed;
    PreparedValue fast, slow;
    fast.bytes = {9, 9, 9};  // left from an earlier row
    const bool took = RowEncoder::PrepareSimple(c, k.value, fast);
    EXPECT_EQ(took, k.simple) << static_cast<int>(k.type);
    if (!took) continue;
    std::uint32_t counter = 0;
    enc.Prepare("T", c, k.value, slow, counter, rng);
    EXPECT_EQ(fast.bytes, slow.bytes) << static_cast<int>(k.type);
    EXPECT_EQ(fast.null, slow.null);
    EXPECT_EQ(fast.inline_long, slow.inline_long);
  }
  ColumnLayout counter_column;
  counter_column.type = ColumnType::Long;
  counter_column.flags = column_flags::kFixed | column_flags::kAutoNumber;
  PreparedValue out;
  EXPECT_FALSE(RowEncoder::PrepareSimple(counter_column, ValueView::Int(5), out));  // moves the counter on
}

}  // namespace
}  // namespace tavrel::jet
