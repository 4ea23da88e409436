// Index key encoding: documented entries Access wrote, hand-derived edge
// cases per column kind, and the generated sort-order tables checked code
// unit by code unit against the character tables they were generated from.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "platform/jet/keys/IndexKeys.h"
#include "platform/jet/keys/KeyEncoder.h"
#include "platform/jet/keys/SortOrderTable.h"
#include "platform/jet/keys/TextKey.h"

namespace tavrel::jet {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Hex(const std::string& text) {
  Bytes out;
  std::string digits;
  for (char c : text)
    if (c != ' ') digits.push_back(c);
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return out;
}

std::string ToHex(const Bytes& b) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i) s.push_back(' ');
    s.push_back(digits[b[i] >> 4]);
    s.push_back(digits[b[i] & 15]);
  }
  return s;
}

Bytes Encode(const KeyColumn& column, const ValueView& value) {
  Bytes out;
  EXPECT_TRUE(EncodeKeyColumn(column, value, out));
  return out;
}

KeyColumn Col(ColumnKind kind, bool ascending = true, SortOrder order = SortOrder::GeneralLegacy,
              bool legacy_numeric = false) {
  return KeyColumn{kind, ascending, order, legacy_numeric};
}

// Stored Numeric bytes for an unscaled magnitude that fits 64 bits.
Bytes StoredNumeric(bool negative, std::uint64_t magnitude) {
  Bytes b(17, 0);
  b[0] = negative ? 0x80 : 0x00;
  // Words most significant first, each little-endian: the low 64 bits are
  // words 2 and 3.
  const std::uint32_t hi = static_cast<std::uint32_t>(magnitude >> 32);
  const std::uint32_t lo = static_cast<std::uint32_t>(magnitude);
  for (int i = 0; i < 4; ++i) {
    b[9 + i] = static_cast<std::uint8_t>(hi >> (8 * i));
    b[13 + i] = static_cast<std::uint8_t>(lo >> (8 * i));
  }
  return b;
}

int KindOf(ColumnKind k) { return static_cast<int>(k); }

struct Case {
  const char* name;
  KeyColumn column;
  ValueView value;
  const char* expected;
};

