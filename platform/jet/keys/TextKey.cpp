#include "platform/jet/keys/TextKey.h"

#include <string>
#include <string_view>
#include <type_traits>

#include "platform/jet/keys/SortOrderTable.h"

namespace tavrel::jet {
namespace {

constexpr std::uint8_t kEndText = 0x01;
constexpr std::uint8_t kEndValue = 0x00;
// Extra-byte positions without a diacritic; trailing ones (and any trailing
// byte up to this value) are dropped.
constexpr std::uint8_t kExtraPlaceholder = 0x02;
// Unprintable characters: a big-endian position code, this byte, their code.
constexpr unsigned kUnprintableStart = 7;
constexpr unsigned kUnprintableStep = 4;
constexpr unsigned kUnprintableFlag = 0x8000;
constexpr std::uint8_t kUnprintableMid = 0x06;
// Case/width flags: packed three per byte under this prefix, trailing 3s
// dropped, then a fixed suffix (and FF when unprintable codes follow).
constexpr std::uint8_t kFlagBytePrefix = 0x80;
constexpr std::uint8_t kFlagDropped = 0x03;
constexpr std::uint8_t kFlagSuffix[] = {0xFF, 0x02, 0x80, 0xFF, 0x80};
constexpr std::uint8_t kFlagUnprintableSuffix = 0xFF;
// Surrogate halves sort by arithmetic codes and carry this extra byte.
constexpr std::uint8_t kSurrogateExtra = 0x3F;

struct Scratch {
  std::u16string units;
  std::vector<std::uint8_t> extras;
  std::vector<std::uint8_t> unprintables;
  std::vector<std::uint8_t> flags;
};

Scratch& ThreadScratch() {
  thread_local Scratch scratch;
  return scratch;
}

// The code of a surrogate half: high halves sit at a fixed offset, low halves
// at an offset that depends on their place within a block of 1024.
CharCode SurrogateCode(char16_t unit) {
  CharCode code;
  code.cls = CharClass::International;
  unsigned value = unit;
  if (unit < 0xDC00) {
    value -= 10238;
  } else {
    const unsigned within = (unit - 0xDC00u) % 1024;
    unsigned offset = 9984;
    if (within < 8)
      offset = 9992;
    else if (within < 8 + 254)
      offset = 9990;
    else if (within < 8 + 2 * 254)
      offset = 9988;
    else if (within < 8 + 3 * 254)
      offset = 9986;
    value -= offset;
  }
  code.primary_len = 2;
  code.primary[0] = static_cast<std::uint8_t>(value >> 8);
  code.primary[1] = static_cast<std::uint8_t>(value);
  code.extra_len = 1;
  code.extra[0] = kSurrogateExtra;
  return code;
}

void AppendUtf16(std::u16string& out, std::uint32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

}  // namespace

void Utf8ToUtf16(std::string_view s, std::size_t max_units, std::u16string& out) {
  out.clear();
  std::size_t i = 0;
  while (i < s.size() && out.size() < max_units) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    }
    unsigned need = 0;
    std::uint32_t cp = 0, min = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 1, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      need = 2, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      need = 3, cp = b0 & 0x07, min = 0x10000;
    }
    bool ok = need > 0;
    for (unsigned k = 1; ok && k <= need; ++k) {
      if (i + k >= s.size()) {
        ok = false;
        break;
      }
      const auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (b & 0x3F);
    }
    if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000))) ok = false;
    if (!ok) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    AppendUtf16(out, cp);
    i += need + 1;
  }
  if (out.size() > max_units) out.resize(max_units);  // a pair cut at the limit
}

namespace {

// The value's end: descending keys invert their bytes and end on 0x00.
void FinishValue(bool ascending, std::size_t start, std::vector<std::uint8_t>& out) {
  if (!ascending) {
    out.push_back(kEndValue);
    for (std::size_t i = start; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(~out[i]);
  }
  out.push_back(kEndValue);
}

// The common case: text of ASCII characters that have nothing but primary
// bytes (letters, digits, most punctuation). Their key is those bytes and
// the text's end; false (out unchanged) for any other text.
template <typename Char>
bool AppendPlainAsciiKey(const SortTable& table, bool ascending, std::basic_string_view<Char> text,
                         std::vector<std::uint8_t>& out) {
  text = text.substr(0, kMaxTextKeyUnits);
  while (!text.empty() && text.back() == Char(' ')) text.remove_suffix(1);
  const std::size_t start = out.size();
  out.resize(start + text.size() * 2 + 1);
  std::uint8_t* w = out.data() + start;
  for (const Char ch : text) {
    const auto c = static_cast<std::make_unsigned_t<Char>>(ch);
    const SortTable::PlainCode& code = table.Plain(static_cast<unsigned>(c));
    if (c >= 0x80 || code.len == SortTable::kNotPlain) {
      out.resize(start);
      return false;
    }
    // Both bytes are stored; the second is overwritten by the next
    // character when the code has one byte.
    w[0] = code.bytes[0];
    w[1] = code.bytes[1];
    w += code.len;
  }
  *w++ = kEndText;
  out.resize(static_cast<std::size_t>(w - out.data()));
  FinishValue(ascending, start, out);
  return true;
}

}  // namespace

bool AppendTextKeyValue(SortOrder order, bool ascending, const ValueView& value,
                        std::vector<std::uint8_t>& out) {
  if (value.form == ValueView::Form::Utf8 || value.form == ValueView::Form::Utf16) {
    const SortTable& table = SortTableFor(order);
    if (!table.Valid()) return false;
    if (value.form == ValueView::Form::Utf8 ? AppendPlainAsciiKey(table, ascending, value.utf8, out)
                                            : AppendPlainAsciiKey(table, ascending, value.utf16, out))
      return true;
  }
  Scratch& scratch = ThreadScratch();
  std::u16string_view text;
  if (value.form == ValueView::Form::Utf16) {
    text = value.utf16.substr(0, kMaxTextKeyUnits);
  } else if (value.form == ValueView::Form::Utf8) {
    Utf8ToUtf16(value.utf8, kMaxTextKeyUnits, scratch.units);
    text = scratch.units;
  } else {
    return false;
  }
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);

