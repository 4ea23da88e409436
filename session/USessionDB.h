// What the session option classes need to know of the two logged-on
// databases: display names, schemas, table lists. Read through the
// process-wide factories of the application object; without a factory or
// with a closed connection every answer is empty, so session files load and
// save without any database (the derived state then stays empty).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tavrel {

class TDBHelper;
class TDBConvertObjectFactory;
class TUniDBReader;

class TDBObjectFactory;

enum class TSessionSide { Source, Dest };

TDBObjectFactory* SessionDBFactory(TSessionSide side);
TDBConvertObjectFactory* SessionConvertFactory(TSessionSide side);
// True when the side's connection is open.
bool SessionDBConnected(TSessionSide side);
// The logon's name for the connection ("user@server:port:database"), or empty.
std::string SessionDBDisplayName(TSessionSide side);
// The connection's database name, or empty.
std::string SessionDBName(TSessionSide side);
// "DB: " + display name + ", Table: " + schema + "." + table (schema and dot
// only when the schema is not blank; names trimmed).
std::string TableSummary(TSessionSide side, const std::string& schema, const std::string& table);

// A new database reader on the source connection with the configured rows
// per round trip; null without an open source connection.
std::unique_ptr<TUniDBReader> NewSourceReader();
// The dialect helper of the source database; null without a source.
std::unique_ptr<TDBHelper> NewSourceHelper();

}  // namespace tavrel