TEST(KeyEncoder, FixedKindsEncodeAsAccessDoes) {
  static const Bytes guid = Hex("33 22 11 00 55 44 77 66 88 99 AA BB CC DD EE FF");
  static const Bytes bin3 = Hex("01 02 03");
  static const Bytes bin8 = Hex("01 02 03 04 05 06 07 08");
  static const Bytes bin9 = Hex("01 02 03 04 05 06 07 08 09");
  static const Bytes num_pos = StoredNumeric(false, 15);
  static const Bytes num_neg = StoredNumeric(true, 15);
  static const std::string ext_text = std::string("0000000000000738000:0000000432001234567:7") + '\0';
  static const Bytes ext(ext_text.begin(), ext_text.end());

  const Case cases[] = {
      {"Long 4813 asc", Col(ColumnKind::Long), ValueView::Int(4813), "7F 80 00 12 CD"},
      {"Long 4813 desc (compIndexTest)", Col(ColumnKind::Long, false), ValueView::Int(4813),
       "80 7F FF ED 32"},
      {"Long min asc", Col(ColumnKind::Long), ValueView::Int(-2147483648LL), "7F 00 00 00 00"},
      {"Integer -1 asc", Col(ColumnKind::Integer), ValueView::Int(-1), "7F 7F FF"},
      {"Byte 5 asc", Col(ColumnKind::Byte), ValueView::Int(5), "7F 05"},
      {"Byte 5 desc", Col(ColumnKind::Byte, false), ValueView::Int(5), "80 FA"},
      {"Currency 1.0 asc", Col(ColumnKind::Currency), ValueView::Int(10000),
       "7F 80 00 00 00 00 00 27 10"},
      {"BigInt -2 desc", Col(ColumnKind::BigInt, false), ValueView::Int(-2),
       "80 80 00 00 00 00 00 00 01"},
      {"Complex 7 asc", Col(ColumnKind::Complex), ValueView::Int(7), "7F 80 00 00 07"},
      {"Double 1.0 asc", Col(ColumnKind::Double), ValueView::Real(1.0), "7F BF F0 00 00 00 00 00 00"},
      {"Double -1.0 asc", Col(ColumnKind::Double), ValueView::Real(-1.0), "7F 40 0F FF FF FF FF FF FF"},
      {"Double 1.0 desc", Col(ColumnKind::Double, false), ValueView::Real(1.0),
       "80 40 0F FF FF FF FF FF FF"},
      {"Double -1.0 desc", Col(ColumnKind::Double, false), ValueView::Real(-1.0),
       "80 BF F0 00 00 00 00 00 00"},
      {"Double 0 asc", Col(ColumnKind::Double), ValueView::Real(0.0), "7F 80 00 00 00 00 00 00 00"},
      {"DateTime 1899-12-29 06:00 asc", Col(ColumnKind::DateTime), ValueView::Real(-1.25),
       "7F 40 0B FF FF FF FF FF FF"},
      {"Single 1.5 asc", Col(ColumnKind::Single), ValueView::Real(1.5), "7F BF C0 00 00"},
      {"Single -1.5 desc", Col(ColumnKind::Single, false), ValueView::Real(-1.5), "80 BF C0 00 00"},
      {"Boolean yes asc", Col(ColumnKind::Boolean), ValueView::Bool(true), "7F 00"},
      {"Boolean no asc", Col(ColumnKind::Boolean), ValueView::Bool(false), "7F FF"},
      {"Boolean yes desc", Col(ColumnKind::Boolean, false), ValueView::Bool(true), "80 FF"},
      {"Boolean null counts as no", Col(ColumnKind::Boolean), ValueView::Null(), "7F FF"},
      {"null asc", Col(ColumnKind::Long), ValueView::Null(), "00"},
      {"null desc", Col(ColumnKind::Text, false), ValueView::Null(), "FF"},
      {"Guid asc in canonical order", Col(ColumnKind::Guid), ValueView::Bytes(guid),
       "7F 00 11 22 33 44 55 66 77 09 88 99 AA BB CC DD EE FF 08"},
      {"Guid desc keeps the 09 marker", Col(ColumnKind::Guid, false), ValueView::Bytes(guid),
       "80 FF EE DD CC BB AA 99 88 09 77 66 55 44 33 22 11 00 F7"},
      {"Binary 3 bytes", Col(ColumnKind::Binary), ValueView::Bytes(bin3), "7F 01 02 03 00 00 00 00 00 03"},
      {"Binary 8 bytes: one full last chunk", Col(ColumnKind::Binary), ValueView::Bytes(bin8),
       "7F 01 02 03 04 05 06 07 08 08"},
      {"Binary 9 bytes", Col(ColumnKind::Binary), ValueView::Bytes(bin9),
       "7F 01 02 03 04 05 06 07 08 09 09 00 00 00 00 00 00 00 01"},
      {"Binary empty", Col(ColumnKind::Binary), ValueView::Bytes({}), "7F"},
      {"Numeric 1.5 asc", Col(ColumnKind::Numeric), ValueView::Bytes(num_pos),
       "7F FF 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 0F"},
      {"Numeric -1.5 asc", Col(ColumnKind::Numeric), ValueView::Bytes(num_neg),
       "7F 00 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF F0"},
      {"Numeric 1.5 desc (ACE)", Col(ColumnKind::Numeric, false), ValueView::Bytes(num_pos),
       "80 00 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF F0"},
      {"Numeric -1.5 desc (ACE)", Col(ColumnKind::Numeric, false), ValueView::Bytes(num_neg),
       "80 FF 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 0F"},
      {"Numeric 1.5 desc (Jet 4)", Col(ColumnKind::Numeric, false, SortOrder::GeneralLegacy, true),
       ValueView::Bytes(num_pos), "80 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF F0"},
      {"Numeric -1.5 desc (Jet 4)", Col(ColumnKind::Numeric, false, SortOrder::GeneralLegacy, true),
       ValueView::Bytes(num_neg), "80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 0F"},
      {"Numeric -1.5 asc (Jet 4)", Col(ColumnKind::Numeric, true, SortOrder::GeneralLegacy, true),
       ValueView::Bytes(num_neg), "7F 00 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF F0"},
      {"DateTimeExt asc", Col(ColumnKind::DateTimeExt), ValueView::Bytes(ext),
       "7F 30 30 30 30 30 30 30 30 09 30 30 30 30 30 37 33 38 09 30 30 30 3A 30 30 30 30 09"
       " 30 30 30 34 33 32 30 30 09 31 32 33 34 35 36 37 3A 09 37 00 00 00 00 00 00 00 02"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToHex(Encode(c.column, c.value)), ToHex(Hex(c.expected))) << c.name;
  }
}

