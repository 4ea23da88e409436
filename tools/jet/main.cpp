// tavrel-jet: reads Access files with Tavrel's own engine.
//
//   tavrel-jet tables FILE            user table names, one per line
//   tavrel-jet schema FILE TABLE      columns and indexes as JSON
//   tavrel-jet rows FILE TABLE        rows as JSON Lines
//   tavrel-jet queries FILE           saved queries (SQL where rebuilt), linked tables
//   tavrel-jet keys FILE TABLE        index entries in stored order (hex keys)
//   tavrel-jet check FILE             structural check; non-zero exit on problems
//   tavrel-jet create FILE            a new empty database: .mdb (Access 2002-2003) or .accdb (2007)
//   tavrel-jet sql FILE "SQL"         runs a statement or a script ("-": read it from stdin);
//                                     SELECT rows as JSON Lines, other statements {"rows_affected":n}
// Options: --password P (or the environment variable TAVREL_JET_PASSWORD, which
// keeps the password out of the process list), --system (tables: include
// system tables).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "JsonOut.h"
#include "platform/jet/Check.h"
#include "platform/jet/Database.h"
#include "platform/jet/Error.h"
#include "platform/jet/IndexCursor.h"
#include "platform/jet/RowCursor.h"
#include "platform/jet/sql/Parser.h"
#include "platform/jet/sql/Session.h"
#include "platform/jet/write/Writer.h"

using namespace tavrel::jet;
using tavrel::jet::tool::AppendJsonString;
using tavrel::jet::tool::AppendJsonValue;

