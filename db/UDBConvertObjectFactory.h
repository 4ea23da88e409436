// The reader and writer side of one database: creates the per-database
// conversion objects for the side's connection.
//
// Created by the application object, one per side (also for a side without a
// database, which then has no connection and must not be asked for readers
// or writers). Lives as long as the application object; what it creates
// belongs to the caller. Main thread only.
#pragma once

#include <memory>
#include <string>

namespace tavrel {

namespace parse {
class TDateFormatParser;
}

namespace dac {
class TUniConnection;
}

class TDBReader;
class TDBWriter;

class TDBConvertObjectFactory {
public:
  TDBConvertObjectFactory() = default;
  TDBConvertObjectFactory(const TDBConvertObjectFactory&) = delete;
  TDBConvertObjectFactory& operator=(const TDBConvertObjectFactory&) = delete;

  // The side's connection (not owned); set once after creation.
  void SetConnection(dac::TUniConnection* connection) { FConnection = connection; }
  dac::TUniConnection* GetConnection() const noexcept { return FConnection; }

  // The normalised provider name of the connection ("Mysql", "Access"), empty
  // without a connection.
  std::string GetDBTypeName() const;

  // A new reader bound to the connection with FetchSize() rows per round
  // trip: the registry's "Reader" of the provider for DB2, the generic
  // TUniDBReader for every other product.
  std::unique_ptr<TDBReader> CreateReader() const;
  // The registry object of role "Writer" for the connection's provider
  // (TMysqlWriter, TAccessWriter), checked against TDBWriter and bound to the
  // connection.
  std::unique_ptr<TDBWriter> CreateWriter() const;

  // Rows per round trip for new readers: the ReadBuffer setting when it lies
  // in 1..65535, else 50.
  static int FetchSize();

  // The registry object of role "DateFormatParser" for a type or provider
  // name (TMysqlDateFormatParser, TAccessDateFormatParser), checked against
  // TDateFormatParser.
  static std::unique_ptr<parse::TDateFormatParser> CreateDateFormatParser(const std::string& typeName);

private:
  dac::TUniConnection* FConnection = nullptr;
};

}  // namespace tavrel
