#include "platform/dac/UUniConnection.h"

#include <algorithm>

#include "platform/dac/UDacText.h"
#include "platform/dac/UUniError.h"

namespace tavrel::dac {

std::string TSpecificOptions::Values(std::string_view name) const {
  for (const auto& [n, v] : FItems)
    if (EqualNoCase(n, name)) return v;
  return {};
}

bool TSpecificOptions::Contains(std::string_view name) const {
  return std::any_of(FItems.begin(), FItems.end(), [&](const auto& item) { return EqualNoCase(item.first, name); });
}

void TSpecificOptions::SetValues(std::string_view name, std::string_view value) {
  for (auto& [n, v] : FItems) {
    if (EqualNoCase(n, name)) {
      v.assign(value);
      return;
    }
  }
  FItems.emplace_back(std::string(name), std::string(value));
}

void TSpecificOptions::Add(std::string_view nameValue) {
  const size_t eq = nameValue.find('=');
  if (eq == std::string_view::npos) {
    SetValues(nameValue, "");
  } else {
    SetValues(nameValue.substr(0, eq), nameValue.substr(eq + 1));
  }
}

TUniConnection::~TUniConnection() {
  std::vector<TUniDependent*> dependents = FDependents;
  for (TUniDependent* d : dependents) d->ConnectionClosing(true);
  if (FProvider) FProvider->Close();
}

void TUniConnection::SetProviderName(std::string name) {
  if (Connected()) throw EUniError("Cannot change the provider of an open connection");
  if (!EqualNoCase(name, FProviderName)) FProvider.reset();
  FProviderName = std::move(name);
}

void TUniConnection::SetDatabase(std::string value) {
  if (Connected() && value != FDatabase && !value.empty()) FProvider->SelectDatabase(value);
  FDatabase = std::move(value);
}

IProviderConnection& TUniConnection::ProviderObject() {
  if (!FProvider) {
    if (FProviderName.empty()) throw EUniError("Provider is not defined");
    const TUniProvider* provider = TUniProviders::Instance().Find(FProviderName);
    if (!provider) throw EUniError("Provider " + FProviderName + " is not registered");
    FProvider = provider->CreateConnection();
  }
  return *FProvider;
}

void TUniConnection::Connect() {
  if (Connected()) return;
  // A session the server dropped: free what depends on it before a new one opens.
  if (FProvider) Disconnect();
  IProviderConnection& provider = ProviderObject();
  TConnectParams params;
  params.Server = FServer;
  params.Port = FPort;
  params.Database = FDatabase;
  params.Username = FUsername;
  params.Password = FPassword;
  params.SpecificOptions = FSpecificOptions.Items();
  provider.Open(params);
  FInTransaction = false;
}

void TUniConnection::Disconnect() noexcept {
  // Copy: a dependent may unregister itself while it closes.
  std::vector<TUniDependent*> dependents = FDependents;
  for (TUniDependent* d : dependents) d->ConnectionClosing(false);
  if (FProvider) FProvider->Close();
  FInTransaction = false;
}

bool TUniConnection::Connected() const { return FProvider && FProvider->Connected(); }

std::string TUniConnection::ServerVersion() const { return Connected() ? FProvider->ServerVersion() : std::string(); }

std::unique_ptr<IStatementCanceller> TUniConnection::CreateCanceller() {
  return Connected() ? FProvider->CreateCanceller() : nullptr;
}

IProviderConnection& TUniConnection::OpenProvider() {
  Connect();
  return *FProvider;
}

TSqlSyntax TUniConnection::Syntax() const {
  if (FProvider) return FProvider->Syntax();
  if (!FProviderName.empty()) {
    if (const TUniProvider* provider = TUniProviders::Instance().Find(FProviderName))
      return provider->CreateConnection()->Syntax();
  }
  return {};
}

void TUniConnection::StartTransaction() {
  if (FInTransaction) throw EUniError("A transaction is already in progress");
  OpenProvider().Transactions().StartTransaction();
  FInTransaction = true;
}

void TUniConnection::Commit() {
  if (!Connected()) throw EUniError("Connection is not opened");
  FProvider->Transactions().Commit();
  FInTransaction = false;
}

void TUniConnection::Rollback() {
  if (!Connected()) throw EUniError("Connection is not opened");
  FProvider->Transactions().Rollback();
  FInTransaction = false;
}

void TUniConnection::AddDependent(TUniDependent* dependent) {
  if (std::find(FDependents.begin(), FDependents.end(), dependent) == FDependents.end())
    FDependents.push_back(dependent);
}

void TUniConnection::RemoveDependent(TUniDependent* dependent) noexcept {
  FDependents.erase(std::remove(FDependents.begin(), FDependents.end(), dependent), FDependents.end());
}

}  // namespace tavrel::dac