// Keys exist to be compared as unsigned bytes: for values in increasing
// order, ascending keys must increase strictly and descending keys decrease.
TEST(KeyEncoder, KeyBytesSortLikeTheValues) {
  std::vector<Bytes> numerics;
  for (const auto& [neg, mag] : std::vector<std::pair<bool, std::uint64_t>>{
           {true, ~0ULL}, {true, 1ULL << 40}, {true, 256}, {true, 1}, {false, 0}, {false, 1}, {false, 255},
           {false, 1ULL << 33}, {false, ~0ULL}})
    numerics.push_back(StoredNumeric(neg, mag));
  const std::vector<std::pair<ColumnKind, std::vector<ValueView>>> sequences = {
      {ColumnKind::Long, {ValueView::Int(-2147483648LL), ValueView::Int(-65536), ValueView::Int(-1),
                          ValueView::Int(0), ValueView::Int(1), ValueView::Int(255), ValueView::Int(2147483647)}},
      {ColumnKind::Integer, {ValueView::Int(-32768), ValueView::Int(-1), ValueView::Int(0), ValueView::Int(32767)}},
      {ColumnKind::Byte, {ValueView::Int(0), ValueView::Int(1), ValueView::Int(128), ValueView::Int(255)}},
      {ColumnKind::BigInt, {ValueView::Int(INT64_MIN), ValueView::Int(-1), ValueView::Int(0), ValueView::Int(INT64_MAX)}},
      {ColumnKind::Double, {ValueView::Real(-1e300), ValueView::Real(-2.5), ValueView::Real(-1e-300),
                            ValueView::Real(0.0), ValueView::Real(1e-300), ValueView::Real(2.5), ValueView::Real(1e300)}},
      {ColumnKind::Single, {ValueView::Real(-3e38), ValueView::Real(-1.5), ValueView::Real(0.0), ValueView::Real(1.5),
                            ValueView::Real(3e38)}},
      {ColumnKind::DateTime, {ValueView::Real(-657434.0), ValueView::Real(-1.25), ValueView::Real(-0.5),
                              ValueView::Real(0.0), ValueView::Real(45000.75)}},
      {ColumnKind::Boolean, {ValueView::Bool(true), ValueView::Bool(false)}},  // Access sorts Yes (-1) first
      {ColumnKind::Numeric, {}},
      {ColumnKind::Text, {ValueView::Utf8(""), ValueView::Utf8("a"), ValueView::Utf8("ab"), ValueView::Utf8("b"),
                          ValueView::Utf8("ba"), ValueView::Utf8("z")}},
  };
  for (const auto& [kind, given] : sequences) {
    std::vector<ValueView> values = given;
    if (kind == ColumnKind::Numeric)
      for (const Bytes& n : numerics) values.push_back(ValueView::Bytes(n));
    for (bool ascending : {true, false}) {
      for (SortOrder order : {SortOrder::GeneralLegacy, SortOrder::General}) {
        const KeyColumn column = Col(kind, ascending, order);
        // Nulls sort before every value in ascending order, after in descending.
        Bytes previous = Encode(column, ValueView::Null());
        if (kind == ColumnKind::Boolean) previous = ascending ? Bytes{} : Bytes{0xFF, 0xFF, 0xFF};
        for (std::size_t i = 0; i < values.size(); ++i) {
          const Bytes key = Encode(column, values[i]);
          if (ascending)
            EXPECT_LT(previous, key) << KindOf(kind) << " asc, value " << i;
          else
            EXPECT_GT(previous, key) << KindOf(kind) << " desc, value " << i;
          previous = key;
        }
      }
    }
  }
}

