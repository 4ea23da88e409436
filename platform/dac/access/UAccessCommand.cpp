/*
 * Adapts the jet engine's SQL statements to the layer's command and row-source interfaces.
 * TAccessCommand::Prepare rewrites each "?" outside quotes into a named engine parameter and
 * records its slot, Bind fills those slots from the layer's parameters in placeholder order, and
 * Execute either runs a change or opens a result. A result is described from the SELECT's FROM
 * scopes by DescribeSelect, each value is turned into text by RenderValue, and rows are served
 * streamed by TAccessStreamRows or copied up front into TAccessHeldRows. A streamed result can
 * switch to held rows midway through BufferRest.
 */
#include "platform/dac/UDacText.h"
#include "platform/dac/UUniError.h"
#include "platform/dac/access/UAccessConnection.h"
#include "platform/jet/Error.h"

namespace tavrel::dac::access {
namespace {

using jet::sql::SqlType;
using jet::sql::SqlValue;

// The position just after a quoted text, name or date that starts at `pos`
// ('..', "..", [..], `..`, #..#), or `pos` itself when none starts there.
size_t SkipQuoted(std::string_view s, size_t pos) {
  // Requires pos < s.size(); Prepare calls this only while its index is inside the text.
  const char c = s[pos];
  char close = 0;
  if (c == '\'' || c == '"' || c == '`' || c == '#') close = c;
  if (c == '[') close = ']';
  if (!close) return pos;
  // Example: in 'it''s' starting at 0, the quotes at 3 and 4 are skipped as a pair, and the
  // closing quote at 6 gives 7. Brackets, backticks and # have no doubling rule.
  size_t i = pos + 1;
  while (i < s.size()) {
    if (s[i] == close) {
      // A doubled quote inside a text stands for the quote itself.
      if ((close == '\'' || close == '"') && i + 1 < s.size() && s[i + 1] == close) {
        i += 2;
        continue;
      }
      return i + 1;
    }
    ++i;
  }
  // An unclosed quote runs to the end, so no "?" after it is rewritten.
  return s.size();
}

// A plain decimal number ("-12.50"): the only texts bound as exact decimals.
bool IsDecimalText(std::string_view t) {
  // A leading sign is skipped. At least one digit and at most one point are needed: "12." and ".5"
  // pass, while "1e5", "1,5", "-" and "." fail.
  size_t i = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
  size_t digits = 0;
  bool point = false;
  for (; i < t.size(); ++i) {
    if (t[i] >= '0' && t[i] <= '9') {
      ++digits;
    } else if (t[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digits > 0;
}

// Fills an engine parameter's value in place from the layer's parameter:
// its text keeps the buffer of the last row's value.
void FillSqlValue(const TUniParam& p, SqlValue& out) {
  // Each case resets the slot to the new type before setting the member that type uses.
  switch (p.ValueKind()) {
    case TUniParam::TValueKind::Null: out.Reset(SqlType::Null); return;
    case TUniParam::TValueKind::Integer:
      out.Reset(SqlType::Int);
      out.integer = p.AsInt64();
      return;
    case TUniParam::TValueKind::Float:
      out.Reset(SqlType::Double);
      out.real = p.AsDouble();
      return;
    case TUniParam::TValueKind::Boolean:
      out.Reset(SqlType::Bool);
      out.boolean = p.AsInt64() != 0;
      return;
    case TUniParam::TValueKind::Text: {
      const TFieldType kind = p.DataType();
      const std::string_view text = p.AsBuffer();
      // Example: ftBCD with "-12.50" binds as Decimal, while ftBCD with "1e3" or ftString with
      // "12.5" binds as Text.
      const bool exact = (kind == ftBCD || kind == ftFMTBcd || kind == ftCurrency) && IsDecimalText(text);
      out.Reset(exact ? SqlType::Decimal : SqlType::Text);
      // Appended to the emptied buffer: a plain copy into the capacity the
      // slot's earlier values left.
      out.text.append(text.data(), text.size());
      return;
    }
    case TUniParam::TValueKind::Bytes: {
      const std::string_view b = p.AsBuffer();
      out.Reset(SqlType::Binary);
      out.bytes.insert(out.bytes.end(), b.begin(), b.end());
      return;
    }
  }
  // A kind outside the cases above binds NULL.
  out.Reset(SqlType::Null);
}

// ---- Field descriptions of a SELECT ----

struct TScopeColumn {
  // A column visible in a FROM scope: the name other lookups match, its field description and what
  // RenderValue needs to render its values.
  std::string Name;
  TFieldDef Field;
  TResultColumn Column;
};

// One table or derived table of the FROM clause.
struct TScope {
  std::string Name;   // the table's name, or empty for a derived table
  std::string Alias;  // the name the statement gives it
  std::vector<TScopeColumn> Columns;
};

// Size is set only for text, binary and GUID columns. Currency gets precision 19 and scale 4, the
// same four decimals that RenderValue passes to FormatScaled.
TFieldDef FieldOfColumn(const jet::TableDef& table, size_t i, const TTypeMapOptions& options) {
  const jet::Column& c = table.columns[i];
  TFieldDef f;
  f.Name = c.name;
  f.DataType = MapFieldType(c, options);
  const jet::ColumnType type = ValueTypeOf(c);
  if (type == jet::ColumnType::Text || type == jet::ColumnType::Binary) f.Size = c.Size();
  if (type == jet::ColumnType::Guid) f.Size = 38;
  if (type == jet::ColumnType::Numeric) {
    f.Precision = c.precision;
    f.Scale = c.scale;
  }
  if (type == jet::ColumnType::Currency) {
    f.Precision = 19;
    f.Scale = 4;
  }
  f.Required = !table.ColumnNullable(i);
  return f;
}

void Describe(jet::Database& db, const jet::sql::Select& select, const TTypeMapOptions& options,
              std::vector<TScopeColumn>& out);

// Joins are walked left side first, so scopes come out in FROM order, and that order decides which
// scope an unqualified name resolves to and the column order of "*". A table the database doesn't
// have gives a scope with no columns, and a derived table is described recursively.
void CollectScopes(jet::Database& db, const jet::sql::FromNode& node, const TTypeMapOptions& options,
                   std::vector<TScope>& scopes) {
  using Kind = jet::sql::FromNode::Kind;
  if (node.kind == Kind::Join) {
    if (node.left) CollectScopes(db, *node.left, options, scopes);
    if (node.right) CollectScopes(db, *node.right, options, scopes);
    return;
  }
  TScope scope;
  scope.Alias = node.alias;
  if (node.kind == Kind::Table) {
    scope.Name = node.name;
    if (db.FindTable(node.name)) {
      const jet::TableDef& table = db.Table(node.name);
      for (size_t i = 0; i < table.columns.size(); ++i) {
        TScopeColumn c;
        c.Name = table.columns[i].name;
        c.Field = FieldOfColumn(table, i, options);
        c.Column.Known = true;
        c.Column.ValueType = ValueTypeOf(table.columns[i]);
        scope.Columns.push_back(std::move(c));
      }
    }
  } else if (node.derived) {
    Describe(db, *node.derived, options, scope.Columns);
  }
  scopes.push_back(std::move(scope));
}

bool ScopeIs(const TScope& scope, std::string_view name) {
  // An alias hides the table name: with "FROM Orders AS o", "o" matches and "Orders" doesn't.
  // Comparison ignores case.
  return EqualNoCase(scope.Alias, name) || (scope.Alias.empty() && EqualNoCase(scope.Name, name));
}

// The first matching column wins, searching scopes in FROM order, so an unqualified name found in
// two tables resolves to the earlier one.
const TScopeColumn* FindColumn(const std::vector<TScope>& scopes, const jet::sql::Expr& e) {
  for (const TScope& scope : scopes) {
    if (!e.table.empty() && !ScopeIs(scope, e.table)) continue;
    for (const TScopeColumn& c : scope.Columns)
      if (EqualNoCase(c.Name, e.name)) return &c;
  }
  return nullptr;
}

// Fills `out` with one entry per result column, names left for the caller.
void Describe(jet::Database& db, const jet::sql::Select& select, const TTypeMapOptions& options,
              std::vector<TScopeColumn>& out) {
  std::vector<TScope> scopes;
  if (select.from) CollectScopes(db, *select.from, options, scopes);
  for (const jet::sql::SelectItem& item : select.items) {
    // An item without an expression is a star: "*" copies the columns of every scope and "t.*"
    // only those of scopes matching t.
    if (!item.expr) {
      for (const TScope& scope : scopes)
        if (item.star_table.empty() || ScopeIs(scope, item.star_table))
          out.insert(out.end(), scope.Columns.begin(), scope.Columns.end());
      continue;
    }
    TScopeColumn c;
    const jet::sql::Expr& e = *item.expr;
    // The name matters for derived tables, where the outer query's FindColumn looks up these
    // entries by name; DescribeSelect replaces it with the engine's names at the top level.
    c.Name = !item.alias.empty() ? item.alias : e.kind == jet::sql::ExprKind::Column ? e.name : std::string();
    const TScopeColumn* source = nullptr;
    // Only a bare column, or MIN, MAX, FIRST or LAST of one bare column, inherits a source
    // description, because these return values of that column's type. Any other expression keeps a
    // default entry and takes its kind from the first row.
    if (e.kind == jet::sql::ExprKind::Column) {
      source = FindColumn(scopes, e);
    } else if (e.kind == jet::sql::ExprKind::Func && e.args.size() == 1 && e.args[0] &&
               e.args[0]->kind == jet::sql::ExprKind::Column &&
               (e.name == "MIN" || e.name == "MAX" || e.name == "FIRST" || e.name == "LAST")) {
      source = FindColumn(scopes, *e.args[0]);
    }
    if (source) {
      c.Field = source->Field;
      c.Column = source->Column;
      // An aggregate or an outer join may give NULL for any column.
      c.Field.Required = e.kind == jet::sql::ExprKind::Column && source->Field.Required;
    }
    out.push_back(std::move(c));
  }
}

}  // namespace

// The engine's column names always win, and the output has exactly one field and one column per
// name. Example: three names against a description of two entries (a table the database lacks
// contributes nothing to "*") gives three default entries.
void DescribeSelect(jet::Database& db, const jet::sql::Select& select, const std::vector<std::string>& names,
                    const TTypeMapOptions& options, std::vector<TFieldDef>& fields,
                    std::vector<TResultColumn>& columns) {
  std::vector<TScopeColumn> described;
  try {
    Describe(db, select, options, described);
  } catch (const jet::JetError&) {
    described.clear();  // the statement itself reports what is wrong when it runs
  }
  // Should the description not line up with the engine's columns, every
  // column takes its kind from the first row instead.
  if (described.size() != names.size()) described.assign(names.size(), TScopeColumn{});
  fields.resize(names.size());
  columns.resize(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    fields[i] = described[i].Field;
    fields[i].Name = names[i];
    columns[i] = described[i].Column;
    // An unknown column starts with the type mapped from Null; RenderCurrent replaces it on the
    // first row whose value isn't NULL.
    if (!columns[i].Known) fields[i].DataType = MapSqlType(SqlType::Null, options);
  }
}

// Returns false only for NULL. Text, Decimal, Binary and a GUID not of 16 bytes point `text` at
// the value's own storage, valid while `v` is unchanged; every other type is formatted into
// `buffer`, and `text` stays valid until this buffer is rendered into again.
bool RenderValue(const SqlValue& v, const TResultColumn& column, std::string& buffer, std::string_view& text) {
  char scratch[kValueTextMax];
  size_t n = 0;
  switch (v.type) {
    case SqlType::Null: text = {}; return false;
    case SqlType::Text:
    case SqlType::Decimal: text = v.text; return true;
    case SqlType::Binary:
      text = std::string_view(reinterpret_cast<const char*>(v.bytes.data()), v.bytes.size());
      return true;
    case SqlType::Bool: n = FormatBoolean(v.boolean, scratch); break;
    case SqlType::Int: n = FormatSigned(v.integer, scratch); break;
    // Currency holds a scaled integer, rendered with four decimals.
    case SqlType::Currency: n = FormatScaled(v.integer, 4, scratch); break;
    case SqlType::Double:
      // A Single column's value is narrowed to float so it is formatted at single precision.
      n = column.Known && column.ValueType == jet::ColumnType::Single
              ? FormatSingle(static_cast<float>(v.real), scratch)
              : FormatDouble(v.real, scratch);
      break;
    case SqlType::Date:
      if (column.Known && column.ValueType == jet::ColumnType::DateTimeExt) {
        jet::DateTimeParts parts;
        // If the days can't be split into parts, n stays 0 and the fallback below formats the raw
        // number.
        if (jet::DateFromDouble(v.real, parts)) n = FormatDateTimeExt(parts, scratch);
      } else {
        n = FormatDateTime(v.real, scratch);
      }
      if (n == 0) n = FormatDouble(v.real, scratch);  // outside years 1..9999: the stored days
      break;
    case SqlType::Guid:
      if (v.bytes.size() == 16) {
        n = FormatGuid(v.bytes.data(), scratch);
      } else {
        text = std::string_view(reinterpret_cast<const char*>(v.bytes.data()), v.bytes.size());
        return true;
      }
      break;
  }
  buffer.assign(scratch, n);
  text = buffer;
  return true;
}

// ---- Row sources ----

TAccessStreamRows::TAccessStreamRows(TAccessConnection& connection, std::unique_ptr<jet::sql::ResultSet> rows,
                                     std::vector<TFieldDef> fields, std::vector<TResultColumn> columns,
                                     std::int64_t knownCount)
    : FConnection(connection),
      FRows(std::move(rows)),
      FFields(std::move(fields)),
      FColumns(std::move(columns)),
      FOptions(connection.TypeOptions()),
      FKnownCount(knownCount),
      FTexts(FFields.size()),
      FNull(FFields.size(), 1),
      FBuffers(FFields.size()) {
  // Every field starts as NULL with empty text until the first Fetch renders a row.
  FConnection.AddDependent(this, true);
}

TAccessStreamRows::~TAccessStreamRows() { FConnection.RemoveDependent(this); }

// Three modes: held after BufferRest, ended, or reading the engine's result. FFetched counts every
// row served in either mode.
bool TAccessStreamRows::Fetch() {
  if (FEnded) return false;
  if (FHeld) {
    if (FHeld->Fetch()) {
      ++FFetched;
      return true;
    }
    FEnded = true;
    return false;
  }
  bool more = false;
  try {
    more = FRows && FRows->Next();
  } catch (const jet::JetError& e) {
    throw EUniError(e.what());
  }
  // At the end every field reads as NULL with empty text, so no stale row stays visible.
  if (!more) {
    FEnded = true;
    for (size_t i = 0; i < FFields.size(); ++i) {
      FNull[i] = 1;
      FTexts[i] = {};
    }
    return false;
  }
  ++FFetched;
  // Only the first row may set the kind of a computed column, so a later row of a different type
  // doesn't change the field description.
  RenderCurrent(FFetched == 1);
  return true;
}

void TAccessStreamRows::RenderCurrent(bool firstRow) {
  for (size_t i = 0; i < FFields.size(); ++i) {
    const SqlValue& v = FRows->GetSql(i);
    // A computed column takes its kind from its value in the first row.
    if (firstRow && !FColumns[i].Known && !v.IsNull()) FFields[i].DataType = MapSqlType(v.type, FOptions);
    FNull[i] = RenderValue(v, FColumns[i], FBuffers[i], FTexts[i]) ? 0 : 1;
  }
}

bool TAccessStreamRows::IsNull(size_t field) const {
  // Once the held rows are exhausted, every field reads as NULL.
  return FHeld ? FEnded || FHeld->IsNull(field) : FNull[field] != 0;
}

std::string_view TAccessStreamRows::Text(size_t field) const {
  if (FHeld) return FEnded ? std::string_view() : FHeld->Text(field);
  return FTexts[field];
}

// Copies the current row, if one has been fetched, and every remaining row into held rows, then
// releases the engine's result. Example: a reader on row 3 of 5 leaves held rows 3, 4 and 5; the
// Fetch below puts the held cursor on its first row, old row 3, and the next Fetch gives row 4.
void TAccessStreamRows::BufferRest() {
  if (FHeld || FEnded || !FRows) return;
  auto held = std::make_unique<TAccessHeldRows>(FFields);
  std::vector<std::optional<std::string_view>> row(FFields.size());
  auto keep = [&] {
    for (size_t i = 0; i < row.size(); ++i)
      row[i] = FNull[i] ? std::nullopt : std::optional<std::string_view>(FTexts[i]);
    // AddRow copies the bytes, so rendering the next row into FBuffers leaves stored rows intact.
    held->AddRow(row);
  };
  const bool current = FFetched > 0;
  if (current) keep();
  try {
    while (FRows->Next()) {
      RenderCurrent(false);
      keep();
    }
  } catch (const jet::JetError& e) {
    throw EUniError(e.what());
  }
  FRows.reset();
  FHeld = std::move(held);
  if (current) FHeld->Fetch();  // back on the row the reader is at
}

TAccessHeldRows::TAccessHeldRows(std::vector<TFieldDef> fields) : FFields(std::move(fields)) {}

// Rows are stored flat and row by row: each field gets a start and an end offset into FData, and
// NULL gets kNull in both. A value vector shorter than the field list stores the missing fields as
// NULL.
void TAccessHeldRows::AddRow(const std::vector<std::optional<std::string_view>>& values) {
  for (size_t i = 0; i < FFields.size(); ++i) {
    if (i < values.size() && values[i]) {
      FStarts.push_back(FData.size());
      FData.append(*values[i]);
      FEnds.push_back(FData.size());
    } else {
      FStarts.push_back(kNull);
      FEnds.push_back(kNull);
    }
  }
  ++FRowCount;
}

// FRow is 1-based, and 0 means before the first row. Past the end it is parked at FRowCount + 1,
// so IsNull reports NULL and later calls keep returning false.
bool TAccessHeldRows::Fetch() {
  if (FRow >= FRowCount) {
    FRow = FRowCount + 1;
    return false;
  }
  ++FRow;
  return true;
}

bool TAccessHeldRows::IsNull(size_t field) const {
  if (FRow == 0 || FRow > FRowCount) return true;
  // Example: with 3 fields, row 2 field 1 is entry (2 - 1) * 3 + 1 = 4.
  return FStarts[(FRow - 1) * FFields.size() + field] == kNull;
}

std::string_view TAccessHeldRows::Text(size_t field) const {
  if (IsNull(field)) return {};
  const size_t k = (FRow - 1) * FFields.size() + field;
  return std::string_view(FData).substr(FStarts[k], FEnds[k] - FStarts[k]);
}

// ---- Statements ----

TAccessCommand::TAccessCommand(TAccessConnection& connection) : FConnection(connection) {
  FConnection.AddDependent(this, false);
}

TAccessCommand::~TAccessCommand() { FConnection.RemoveDependent(this); }

// Copies quoted runs verbatim and rewrites each other "?" as ":__pN", numbered from 1. Example: "a
// = ? AND b = '?'" becomes "a = :__p1 AND b = '?'".
void TAccessCommand::Prepare(const std::string& sql) {
  FStatement.reset();
  FDescribed = false;
  FNames.clear();
  FSql.clear();
  FSql.reserve(sql.size() + 16);
  std::string_view s = sql;
  size_t i = 0;
  while (i < s.size()) {
    const size_t skipped = SkipQuoted(s, i);
    if (skipped != i) {
      FSql.append(s.substr(i, skipped - i));
      i = skipped;
      continue;
    }
    if (s[i] == '?') {
      // The engine names its parameters; these names cannot clash with a
      // ":name" of the text, which the layer has already replaced.
      FNames.push_back("__p" + std::to_string(FNames.size() + 1));
      FSql += ':';
      FSql += FNames.back();
    } else {
      FSql += s[i];
    }
    ++i;
  }
  FPlaceholders = FNames.size();
  Attach(FConnection.PrepareStatement(FSql));
}

// Maps each generated name, in placeholder order, to the engine's slot, so that Bind fills slot
// FSlots[i] from params[i]. If a name is missing, the throw leaves FStatement as it was.
void TAccessCommand::Attach(std::unique_ptr<jet::sql::PreparedStatement> statement) {
  FSlots.clear();
  for (const std::string& name : FNames) {
    const int slot = statement->ParameterIndex(name);
    // The engine parsed the text these names were put into: each is there.
    if (slot < 0) throw EUniError("The statement lost its parameter " + name);
    FSlots.push_back(static_cast<size_t>(slot));
  }
  FStatement = std::move(statement);
}

// params[i] is the value of the i-th "?" of the prepared text, and the count must match exactly.
void TAccessCommand::Bind(std::span<const TUniParam* const> params) {
  if (params.size() != FPlaceholders)
    throw EUniError("Statement expects " + std::to_string(FPlaceholders) + " parameters, got " +
                    std::to_string(params.size()));
  for (size_t i = 0; i < params.size(); ++i) FillSqlValue(*params[i], FStatement->BindSlot(FSlots[i]));
}

// Runs the query once more with the values already bound and reads every row only to count them,
// so QueryRecCount costs a full extra pass over the result.
std::int64_t TAccessCommand::CountRows() {
  auto rows = FStatement->Query();
  std::int64_t count = 0;
  while (rows->Next()) ++count;
  return count;
}

TExecResult TAccessCommand::Execute(std::span<const TUniParam* const> params, const TFetchOptions& options) {
  // FSql is empty only when Prepare never ran.
  if (FSql.empty()) throw EUniError("Statement is not prepared");
  // Reopened since it was prepared: the statement belongs to the new file.
  if (!FStatement) Attach(FConnection.PrepareStatement(FSql));
  TExecResult result;
  try {
    Bind(params);
    if (!FStatement->IsQuery()) {
      // A change may move the rows an open scan walks, and a change that
      // fails rereads every table definition: open results read their rest first.
      FConnection.BufferOpenResults();
      result.RowsAffected = static_cast<std::int64_t>(FStatement->Execute());
      result.LastInsertId = FStatement->LastInsertId();
      return result;
    }
    // The count is taken only for a streamed result that asks for one; otherwise it is -1.
    const std::int64_t knownCount = options.UniDirectional && options.QueryRecCount ? CountRows() : -1;
    auto rows = FStatement->Query();
    // The tables may have changed since the last run (DDL): describe afresh.
    std::vector<TFieldDef> fields;
    std::vector<TResultColumn> columns;
    DescribeSelect(FConnection.Db(), *FStatement->Syntax().select, rows->ColumnNames(), FConnection.TypeOptions(),
                   fields, columns);
    auto stream = std::make_unique<TAccessStreamRows>(FConnection, std::move(rows), std::move(fields),
                                                      std::move(columns), knownCount);
    if (options.UniDirectional) {
      // A streamed result reads from the engine only as the reader fetches.
      result.Rows = std::move(stream);
      return result;
    }
    // Held: read every row now; the kinds settle on the first row.
    std::unique_ptr<TAccessHeldRows> held;
    std::vector<std::optional<std::string_view>> row(stream->Fields().size());
    // Rows are read through the stream so that kinds settle on the first row; the held store is
    // created after that first Fetch so it copies the settled field descriptions.
    while (stream->Fetch()) {
      if (!held) held = std::make_unique<TAccessHeldRows>(stream->Fields());
      for (size_t i = 0; i < row.size(); ++i)
        row[i] = stream->IsNull(i) ? std::nullopt : std::optional<std::string_view>(stream->Text(i));
      held->AddRow(row);
    }
    // An empty result still gets a held store, with the fields as described.
    if (!held) held = std::make_unique<TAccessHeldRows>(stream->Fields());
    result.Rows = std::move(held);
    return result;
  } catch (const jet::JetError& e) {
    // EUniError raised inside Fetch or Bind passes through unchanged; only the engine's own errors
    // are converted here.
    throw EUniError(e.what());
  }
}

}  // namespace tavrel::dac::access
