/*
 * Wraps PCRE2 compilation and matching. TRegex compiles in its constructor, always adding UTF mode
 * that accepts invalid UTF-8, and frees the code on destruction. TRegexMatch owns the match data:
 * Match resizes it through Ensure before each run, and the accessors then read groups and the mark
 * from it.
 */
#include "parse/URegex.h"

#include <fmt/format.h>

namespace tavrel::parse {

TRegex::TRegex(std::string_view APattern, uint32_t AOptions) : FPattern(APattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  // The pattern length is passed explicitly, so NUL bytes inside the pattern count as part of it.
  FCode = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(FPattern.data()), FPattern.size(),
                        AOptions | PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
  if (!FCode) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    throw std::invalid_argument(fmt::format("regular expression \"{}\" does not compile at offset {}: {}",
                                            FPattern, offset, reinterpret_cast<const char*>(message)));
  }
  pcre2_pattern_info(FCode, PCRE2_INFO_CAPTURECOUNT, &FCaptureCount);
  // JIT is an optimisation: where it is unavailable the interpreter runs.
  FJit = pcre2_jit_compile(FCode, PCRE2_JIT_COMPLETE) == 0;
}

TRegex::~TRegex() {
  if (FCode) pcre2_code_free(FCode);
}

TRegex::TRegex(TRegex&& AOther) noexcept
    : FPattern(std::move(AOther.FPattern)), FCode(AOther.FCode), FCaptureCount(AOther.FCaptureCount), FJit(AOther.FJit) {
  // The moved-from object keeps no code, so its destructor frees nothing.
  AOther.FCode = nullptr;
}

bool TRegex::Match(std::string_view subject, TRegexMatch& m, std::size_t start) const {
  // One pair for the whole match plus one per group, so a successful match never runs out of
  // pairs.
  m.Ensure(FCaptureCount + 1);
  // Only the view is kept, so the subject must outlive any later reads of the groups.
  m.FSubject = subject;
  auto* s = reinterpret_cast<PCRE2_SPTR>(subject.data());
  int rc = FJit ? pcre2_jit_match(FCode, s, subject.size(), start, 0, m.FData, nullptr)
                : pcre2_match(FCode, s, subject.size(), start, 0, m.FData, nullptr);
  // No match and a match error both leave Count at 0, so Has is then false for every group.
  m.FCount = rc > 0 ? static_cast<uint32_t>(rc) : 0;
  return rc > 0;
}

TRegexMatch::~TRegexMatch() {
  if (FData) pcre2_match_data_free(FData);
}

void TRegexMatch::Ensure(uint32_t pairs) {
  if (FData && FPairs >= pairs) return;
  // Growing frees the old data, so the results of an earlier match are lost.
  if (FData) pcre2_match_data_free(FData);
  FData = pcre2_match_data_create(pairs, nullptr);
  if (!FData) throw std::bad_alloc();
  FPairs = pairs;
}

bool TRegexMatch::Has(uint32_t i) const {
  if (i >= FCount) return false;
  return pcre2_get_ovector_pointer(FData)[2 * i] != PCRE2_UNSET;
}

// Reads the ovector without checks, so `i` must be below the pair count, and Has(i) must be true
// for the offset to be meaningful.
std::size_t TRegexMatch::Start(uint32_t i) const { return pcre2_get_ovector_pointer(FData)[2 * i]; }
std::size_t TRegexMatch::End(uint32_t i) const { return pcre2_get_ovector_pointer(FData)[2 * i + 1]; }

std::string_view TRegexMatch::Group(uint32_t i) const {
  if (!Has(i)) return {};
  return FSubject.substr(Start(i), End(i) - Start(i));
}

std::string_view TRegexMatch::Mark() const {
  if (!FData) return {};
  PCRE2_SPTR mark = pcre2_get_mark(FData);
  if (!mark) return {};
  // A mark name is preceded by its length in the code unit before it.
  return std::string_view(reinterpret_cast<const char*>(mark), mark[-1]);
}

}  // namespace tavrel::parse
