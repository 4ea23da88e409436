// A compiled PCRE2 pattern (8-bit, UTF mode that tolerates invalid UTF-8 in
// subjects, JIT-compiled where the platform allows) and the match data to run
// it with.
//
// Compile a pattern once and keep it: a TRegex is immutable after
// construction and may be shared between threads. A TRegexMatch holds the
// match data of one user and must not be shared; it grows to fit the
// largest pattern it is used with, so it can serve several patterns.
#pragma once

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavrel::parse {

class TRegexMatch;

class TRegex {
 public:
  // Throws std::invalid_argument with PCRE2's message and the offset when the
  // pattern does not compile (a programming error for the built-in patterns).
  explicit TRegex(std::string_view APattern, uint32_t AOptions = 0);
  ~TRegex();
  TRegex(const TRegex&) = delete;
  TRegex& operator=(const TRegex&) = delete;
  TRegex(TRegex&& AOther) noexcept;

  const std::string& Pattern() const { return FPattern; }
  uint32_t CaptureCount() const { return FCaptureCount; }

  // Searches `subject` from byte offset `start`; true on a match, whose
  // groups `m` then holds. Fails only by not matching.
  bool Match(std::string_view subject, TRegexMatch& m, std::size_t start = 0) const;

 private:
  std::string FPattern;
  pcre2_code* FCode = nullptr;
  uint32_t FCaptureCount = 0;
  bool FJit = false;
};

class TRegexMatch {
 public:
  TRegexMatch() = default;
  ~TRegexMatch();
  TRegexMatch(const TRegexMatch&) = delete;
  TRegexMatch& operator=(const TRegexMatch&) = delete;

  // Number of pairs of the last match (group 0 included).
  uint32_t Count() const { return FCount; }
  // True when group `i` took part in the last match.
  bool Has(uint32_t i) const;
  std::size_t Start(uint32_t i) const;
  std::size_t End(uint32_t i) const;
  // The text of group `i` of the last match (empty when unset).
  std::string_view Group(uint32_t i) const;
  // The (*MARK:name) of the last match's path, or empty.
  std::string_view Mark() const;

 private:
  friend class TRegex;
  void Ensure(uint32_t pairs);
  pcre2_match_data* FData = nullptr;
  uint32_t FPairs = 0;
  uint32_t FCount = 0;
  std::string_view FSubject;
};

}  // namespace tavrel::parse