TEST(KeyEncoder, RejectsWhatAccessCannotIndexAndLeavesOutputAlone) {
  static const Bytes short_guid(15, 0);
  const struct {
    const char* name;
    KeyColumn column;
    ValueView value;
  } cases[] = {
      {"Ole", Col(ColumnKind::Ole), ValueView::Bytes({})},
      {"Integer out of range", Col(ColumnKind::Integer), ValueView::Int(40000)},
      {"Byte negative", Col(ColumnKind::Byte), ValueView::Int(-1)},
      {"Long given as text", Col(ColumnKind::Long), ValueView::Utf8("12")},
      {"Text given as number", Col(ColumnKind::Text), ValueView::Int(1)},
      {"Guid of 15 bytes", Col(ColumnKind::Guid), ValueView::Bytes(short_guid)},
      {"Numeric of 15 bytes", Col(ColumnKind::Numeric), ValueView::Bytes(short_guid)},
      {"Boolean given as number", Col(ColumnKind::Boolean), ValueView::Int(1)},
  };
  for (const auto& c : cases) {
    Bytes out = {0xAB};
    EXPECT_FALSE(EncodeKeyColumn(c.column, c.value, out)) << c.name;
    EXPECT_EQ(out, Bytes{0xAB}) << c.name;
  }

  // A failing part of a multi-column key undoes the parts before it.
  const KeyColumn columns[] = {Col(ColumnKind::Long), Col(ColumnKind::Integer)};
  const ValueView values[] = {ValueView::Int(1), ValueView::Int(1 << 20)};
  Bytes out = {0xAB};
  EXPECT_FALSE(EncodeKey(columns, values, out));
  EXPECT_EQ(out, Bytes{0xAB});
}

TEST(KeyEncoder, MultiColumnKeyConcatenatesPartsAndRowPointerIsBigEndian) {
  const KeyColumn columns[] = {Col(ColumnKind::Long, false), Col(ColumnKind::Text),
                               Col(ColumnKind::Integer)};
  const ValueView values[] = {ValueView::Int(4813), ValueView::Utf8("b"), ValueView::Null()};
  Bytes out;
  ASSERT_TRUE(EncodeKey(columns, values, out));
  AppendEntryRowPointer(0x012345, 7, out);
  EXPECT_EQ(ToHex(out), "80 7F FF ED 32 7F 4C 01 00 00 01 23 45 07");
}

TEST(KeyEncoder, StoredRowBytesBecomeValues) {
  ValueView v;
  const Bytes long_bytes = Hex("CD 12 00 00");
  ASSERT_TRUE(ValueFromStoredBytes(ColumnKind::Long, long_bytes, v));
  EXPECT_EQ(ToHex(Encode(Col(ColumnKind::Long), v)), "7F 80 00 12 CD");
  const Bytes single_bytes = Hex("00 00 C0 3F");
  ASSERT_TRUE(ValueFromStoredBytes(ColumnKind::Single, single_bytes, v));
  EXPECT_EQ(ToHex(Encode(Col(ColumnKind::Single), v)), "7F BF C0 00 00");
  EXPECT_FALSE(ValueFromStoredBytes(ColumnKind::Long, Hex("01 02"), v));
  EXPECT_FALSE(ValueFromStoredBytes(ColumnKind::Text, Hex("01 02"), v));
}

