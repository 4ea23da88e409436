// Locales for the parsing tests: the plain "C" conventions, and named system
// locales that scripts/setup.sh generates (a missing one fails in CI and
// skips elsewhere).
#pragma once

#include <optional>
#include <string>

#include "TestEnv.h"
#include "parse/UParseLocale.h"

namespace tavrel::test {

inline std::optional<parse::TParseLocale> TryLocale(const std::string& name) {
  try {
    return parse::TParseLocale::FromName(name);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace tavrel::test

// Declares `var` as the named locale, or leaves the test (skip or CI failure).
#define TAVREL_LOCALE(var, name)                          \
  auto var##_opt = ::tavrel::test::TryLocale(name);       \
  if (!var##_opt) TAVREL_MISSING("locale " name);         \
  const ::tavrel::parse::TParseLocale& var = *var##_opt
