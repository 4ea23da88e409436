// The row encoder's short way for UTF-8 text that is plain ASCII: the same
// stored bytes and the same index key as the text given as UTF-16, for
// texts whose NUL or non-ASCII byte sits anywhere in or after the eight-byte
// words the check reads at a time.
#include <gtest/gtest.h>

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