TEST(TextKey, DocumentedEntriesOfBothSortOrders) {
  const struct {
    const char* name;
    SortOrder order;
    bool ascending;
    std::u16string text;
    const char* expected;
  } cases[] = {
      {"b legacy (testV2003)", SortOrder::GeneralLegacy, true, u"b", "7F 4C 01 00"},
      {"b General (testV2010)", SortOrder::General, true, u"b", "7F 0E 09 01 00"},
      {"ascii legacy", SortOrder::GeneralLegacy, true, u"only ascii chars",
       "7F 64 62 5E 76 07 4A 6B 4D 59 59 07 4D 57 4A 69 6B 01 00"},
      {"diaeresis legacy", SortOrder::GeneralLegacy, true, u"\u00FCmlaut", "7F 6F 60 5E 4A 6F 6D 01 13 00"},
      {"Cyrillic legacy", SortOrder::GeneralLegacy, true, u"\u041C\u0438\u0440", "7F 79 43 79 3B 79 48 01 00"},
      {"emoji General", SortOrder::General, true, u"a\U0001F600a",
       "7F 0E 02 B0 3F B6 FC 0E 02 01 02 3F 3F 00"},
      {"trailing spaces dropped", SortOrder::GeneralLegacy, true, u"b   ", "7F 4C 01 00"},
      {"empty", SortOrder::GeneralLegacy, true, u"", "7F 01 00"},
      {"only spaces", SortOrder::General, true, u"   ", "7F 01 00"},
      {"b legacy desc", SortOrder::GeneralLegacy, false, u"b", "80 B3 FE FF 00"},
      {"upper and lower case share primary bytes", SortOrder::GeneralLegacy, true, u"B", "7F 4C 01 00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToHex(Encode(Col(ColumnKind::Text, c.ascending, c.order), ValueView::Utf16(c.text))),
              ToHex(Hex(c.expected)))
        << c.name;
  }

  // Unprintable codes: the documented entry of "3L952_AB(\u00A5!!V" with the
  // control characters U+001D, U+0002 and U+0005 that it carries.
  const Bytes mixed =
      Encode(Col(ColumnKind::Text), ValueView::Utf16(u"3L9\u001D52\u0002_AB(\u00A5\u0005!!V"));
  const Bytes tail = Hex("71 01 01 01 01 80 13 06 1A 80 1B 06 04 80 2F 06 07 00");
  ASSERT_GE(mixed.size(), tail.size());
  EXPECT_EQ(ToHex(Bytes(mixed.end() - static_cast<std::ptrdiff_t>(tail.size()), mixed.end())), ToHex(tail));
}

TEST(TextKey, Utf8AndUtf16GiveTheSameKeyAndOnly255UnitsCount) {
  for (SortOrder order : {SortOrder::GeneralLegacy, SortOrder::General}) {
    const std::u16string u16 = u"Gr\u00FC\u00DFe \u041C\u0438\u0440 \U0001F600 \u4E2D\u6587-x'y";
    const std::string u8 = "Gr\xC3\xBC\xC3\x9F" "e \xD0\x9C\xD0\xB8\xD1\x80 \xF0\x9F\x98\x80 \xE4\xB8\xAD\xE6\x96\x87-x'y";
    EXPECT_EQ(Encode(Col(ColumnKind::Memo, true, order), ValueView::Utf16(u16)),
              Encode(Col(ColumnKind::Memo, true, order), ValueView::Utf8(u8)));

    const std::u16string long_text(300, u'k');
    EXPECT_EQ(Encode(Col(ColumnKind::Memo, false, order), ValueView::Utf16(long_text)),
              Encode(Col(ColumnKind::Memo, false, order), ValueView::Utf16(long_text.substr(0, 255))));
  }
  // ASCII texts take a shorter way from UTF-8: the same keys as from UTF-16
  // for every ASCII character, trailing spaces, the 255-unit limit, and
  // texts that leave the short way half-way (a control character, a
  // letter with an accent after 255 characters).
  std::string every_ascii;
  for (int c = 1; c < 128; ++c) every_ascii.push_back(static_cast<char>(c));
  const std::string texts[] = {"Customer 00123457 of the benchmark", "", "   ", "trailing  ", "MiXeD cAsE 09",
                               "co-op's  x", every_ascii, "tab\there", std::string(254, 'z') + "  ",
                               std::string(300, 'q') + "\xC3\xA9", "caf\xC3\xA9"};
  for (SortOrder order : {SortOrder::GeneralLegacy, SortOrder::General})
    for (const bool ascending : {true, false})
      for (const std::string& t : texts) {
        std::u16string u16;
        Utf8ToUtf16(t, t.size(), u16);
        EXPECT_EQ(ToHex(Encode(Col(ColumnKind::Text, ascending, order), ValueView::Utf8(t))),
                  ToHex(Encode(Col(ColumnKind::Text, ascending, order), ValueView::Utf16(u16))))
            << t.substr(0, 40) << (ascending ? " ascending" : " descending");
      }
  // Keys the character-by-character way gives for ASCII texts.
  struct Known {
    SortOrder order;
    bool ascending;
    const char* text;
    const char* hex;
  };
  const Known known[] = {
      {SortOrder::GeneralLegacy, false, "Customer 00123457 of the benchmark", "B29094929B9FAE96F8C9C9C7C5C3C1BFBBF89BACF892A8AEF8B3AE9DB2A89FB596A3FEFF00"},
      {SortOrder::GeneralLegacy, false, "trailing  ", "9296B5A6A1A69DAAFEFF00"},
      {SortOrder::GeneralLegacy, true, "Customer 00123457 of the benchmark", "4D6F6B6D64605169073636383A3C3E4044076453076D5751074C51624D57604A695C0100"},
      {SortOrder::GeneralLegacy, true, "trailing  ", "6D694A595E5962550100"},
      {SortOrder::General, false, "Customer 00123457 of the benchmark", "F1F5F160F16EF166F183F1AEF1DEF175F8FDF2E8F2E8F2E6F2E5F2E4F2E3F2E2F2E0F8FDF183F1DCF8FDF166F1D3F1DEF8FDF1F6F1DEF18FF1F5F1D3F1AEF1FDF175F1C9FEFF00"},
      {SortOrder::General, false, "trailing  ", "F166F175F1FDF1CDF1B7F1CDF18FF1DAFEFF00"},
      {SortOrder::General, true, "Customer 00123457 of the benchmark", "0E0A0E9F0E910E990E7C0E510E210E8A07020D170D170D190D1A0D1B0D1C0D1D0D1F07020E7C0E2307020E990E2C0E2107020E090E210E700E0A0E2C0E510E020E8A0E360100"},
      {SortOrder::General, true, "trailing  ", "0E990E8A0E020E320E480E320E700E250100"},
  };
  for (const Known& k : known) {
    Bytes key = Encode(Col(ColumnKind::Text, k.ascending, k.order), ValueView::Utf8(k.text));
    ASSERT_FALSE(key.empty());
    key.erase(key.begin());  // the column's flag byte
    EXPECT_EQ(ToHex(key), ToHex(Hex(k.hex))) << k.text;
  }
  std::u16string units;
  Utf8ToUtf16("a\xFF" "b\xE2\x82", 10, units);
  EXPECT_EQ(units, u"a\uFFFDb\uFFFD\uFFFD");
  Utf8ToUtf16("\xED\xA0\x80", 10, units);  // an encoded surrogate is malformed
  EXPECT_EQ(units.substr(0, 1), u"\uFFFD");
}

