// A connection to one database through a named provider ("MySQL", "Access").
//
// Created and owned by the program's logon objects; queries, statements,
// scripts and metadata objects point to it without owning it and must not
// outlive it. Disconnect closes every open data set of the connection first.
// One thread. Errors raise EUniError with the database's message.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dac/UUniProvider.h"

namespace tavrel::dac {

class TUniDependent;

// Provider-specific options as name=value pairs; names are looked up without
// regard to case.
class TSpecificOptions {
 public:
  // The value, or the empty text when the option is not set.
  std::string Values(std::string_view name) const;
  bool Contains(std::string_view name) const;
  void SetValues(std::string_view name, std::string_view value);
  // Takes one "name=value" line.
  void Add(std::string_view nameValue);
  void Clear() { FItems.clear(); }
  const std::vector<std::pair<std::string, std::string>>& Items() const { return FItems; }

 private:
  std::vector<std::pair<std::string, std::string>> FItems;
};

class TUniConnection {
 public:
  TUniConnection() = default;
  ~TUniConnection();
  TUniConnection(const TUniConnection&) = delete;
  TUniConnection& operator=(const TUniConnection&) = delete;

  const std::string& ProviderName() const { return FProviderName; }
  // Raises EUniError while connected.
  void SetProviderName(std::string name);

  const std::string& Server() const { return FServer; }
  void SetServer(std::string value) { FServer = std::move(value); }
  int Port() const { return FPort; }
  void SetPort(int value) { FPort = value; }
  const std::string& Database() const { return FDatabase; }
  // While connected this switches the session to the other database.
  void SetDatabase(std::string value);
  const std::string& Username() const { return FUsername; }
  void SetUsername(std::string value) { FUsername = std::move(value); }
  const std::string& Password() const { return FPassword; }
  void SetPassword(std::string value) { FPassword = std::move(value); }
  // Kept for the logon objects' sake; no prompt is ever shown.
  bool LoginPrompt() const { return FLoginPrompt; }
  void SetLoginPrompt(bool value) { FLoginPrompt = value; }

  TSpecificOptions& SpecificOptions() { return FSpecificOptions; }
  const TSpecificOptions& SpecificOptions() const { return FSpecificOptions; }

  // Raises EUniError when no provider is named or registered, or when the
  // database refuses; the connection then stays closed.
  void Connect();
  void Disconnect() noexcept;
  // False also after the server dropped the session; Connect then opens a new one.
  bool Connected() const;
  void SetConnected(bool value) { value ? Connect() : Disconnect(); }

  // The server's version text; empty while disconnected.
  std::string ServerVersion() const;

  void StartTransaction();
  void Commit();
  void Rollback();
  bool InTransaction() const { return FInTransaction; }

  // A canceller for statements of the open session (see
  // IStatementCanceller), for a thread other than the one running them; null
  // while disconnected or when the provider cannot stop a statement.
  std::unique_ptr<IStatementCanceller> CreateCanceller();

  // For the layer's data sets: the open provider connection, connecting
  // first when needed.
  IProviderConnection& OpenProvider();
  // The dialect's lexical rules (defaults when no provider is named yet).
  TSqlSyntax Syntax() const;
  void AddDependent(TUniDependent* dependent);
  void RemoveDependent(TUniDependent* dependent) noexcept;

 private:
  IProviderConnection& ProviderObject();

  std::string FProviderName;
  std::string FServer;
  int FPort = 0;
  std::string FDatabase;
  std::string FUsername;
  std::string FPassword;
  bool FLoginPrompt = false;
  TSpecificOptions FSpecificOptions;
  bool FInTransaction = false;
  std::unique_ptr<IProviderConnection> FProvider;
  std::vector<TUniDependent*> FDependents;
};

// Anything that holds provider objects of a connection; told to drop them
// before the connection closes.
class TUniDependent {
 public:
  virtual ~TUniDependent() = default;
  // Called by the connection before it closes; frees every provider object.
  // With `destroying` the connection is going away: forget it too.
  virtual void ConnectionClosing(bool destroying) noexcept = 0;
};

}  // namespace tavrel::dac
