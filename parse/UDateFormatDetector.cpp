/*
 * Names the date format of one value by matching its normalised text against an ordered table of
 * candidate patterns, and the first candidate that matches wins. Raw candidates are written with
 * shorthand such as {Y4}, which Expand replaces with block texts when the table is compiled; that
 * happens once, on first use, and the table is then shared. Detect asks every candidate at once
 * through one combined expression, while DetectEachCandidate loops over them; both give the same
 * answer. Both reuse the detector's own buffer and match data, so each call overwrites the last
 * one's scratch state.
 */
#include "parse/UDateFormatDetector.h"

#include <charconv>
#include <memory>

#include "parse/UParseText.h"

namespace tavrel::parse {

namespace {

// The candidates, in the order they are tried. {..} are the building blocks
// (and the AM/PM and time-zone pieces), written out when the table is built.
struct TRawCandidate {
  // The name Detect returns; the parser also keys its pattern and display maps by this text.
  std::string_view FFormat;
  std::string_view FPattern;
};

// Order decides ties, because the first match wins: "03/04/2024" fits both "mm/dd/yyyy" and
// "dd/mm/yyyy" and is named by the earlier one, "mm/dd/yyyy". "25/04/2024" fails the month block,
// which accepts only 1[0-2] or 0?[0-9], so it falls through to "dd/mm/yyyy". Patterns are matched
// against upper-cased text, which is why their literal letters (T, Z, UTC, GMT, ISODATE) are
// upper-case.
constexpr TRawCandidate kRawCandidates[] = {
    {"dd/mon/yyyy:hh24:mi:ss TZR", R"x(^{D}/{MW}/{Y4}:{H}:{MI}:{S}\s+{TZ}$)x"},
    {"mon dd yyyy hh:miAM", R"x(^{MW}\s+{D}\s+{Y4}\s+{H}:{MI}{AP}$)x"},
    {"mm/dd/yyyy", R"x(^{M}/{D}/{Y4}$)x"},
    {"yyyy.mm.dd", R"x(^{Y4}\.{M}\.{D}$)x"},
    {"dd/mm/yyyy", R"x(^{D}/{M}/{Y4}$)x"},
    {"dd.mm.yyyy", R"x(^{D}\.{M}\.{Y4}$)x"},
    {"dd-mm-yyyy", R"x(^{D}-{M}-{Y4}$)x"},
    {"dd mon yyyy", R"x(^{D}\s+{MW}\s+{Y4}$)x"},
    {"mon dd, yyyy", R"x(^{MW}\s+{D},\s+{Y4}$)x"},
    {"hh24:mi:ss", R"x(^{H}:{MI}:{S}$)x"},
    {"mon dd yyyy hh:mi:ss:fffAM", R"x(^{MW}\s+{D}\s+{Y4}\s+{H}:{MI}:{S}:{F3}{AP}$)x"},
    {"mm-dd-yyyy", R"x(^{M}-{D}-{Y4}$)x"},
    {"yyyy/mm/dd", R"x(^{Y4}/{M}/{D}$)x"},
    {"yyyymmdd", R"x(^(19|20){Y2}{M2}{D2}$)x"},
    {"yyyymmddhh24miss", R"x(^{Y4}{M2}{D2}{H}{MI}{S}$)x"},
    {"dd mon yyyy hh24:mi:ss:fff", R"x(^{D}\s+{MW}\s+{Y4}\s+{H}:{MI}:{S}:{F3}$)x"},
    {"hh24:mi:ss:fff", R"x(^{H}:{MI}:{S}:{F3}$)x"},
    {"hh24:mi:ss AM", R"x(^{H}:{MI}:{S}\s+{AP}$)x"},
    {"yyyy-mm-dd hh24:mi:ss", R"x(^{Y4}-{M}-{D}\s+{H}:{MI}:{S}$)x"},
    {"yyyy-mm-dd hh24:mi", R"x(^{Y4}-{M}-{D}\s+{H}:{MI}$)x"},
    {"yyyymmdd hh24:mi:ss", R"x(^{Y4}{M2}{D2}\s+{H}:{MI}:{S}$)x"},
    {"yyyy-mm-dd hh24:mi:ss.f", R"x(^{Y4}-{M}-{D}\s+{H}:{MI}:{S}\.(\d)$)x"},
    {"yyyy-mm-dd hh24:mi:ss.ff", R"x(^{Y4}-{M}-{D}\s+{H}:{MI}:{S}\.{Y2}$)x"},
    {"yyyy-mm-dd hh24:mi:ss.fff", R"x(^{Y4}-{M}-{D}\s+{H}:{MI}:{S}\.{F3}$)x"},
    {"yyyy-mm-ddThh24:mi:ss.fff", R"x(^{Y4}-{M}-{D}T{H}:{MI}:{S}\.{F3}$)x"},
    {"yyyy.mm.dd hh24:mi:ss.fff", R"x(^{Y4}.{M}.{D}\s+{H}:{MI}:{S}\.{F3}$)x"},
    {"yyyy mm dd hh24:mi:ss", R"x(^{Y4}\s+{M}\s+{D}\s+{H}:{MI}:{S}$)x"},
    {"mm/dd/yy", R"x(^{M}/{D}/{Y2}$)x"},
    {"yy.mm.dd", R"x(^{Y2}\.{M}\.{D}$)x"},
    {"dd/mm/yy", R"x(^{D}/{M}/{Y2}$)x"},
    {"dd.mm.yy", R"x(^{D}\.{M}\.{Y2}$)x"},
    {"dd-mm-yy", R"x(^{D}-{M}-{Y2}$)x"},
    {"dd mon yy", R"x(^{D}\s+{MW}\s+{Y2}$)x"},
    {"mon dd, yy", R"x(^{MW}\s+{D},\s+{Y2}$)x"},
    {"mm-dd-yy", R"x(^{M}-{D}-{Y2}$)x"},
    {"yy/mm/dd", R"x(^{Y2}/{M}/{D}$)x"},
    {"yymmdd", R"x(^{Y2}{M2}{D2}$)x"},
    {"yyyymm", R"x(^{Y4}{M2}$)x"},
    {"yyyy-mm", R"x(^{Y4}-{M2}$)x"},
    {"mm/dd/yy hh:mi:ss AM", R"x(^{M}/{D}/{Y2}\s+{H}:{MI}:{S}\s+{AP}$)x"},
    {"yyyy-mm-dd", R"x(^{Y4}-{M}-{D}$)x"},
    {"dd/mm/yyyy hh24:mi:ss", R"x(^{D}/{M}/{Y4}\s+{H}:{MI}:{S}$)x"},
    {"mm.dd.yyyy hh24.mi.ss", R"x(^{M}\.{D}\.{Y4}\s+{H}\.{MI}\.{S}$)x"},
    {"yyyy/mm/dd hh24:mi", R"x(^{Y4}/{M}/{D}\s+{H}:{MI}$)x"},
    {"dd/mm/yyyy hh24:mi", R"x(^{D}/{M}/{Y4}\s+{H}:{MI}$)x"},
    {"dd-mon-yy", R"x(^{D}-{MW}-{Y2}$)x"},
    {"yyyy/mm/dd AM hh:mi:ss", R"x(^{Y4}/{M}/{D}\s+{AP}\s+{H}:{MI}:{S}$)x"},
    {"yyyy-mm-dd AM hh:mi:ss", R"x(^{Y4}-{M}-{D}\s+{AP}\s+{H}:{MI}:{S}$)x"},
    {"yyyy-mm-dd-hh24.mi.ss.ffffff", R"x(^{Y4}-{M}-{D}-{H}\.{MI}\.{S}\.{F6}$)x"},
    {"yyyy-mm-dd hh24:mi:ss.ffffff", R"x(^{Y4}-{M}-{D}\s+{H}:{MI}:{S}\.{F6}$)x"},
    {"yyyy-mm-dd hh24:mi:ss.fffffff", R"x(^{Y4}-{M}-{D}\s+{H}:{MI}:{S}\.{F7}$)x"},
    {"yyyy-mm-dd hh24:mi:ss.fffffffff", R"x(^{Y4}-{M}-{D}\s+{H}:{MI}:{S}\.{F9}$)x"},
    {"yyyy-mm-dd hh24:mi:ss.fffffff TZR", R"x(^{Y4}-{M}-{D}\s+{H}:{MI}:{S}\.{F7}\s+{TZ}$)x"},
    {"yyyy-mm-dd hh24:mi:ss.ffffffTZR", R"x(^{Y4}-{M}-{D}\s+{H}:{MI}:{S}\.{F6}{TZ}$)x"},
    {"dy, dd mon yyyy", R"x(^\w{3},\s+{D}\s+{MW}\s+{Y4}$)x"},
    {"dy, dd mon yyyy hh24:mi:ss TZR", R"x(^\w{3},\s+{D}\s+{MW}\s+{Y4}\s+{H}:{MI}:{S}\s+{TZ}$)x"},
    {"dy mon dd yyyy hh24:mi:ss GMTTZR", R"x(^\w{3}\s+{MW}\s+{D}\s+{Y4}\s+{H}:{MI}:{S}\s+(GMT){TZ}$)x"},
    {"dy mon dd hh24:mi:ss TZR yyyy", R"x(^\w{3}\s+{MW}\s+{D}\s+{H}:{MI}:{S}\s+{TZ}\s+{Y4}$)x"},
    {"ISODate", R"x(^ISODATE)x"},
    {"yyyy-mm-dd hh24:mi:ssTZR", R"x(^{Y4}-{M}-{D}\s+{H}:{MI}:{S}{TZ}$)x"},
    {"yyyy-mm-dd hh24:mi:ssZ", R"x(^{Y4}-{M}-{D}\s+{H}:{MI}:{S}Z$)x"},
    {"yyyy-mm-ddThh24:mi:ssZ", R"x(^{Y4}-{M}-{D}T{H}:{MI}:{S}Z$)x"},
    {"yyyy-mm-ddThh24:mi:ss.fffZ", R"x(^{Y4}-{M}-{D}T{H}:{MI}:{S}\.{F3}Z$)x"},
    {"yyyy-mm-ddThh24:mi:ss.ffffffZ", R"x(^{Y4}-{M}-{D}T{H}:{MI}:{S}\.{F6}Z$)x"},
    {"yyyy-mm-ddThh24:mi:ss.ffffff", R"x(^{Y4}-{M}-{D}T{H}:{MI}:{S}\.{F6}$)x"},
    {"yyyy-mm-ddThh24:mi:ss", R"x(^{Y4}-{M}-{D}T{H}:{MI}:{S}$)x"},
    {"yyyy-mm-ddThh24:mi:ssTZR", R"x(^{Y4}-{M}-{D}T{H}:{MI}:{S}{TZ}$)x"},
    {"yyyy-mm-ddThh24:mi:ss.fffTZR", R"x(^{Y4}-{M}-{D}T{H}:{MI}:{S}\.{F3}{TZ}$)x"},
    {"dd.mm.yyyy.", R"x(^{D}\.{M}\.{Y4}\.$)x"},
    {"dd.mm.yyyy. hh24:mi:ss", R"x(^{D}\.{M}\.{Y4}\.\s+{H}:{MI}:{S}$)x"},
    {"dd.mm.yyyy hh24:mi:ss", R"x(^{D}\.{M}\.{Y4}\s+{H}:{MI}:{S}$)x"},
    {"yyyy/mm/dd hh24:mi:ss", R"x(^{Y4}/{M}/{D}\s+{H}:{MI}:{S}$)x"},
    {"mm/dd/yy hh24:mi:ss", R"x(^{M}/{D}/{Y2}\s+{H}:{MI}:{S}$)x"},
    {"dd-mm-yy hh24:mi", R"x(^{Y2}-{M}-{D}\s+{H}:{MI}$)x"},
    {"mm/dd/yyyy hh:mi:ss AM", R"x(^{M}/{D}/{Y4}\s+{H}:{MI}:{S}\s+{AP}$)x"},
    {"dd/mm/yyyy hh:mi:ss AM", R"x(^{D}/{M}/{Y4}\s+{H}:{MI}:{S}\s+{AP}$)x"},
    {"mm/dd/yy hh:mi AM", R"x(^{M}/{D}/{Y2}\s+{H}:{MI}\s+{AP}$)x"},
    {"dd/mm/yyyy hh24.mi", R"x(^{D}/{M}/{Y4}\s+{H}\.{MI}$)x"},
    {"yyyy_mm_dd_hh24:mi:ss", R"x(^{Y4}_{M}_{D}_{H}:{MI}:{S}$)x"},
    {"yyyy_mm_dd hh24:mi:ss", R"x(^{Y4}_{M}_{D}\s+{H}:{MI}:{S}$)x"},
    {"yyyy_mm_dd hh24_mi_ss", R"x(^{Y4}_{M}_{D}\s+{H}_{MI}_{S}$)x"},
    {"yyyy:mm:dd", R"x(^{Y4}:{M}:{D}$)x"},
    {"yyyy:mm:dd hh24:mi:ss", R"x(^{Y4}:{M}:{D}\s+{H}:{MI}:{S}$)x"},
    {"yyyy:mm:dd hh24:mi:ssTZR", R"x(^{Y4}:{M}:{D}\s+{H}:{MI}:{S}{TZ}$)x"},
    {"yyyy-mm-dd hh24:mi:ss UTC", R"x(^{Y4}-{M}-{D}\s+{H}:{MI}:{S}\s+(UTC)$)x"},
    {"Excel Time", R"x(^0\.(\d*)$)x"},
    {"Excel Date", R"x(^(\d{1,5})$)x"},
    {"Excel DateTime", R"x(^(\d{1,5})\.(\d*)$)x"},
};

// {AP} and {TZ} have their own texts; every other name points at a block in kDateBlocks. The
// replacement order does not matter: each name ends in '}', and no block text contains a name.
constexpr TDateBlock kAbbreviations[] = {
    {"{Y4}", kDateBlocks[0].FText},  {"{Y2}", kDateBlocks[1].FText},   {"{M}", kDateBlocks[2].FText},
    {"{M2}", kDateBlocks[3].FText},  {"{MW}", kDateBlocks[4].FText},   {"{D}", kDateBlocks[5].FText},
    {"{D2}", kDateBlocks[6].FText},  {"{H}", kDateBlocks[7].FText},    {"{MI}", kDateBlocks[8].FText},
    {"{S}", kDateBlocks[9].FText},   {"{F3}", kDateBlocks[10].FText},  {"{F6}", kDateBlocks[11].FText},
    {"{F7}", kDateBlocks[12].FText}, {"{F9}", kDateBlocks[13].FText},  {"{AP}", R"x(([^\d\s]*))x"},
    {"{TZ}", R"x([+|-]?(2[0-4]|1[0-9]|0?[0-9]):?([0-5]?[0-9])?)x"},
};

// Example: "^{Y4}-{M2}$" becomes "^(\d{4})-(1[0-2]|0[0-9])$".
std::string Expand(std::string_view raw) {
  std::string out(raw);
  for (const auto& a : kAbbreviations) ReplaceAll(out, a.FName, a.FText);
  return out;
}

// Everything compiled once: each candidate's pattern, and one expression that
// tries them all in table order and names the winner with (*MARK:index).
// A backtracking matcher tries the alternatives left to right, and each
// alternative is anchored, so the first alternative that matches is the first
// candidate that matches.
struct TCompiledTable {
  // Owns the compiled expressions. FCandidates keeps raw pointers to them, which stay valid when
  // this vector grows because each unique_ptr keeps its object at the same address.
  std::vector<std::unique_ptr<TRegex>> FRegexes;
  std::vector<TDateCandidate> FCandidates;
  // All candidates as one alternation, each alternative tagged with its table index.
  std::unique_ptr<TRegex> FCombined;