TEST(IndexKeys, SchemaColumnsMapToKeyColumnsOrSayWhyNot) {
  const auto column = [](ColumnType type, std::uint16_t lcid = 0, std::uint8_t version = 0) {
    Column c;
    c.name = "c";
    c.type = type;
    c.raw_type = static_cast<std::uint8_t>(type);
    c.sort_lcid = lcid;
    c.sort_version = version;
    return c;
  };
  KeyColumn kc;
  ASSERT_TRUE(KeyColumnFor(column(ColumnType::Text, 1033, 1), false, Version::Ace14, kc));
  EXPECT_EQ(kc.kind, ColumnKind::Text);
  EXPECT_EQ(kc.sort_order, SortOrder::General);
  EXPECT_FALSE(kc.ascending);
  ASSERT_TRUE(KeyColumnFor(column(ColumnType::Numeric), true, Version::Jet4, kc));
  EXPECT_TRUE(kc.legacy_numeric);
  ASSERT_TRUE(KeyColumnFor(column(ColumnType::Numeric), true, Version::Ace12, kc));
  EXPECT_FALSE(kc.legacy_numeric);

  Column unknown = column(ColumnType::Binary);
  unknown.raw_type = 0x48;
  const struct {
    const char* name;
    Column column;
  } refused[] = {
      {"Ole", column(ColumnType::Ole)},
      {"French sort order", column(ColumnType::Text, 1036, 0)},
      {"General 97 (no version)", column(ColumnType::Memo, 1033, 2)},
      {"unknown stored type", unknown},
  };
  for (const auto& r : refused) {
    std::string why;
    EXPECT_FALSE(KeyColumnFor(r.column, true, Version::Ace14, kc, &why)) << r.name;
    EXPECT_FALSE(why.empty()) << r.name;
  }

  // Decoded values become views of the same meaning.
  Value numeric;
  numeric.type = ColumnType::Numeric;
  numeric.is_null = false;
  numeric.decimal.negative = true;
  numeric.decimal.magnitude = 15;
  KeyValueScratch scratch;
  const ValueView v = KeyValueOf(numeric, scratch);
  EXPECT_EQ(ToHex(Bytes(v.bytes.begin(), v.bytes.end())), ToHex(StoredNumeric(true, 15)));
  Value yes_no;
  yes_no.type = ColumnType::Boolean;
  yes_no.boolean = true;
  EXPECT_EQ(KeyValueOf(yes_no, scratch).form, ValueView::Form::Bool);
}

