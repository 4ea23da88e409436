#include "platform/dac/UUniProvider.h"

#include "platform/dac/UDacText.h"

namespace tavrel::dac {

TUniProviders& TUniProviders::Instance() {
  static TUniProviders registry;
  return registry;
}

void TUniProviders::Register(std::unique_ptr<TUniProvider> provider) {
  for (auto& p : FProviders) {
    if (EqualNoCase(p->GetProviderName(), provider->GetProviderName())) {
      p = std::move(provider);
      return;
    }
  }
  FProviders.push_back(std::move(provider));
}

const TUniProvider* TUniProviders::Find(std::string_view name) const {
  for (const auto& p : FProviders)
    if (EqualNoCase(p->GetProviderName(), name)) return p.get();
  return nullptr;
}

std::vector<std::string> TUniProviders::Names() const {
  std::vector<std::string> names;
  for (const auto& p : FProviders) names.emplace_back(p->GetProviderName());
  return names;
}

}  // namespace tavrel::dac