  TCompiledTable() {
    std::string combined;
    int index = 0;
    for (const auto& raw : kRawCandidates) {
      std::string pattern = Expand(raw.FPattern);
      FRegexes.push_back(std::make_unique<TRegex>(pattern));
      FCandidates.push_back({std::string(raw.FFormat), pattern, FRegexes.back().get()});
      // The '|' goes only between alternatives, so the expression has no empty branch that would
      // match anything.
      if (!combined.empty()) combined += '|';
      // The mark number equals the candidate's position in FCandidates, which is how Detect maps a
      // match back to its candidate.
      combined += "(*MARK:" + std::to_string(index++) + ")" + pattern;
    }
    FCombined = std::make_unique<TRegex>(combined);
  }
};

// A function-local static, built on the first call; the language makes that first initialisation
// happen once, even when several threads call at the same time.
const TCompiledTable& Table() {
  static const TCompiledTable table;
  return table;
}

}  // namespace

const std::vector<TDateCandidate>& TDateFormatDetector::Candidates() { return Table().FCandidates; }

// Steps run in this order: trim, upper-case, then strip one pair of double quotes and one pair of
// single quotes. Example: " '2024-01-05' " becomes "'2024-01-05'" and then "2024-01-05".
void TDateFormatDetector::Normalise(std::string_view AValue, std::string& AOut) {
  AOut.assign(Trim(AValue));
  AsciiUpperInPlace(AOut);
  StripEnclosingQuotes(AOut, '"');
  StripEnclosingQuotes(AOut, '\'');
}

// The returned view points into the static table, not into FBuffer, so a later call does not
// invalidate it.
std::string_view TDateFormatDetector::Detect(std::string_view AValue) {
  const TCompiledTable& table = Table();
  Normalise(AValue, FBuffer);
  if (!table.FCombined->Match(FBuffer, FMatch)) return kCannotDetect;
  // The text after "MARK:" of the alternative that matched, for example "3" for "yyyy.mm.dd".
  std::string_view mark = FMatch.Mark();
  std::size_t index = 0;
  auto [ptr, ec] = std::from_chars(mark.data(), mark.data() + mark.size(), index);
  // Every alternative carries its mark, so a match without one cannot happen.
  if (ec != std::errc() || index >= table.FCandidates.size()) return kCannotDetect;
  // Returns the FFormat text of the candidate whose index the mark named.
  return table.FCandidates[index].FFormat;
}

// Runs one match per candidate, in table order, until one succeeds; the combined expression in
// Detect does this in a single call.
std::string_view TDateFormatDetector::DetectEachCandidate(std::string_view AValue) {
  Normalise(AValue, FBuffer);
  for (const auto& c : Table().FCandidates)
    if (c.FRegex->Match(FBuffer, FMatch)) return c.FFormat;
  return kCannotDetect;
}

}  // namespace tavrel::parse