  const SortTable& table = SortTableFor(order);
  if (!table.Valid()) return false;

  const std::size_t start = out.size();
  std::vector<std::uint8_t>& extras = scratch.extras;
  std::vector<std::uint8_t>& unprintables = scratch.unprintables;
  std::vector<std::uint8_t>& flags = scratch.flags;
  extras.clear();
  unprintables.clear();
  flags.clear();
  bool any_extras = false;      // an extra byte or modifier was ever recorded
  std::size_t extra_chars = 0;  // character positions the extras cover
  std::size_t extra_prefix = 0; // 1 when a modifier opened the extras
  std::size_t position = 0;     // characters with primary bytes so far

  CharCode buffer;
  for (const char16_t unit : text) {
    const CharCode& code = (unit >= 0xD800 && unit < 0xE000) ? (buffer = SurrogateCode(unit))
                                                             : table.Find(unit, buffer);
    const std::size_t at = position;
    if (code.primary_len > 0) {
      for (unsigned i = 0; i < code.primary_len; ++i) out.push_back(code.primary[i]);
      ++position;
    }
    if (code.cls == CharClass::Simple || code.cls == CharClass::Ignored) continue;

    const bool modifier = code.cls == CharClass::Modifier && code.code != 0;
    if (code.extra_len > 0 || modifier) {
      any_extras = true;
      if (extra_chars < at) {
        extras.insert(extras.end(), at - extra_chars, kExtraPlaceholder);
        extra_chars = at;
      }
      if (code.extra_len > 0) {
        extras.insert(extras.end(), code.extra, code.extra + code.extra_len);
        ++extra_chars;
      } else if (!extras.empty()) {
        extras.back() = static_cast<std::uint8_t>(extras.back() + code.code);
      } else {
        extras.push_back(code.code);
        extra_prefix = 1;
      }
    }
    if (code.cls == CharClass::Unprintable) {
      // The position counts extra bytes recorded so far plus the characters
      // after them, less a modifier that opened the extras.
      const std::ptrdiff_t place =
          any_extras ? static_cast<std::ptrdiff_t>(extras.size() + at) -
                           static_cast<std::ptrdiff_t>(extra_chars + extra_prefix)
                     : static_cast<std::ptrdiff_t>(at);
      const auto offset = static_cast<std::uint16_t>(
          (static_cast<std::ptrdiff_t>(kUnprintableStart) + static_cast<std::ptrdiff_t>(kUnprintableStep) * place) |
          static_cast<std::ptrdiff_t>(kUnprintableFlag));
      unprintables.push_back(static_cast<std::uint8_t>(offset >> 8));
      unprintables.push_back(static_cast<std::uint8_t>(offset));
      unprintables.push_back(kUnprintableMid);
      unprintables.push_back(code.code);
    }
    if (code.cls == CharClass::InternationalFlag) flags.push_back(code.code);
  }
  out.push_back(kEndText);

  while (!extras.empty() && extras.back() <= kExtraPlaceholder) extras.pop_back();
  const bool has_unprintables = !unprintables.empty();
  const bool has_flags = !flags.empty();
  out.insert(out.end(), extras.begin(), extras.end());
  if (has_flags || has_unprintables) {
    out.push_back(kEndText);
    out.push_back(kEndText);
    if (has_flags) {
      while (!flags.empty() && flags.back() == kFlagDropped) flags.pop_back();
      std::uint8_t packed = kFlagBytePrefix;
      unsigned slot = 0;
      for (const std::uint8_t f : flags) {
        packed = static_cast<std::uint8_t>(packed | (f << (2 * (2 - slot))));
        if (++slot == 3) {
          out.push_back(packed);
          packed = kFlagBytePrefix;
          slot = 0;
        }
      }
      if (slot > 0) out.push_back(packed);
      out.insert(out.end(), std::begin(kFlagSuffix), std::end(kFlagSuffix));
      if (has_unprintables) out.push_back(kFlagUnprintableSuffix);
    }
    if (has_unprintables) {
      out.push_back(kEndText);
      out.insert(out.end(), unprintables.begin(), unprintables.end());
    }
  }

  FinishValue(ascending, start, out);
  return true;
}

}  // namespace tavrel::jet