// The generated tables must give every code unit exactly the codes of the
// character tables they came from.
struct ExpectedCode {
  CharCode code;
};

Bytes CodeHex(std::string hex) {
  if (hex.size() % 2) hex.insert(hex.begin(), '0');
  return Hex(hex);
}

CharCode ParseTableLine(const std::string& line) {
  CharCode c;
  std::vector<std::string> parts;
  std::string cur;
  for (char ch : line.substr(1)) {
    if (ch == ',') {
      parts.push_back(cur);
      cur.clear();
    } else if (ch != '\r') {
      cur.push_back(ch);
    }
  }
  parts.push_back(cur);
  const auto set_primary = [&](const std::string& h) {
    const Bytes b = CodeHex(h);
    c.primary_len = static_cast<std::uint8_t>(b.size());
    std::copy(b.begin(), b.end(), c.primary);
  };
  const auto set_extra = [&](const std::string& h) {
    const Bytes b = h.empty() ? Bytes{} : CodeHex(h);
    c.extra_len = static_cast<std::uint8_t>(b.size());
    std::copy(b.begin(), b.end(), c.extra);
  };
  switch (line[0]) {
    case 'S':
      c.cls = CharClass::Simple;
      set_primary(parts[0]);
      break;
    case 'I':
      c.cls = CharClass::International;
      set_primary(parts[0]);
      set_extra(parts[1]);
      break;
    case 'U':
      c.cls = CharClass::Unprintable;
      c.code = CodeHex(parts[0])[0];
      break;
    case 'P':
      c.cls = CharClass::Modifier;
      c.code = CodeHex(parts[0])[0];
      break;
    case 'Z':
      c.cls = CharClass::InternationalFlag;
      set_primary(parts[0]);
      set_extra(parts[1]);
      c.code = parts[2] == "1" ? 2 : 3;
      break;
    default:
      break;
  }
  return c;
}

TEST(SortOrderTables, GeneratedTablesMatchTheCharacterTables) {
  TAVREL_REQUIRE_SHARED();
  const auto dir = test::SharedDir() / "testdata" / "access" / "sortorder";
  const struct {
    SortOrder order;
    const char* basic;
    const char* ext;
  } tables[] = {{SortOrder::GeneralLegacy, "index_codes_genleg.txt", "index_codes_ext_genleg.txt"},
                {SortOrder::General, "index_codes_gen.txt", "index_codes_ext_gen.txt"}};
  for (const auto& t : tables) {
    const SortTable& table = SortTableFor(t.order);
    ASSERT_TRUE(table.Valid());
    std::ifstream basic(dir / t.basic), ext(dir / t.ext);
    if (!basic || !ext) TAVREL_MISSING(std::string("sort-order tables in ") + dir.string());
    std::string line;
    std::size_t mismatches = 0;
    for (std::uint32_t unit = 0; unit < 0x10000; ++unit) {
      if (unit == 0xD800) unit = 0xE000;
      std::istream& in = unit < 0x100 ? static_cast<std::istream&>(basic) : ext;
      ASSERT_TRUE(std::getline(in, line)) << "table ends early at " << unit;
      const CharCode want = ParseTableLine(line);
      const CharCode got = table.Lookup(static_cast<char16_t>(unit));
      const bool same = want.cls == got.cls && want.code == got.code &&
                        Bytes(want.primary, want.primary + want.primary_len) ==
                            Bytes(got.primary, got.primary + got.primary_len) &&
                        Bytes(want.extra, want.extra + want.extra_len) ==
                            Bytes(got.extra, got.extra + got.extra_len);
      if (!same && ++mismatches <= 5) ADD_FAILURE() << "code unit " << unit << ": table line " << line;
    }
    EXPECT_EQ(mismatches, 0u);
  }
}

}  // namespace
}  // namespace tavrel::jet