namespace {

int Usage() {
  std::fputs(
      "usage: tavrel-jet [--password P] tables [--system] FILE\n"
      "       tavrel-jet [--password P] schema FILE TABLE\n"
      "       tavrel-jet [--password P] rows FILE TABLE\n"
      "       tavrel-jet [--password P] queries FILE\n"
      "       tavrel-jet [--password P] keys FILE TABLE\n"
      "       tavrel-jet [--password P] check FILE\n"
      "       tavrel-jet [--password P] create FILE.mdb|FILE.accdb\n"
      "       tavrel-jet [--password P] sql FILE \"SQL\" | -\n"
      "The password may also come from the environment variable TAVREL_JET_PASSWORD.\n",
      stderr);
  return 2;
}

void Write(const std::string& s) { std::fwrite(s.data(), 1, s.size(), stdout); }

// Opens the file and tells what the open found and did (a journal kept
// aside because another program changed the file).
std::unique_ptr<Database> Open(const std::string& file, const OpenOptions& options) {
  auto db = Database::Open(file, options);
  for (const std::string& n : db->Notices()) std::fprintf(stderr, "tavrel-jet: %s\n", n.c_str());
  return db;
}

int Tables(Database& db, bool system) {
  std::string out;
  for (const CatalogEntry* e : db.Tables(system)) {
    out += e->name;
    out.push_back('\n');
  }
  Write(out);
  return 0;
}

bool EqualsFolded(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

int Schema(Database& db, const std::string& name) {
  const TableDef& t = db.Table(name);
  std::string out = "{\"name\":";
  AppendJsonString(out, t.name);
  out += ",\"columns\":[";
  for (std::size_t i = 0; i < t.columns.size(); ++i) {
    const Column& c = t.columns[i];
    if (i) out.push_back(',');
    out += "{\"name\":";
    AppendJsonString(out, c.name);
    out += ",\"type\":";
    AppendJsonString(out, ColumnTypeName(c.IsCalculated() ? c.result_type : c.type));
    out += ",\"size\":" + std::to_string(c.Size());
    out += ",\"precision\":" + std::to_string(c.precision);
    out += ",\"scale\":" + std::to_string(c.scale);
    out += std::string(",\"nullable\":") + (t.ColumnNullable(i) ? "true" : "false");
    out += std::string(",\"autonumber\":") + (c.IsAutoNumber() ? "true" : "false");
    if (c.IsCalculated()) out += ",\"calculated\":true";
    if (c.type == ColumnType::Text || c.type == ColumnType::Memo) {
      out += std::string(",\"compressed\":") + (c.IsCompressedUnicode() ? "true" : "false");
      out += std::string(",\"allow_zero_length\":") + (c.allow_zero_length ? "true" : "false");
    }
    out.push_back('}');
  }
  out += "],\"indexes\":[";
  for (std::size_t i = 0; i < t.indexes.size(); ++i) {
    const Index& ix = t.indexes[i];
    if (i) out.push_back(',');
    out += "{\"name\":";
    AppendJsonString(out, ix.name);
    out += ",\"columns\":[";
    for (std::size_t k = 0; k < ix.columns.size(); ++k) {
      if (k) out.push_back(',');
      auto pos = t.ColumnByNumber(ix.columns[k].column_number);
      out += "{\"name\":";
      AppendJsonString(out, pos ? t.columns[*pos].name : std::string("?"));
      out += std::string(",\"order\":") + (ix.columns[k].ascending ? "\"asc\"" : "\"desc\"") + "}";
    }
    out += std::string("],\"primary\":") + (ix.IsPrimary() ? "true" : "false");
    out += std::string(",\"unique\":") + (ix.IsUnique() ? "true" : "false");
    out += std::string(",\"foreign\":") + (ix.IsForeign() ? "true" : "false");
    out += std::string(",\"ignore_nulls\":") + (ix.IgnoresNulls() ? "true" : "false");
    out += std::string(",\"required\":") + (ix.IsRequired() ? "true" : "false");
    out.push_back('}');
  }
  // Relationships the table takes part in, on either side.
  out += "],\"relationships\":[";
  bool first = true;
  auto names = [&](const std::vector<std::string>& v) {
    out.push_back('[');
    for (std::size_t k = 0; k < v.size(); ++k) {
      if (k) out.push_back(',');
      AppendJsonString(out, v[k]);
    }
    out.push_back(']');
  };
  for (const Relationship& r : db.Relationships(true)) {
    if (!EqualsFolded(r.table, t.name) && !EqualsFolded(r.referenced_table, t.name)) continue;
    if (!first) out.push_back(',');
    first = false;
    out += "{\"name\":";
    AppendJsonString(out, r.name);
    out += ",\"table\":";
    AppendJsonString(out, r.table);
    out += ",\"columns\":";
    names(r.columns);
    out += ",\"referenced_table\":";
    AppendJsonString(out, r.referenced_table);
    out += ",\"referenced_columns\":";
    names(r.referenced_columns);
    out += std::string(",\"enforced\":") + (r.Enforced() ? "true" : "false");
    out += std::string(",\"on_update\":") + (r.CascadeUpdates() ? "\"cascade\"" : "\"no action\"");
    out += std::string(",\"on_delete\":") +
           (r.CascadeDeletes() ? "\"cascade\"" : r.CascadeSetNull() ? "\"set null\"" : "\"no action\"");
    out.push_back('}');
  }
  out += "]}\n";
  Write(out);
  return 0;
}

int Rows(Database& db, const std::string& name) {
  const TableDef& t = db.Table(name);
  auto cur = db.Rows(t);
  std::vector<std::string> keys;
  for (const Column& c : t.columns) {
    std::string k;
    AppendJsonString(k, c.name);
    k.push_back(':');
    keys.push_back(std::move(k));
  }
  std::string out;
  out.reserve(1 << 16);
  while (cur->Next()) {
    out.push_back('{');
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
      if (i) out.push_back(',');
      out += keys[i];
      AppendJsonValue(out, cur->Get(i));
    }
    out += "}\n";
    if (out.size() > (1 << 16) - 4096) {
      Write(out);
      out.clear();
    }
  }
  Write(out);
  return 0;
}

// Every entry of every index tree of a table, in stored order: index number,
// key bytes in hex, row pointer.
int Keys(Database& db, const std::string& name) {
  const TableDef& t = db.Table(name);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (const RealIndex& ri : t.real_indexes) {
    IndexCursor ix(db, t, ri);
    while (ix.Next()) {
      out += std::to_string(ri.number);
      out.push_back(' ');
      for (auto b : ix.Key()) {
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
      }
      out += " " + std::to_string(ix.Row().page) + ":" + std::to_string(ix.Row().row) + "\n";
    }
  }
  Write(out);
  return 0;
}

// Saved queries and linked tables: one JSON object per line.
int Queries(Database& db) {
  std::string out;
  for (const QueryDef& q : db.Queries()) {
    out += "{\"name\":";
    AppendJsonString(out, q.name);
    out += ",\"sql\":";
    if (q.sql) AppendJsonString(out, *q.sql);
    else out += "null";
    out += "}\n";
  }
  for (const CatalogEntry* e : db.LinkedTables()) {
    out += "{\"linked\":";
    AppendJsonString(out, e->name);
    out += ",\"foreign_name\":";
    AppendJsonString(out, e->foreign_name);
    out += ",\"database\":";
    AppendJsonString(out, e->database);
    out += "}\n";
  }
  Write(out);
  return 0;
}

int Check(Database& db) {
  const auto problems = CheckDatabase(db);
  for (const auto& p : problems) {
    if (!p.table.empty()) std::printf("%s: ", p.table.c_str());
    std::printf("%s\n", p.message.c_str());
  }
  if (problems.empty()) std::printf("ok\n");
  return problems.empty() ? 0 : 1;
}

bool EndsWithNoCase(const std::string& s, std::string_view tail) {
  if (s.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) != tail[i]) return false;
  return true;
}

int Create(const std::string& file, const std::string& password) {
  CreateOptions options;
  if (EndsWithNoCase(file, ".accdb")) options.version = Version::Ace12;
  else if (EndsWithNoCase(file, ".mdb")) options.version = Version::Jet4;
  else throw JetError("The new database's name must end in .mdb or .accdb: " + file);
  options.password = password;
  auto w = DatabaseWriter::Create(file, options);
  w->Close();
  return 0;
}

// Runs a statement or a script. Each statement is a transaction of its own,
// unless the script groups statements between BEGIN TRANSACTION and COMMIT
// (or ROLLBACK); at an error the statements before it stay done (those of a
// transaction still open are rolled back) and the rest do not run.
int Sql(const std::string& file, std::string script, OpenOptions options) {
  if (script == "-") script.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  const std::vector<sql::Statement> statements = sql::Parse(script);
  // A script of queries opens the file for reading only, so it runs on
  // read-only files and beside other writers.
  options.writable = std::any_of(statements.begin(), statements.end(),
                                 [](const sql::Statement& s) { return s.kind != sql::StatementKind::Select; });
  auto db = Open(file, options);
  sql::Session session(*db);
  std::string out;
  std::size_t number = 0;
  try {
    session.RunScript(script, [&](const sql::Statement&, sql::ResultSet* rs, std::uint64_t affected) {
      ++number;
      if (!rs) {
        out += "{\"rows_affected\":" + std::to_string(affected) + "}\n";
        Write(out);
        out.clear();
        // The line says the statement is done: out it goes now, not when a
        // buffer fills, so a reader (or a killed run) sees what committed.
        std::fflush(stdout);
        return;
      }
      std::vector<std::string> keys;
      for (const std::string& name : rs->ColumnNames()) {
        std::string k;
        AppendJsonString(k, name);
        k.push_back(':');
        keys.push_back(std::move(k));
      }
      while (rs->Next()) {
        out.push_back('{');
        for (std::size_t i = 0; i < keys.size(); ++i) {
          if (i) out.push_back(',');
          out += keys[i];
          AppendJsonValue(out, rs->Get(i));
        }
        out += "}\n";
        if (out.size() > (1 << 16) - 4096) {
          Write(out);
          out.clear();
        }
      }
      Write(out);
      out.clear();
    });
  } catch (const JetError& e) {
    Write(out);
    std::fflush(stdout);
    if (statements.size() > 1) throw JetError("statement " + std::to_string(number + 1) + ": " + e.what());
    throw;
  }
  if (session.InTransaction()) {
    session.Rollback();
    throw JetError("The script ends inside a transaction (BEGIN TRANSACTION without COMMIT); its changes were rolled back.");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  OpenOptions options;
  bool system = false;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--password") == 0) {
      if (++i >= argc) return Usage();
      options.password = argv[i];
    } else if (std::strncmp(argv[i], "--password=", 11) == 0) {
      options.password = argv[i] + 11;
    } else if (std::strcmp(argv[i], "--system") == 0) {
      system = true;
    } else {
      args.emplace_back(argv[i]);
    }
  }
  if (options.password.empty()) {
    if (const char* env = std::getenv("TAVREL_JET_PASSWORD")) options.password = env;
  }
  if (args.size() < 2) return Usage();
  const std::string& cmd = args[0];
  try {
    if (cmd == "tables" && args.size() == 2) return Tables(*Open(args[1], options), system);
    if (cmd == "schema" && args.size() == 3) return Schema(*Open(args[1], options), args[2]);
    if (cmd == "rows" && args.size() == 3) return Rows(*Open(args[1], options), args[2]);
    if (cmd == "queries" && args.size() == 2) return Queries(*Open(args[1], options));
    if (cmd == "keys" && args.size() == 3) return Keys(*Open(args[1], options), args[2]);
    if (cmd == "check" && args.size() == 2) return Check(*Open(args[1], options));
    if (cmd == "create" && args.size() == 2) return Create(args[1], options.password);
    if (cmd == "sql" && args.size() == 3) return Sql(args[1], args[2], options);
    return Usage();
  } catch (const JetError& e) {
    std::fprintf(stderr, "tavrel-jet: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tavrel-jet: %s\n", e.what());
    return 1;
  }
}
