// ALTER TABLE ... ALTER COLUMN: a column's type, size or NOT NULL changed
// with its rows converted, done as Access does it: a new column takes the
// converted values, the old one goes, the new one takes its name and place.
// Indexes over the column are dropped first and built again from the new
// values. Any value that does not fit fails the statement with Access's
// message; the caller runs the statement as one transaction, so a failure
// leaves the table as it was.
#include <algorithm>

#include "platform/jet/RowCursor.h"
#include "platform/jet/Value.h"
#include "platform/jet/sql/ChangePlan.h"
#include "platform/jet/sql/Convert.h"
#include "platform/jet/sql/Ddl.h"
#include "platform/jet/write/Names.h"

namespace tavrel::jet::sql {

namespace {

bool SameName(std::string_view a, std::string_view b) { return FoldedName(a) == FoldedName(b); }

bool Contains(const std::vector<std::string>& names, std::string_view name) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return SameName(n, name); });
}

// Access's message for a value the new column cannot hold, then ours naming
// the value and the column.
[[noreturn]] void RefuseValue(const ConversionError& e) {
  const std::string why = e.what();
  if (why.find(" is too long ") != std::string::npos)
    throw JetError("The field is too small to accept the amount of data you attempted to add.  Try inserting or "
                   "pasting less data. " + why);
  if (why.find(" is out of range ") != std::string::npos) throw JetError("Numeric field overflow. " + why);
  throw JetError("Data type conversion error. " + why);
}

IndexSpec SpecOf(const TableDef& t, const Index& ix) {
  IndexSpec s;
  s.name = ix.name;
  for (const IndexColumn& ic : ix.columns)
    if (const auto k = t.ColumnByNumber(ic.column_number)) s.columns.push_back({t.columns[*k].name, ic.ascending});
  s.primary_key = ix.IsPrimary();
  s.unique = ix.IsUnique() && !ix.IsPrimary();
  s.ignore_nulls = ix.IgnoresNulls();
  s.required = ix.IsRequired() && !ix.IsPrimary();
  return s;
}

// A column name the table does not have, for the converted values.
std::string FreeColumnName(const TableDef& t, const std::string& base) {
  for (int n = 1;; ++n) {
    std::string name = base + "_" + std::to_string(n);
    if (name.size() > 64) name = "Column_" + std::to_string(n);
    if (!t.FindColumn(name)) return name;
  }
}

}  // namespace

void AlterColumn(Database& db, Editor& ed, const std::string& table, const ColumnDefinition& def) {
  const TableDef& t0 = db.Table(table);
  const auto k = t0.FindColumn(def.name);
  if (!k) throw JetError("Unknown column \"" + def.name + "\" in table \"" + t0.name + "\".");
  const Column old = t0.columns[*k];
  const std::size_t place = *k;
  const std::string table_name = t0.name;
  ColumnSpec spec = ToColumnSpec(def);
  spec.name = old.name;
  spec.default_value.clear();  // ALTER COLUMN keeps the column's default (below)
  // COUNTER on the AutoNumber column starts its numbers afresh; its values
  // and type stay.
  if (spec.auto_number && spec.type == ColumnType::Long && old.IsAutoNumber() && old.type == ColumnType::Long) {
    ed.ResetAutoNumber(table_name, spec.seed, spec.increment);
    return;
  }
  for (const Relationship& r : db.Relationships())
    if ((SameName(r.table, table_name) && Contains(r.columns, old.name)) ||
        (SameName(r.referenced_table, table_name) && Contains(r.referenced_columns, old.name)))
      throw JetError("Cannot change field '" + old.name + "'. It is part of one or more relationships.");
  if (old.IsCalculated()) throw JetError("The column \"" + old.name + "\" is calculated; this engine does not change it.");
  bool has_rows = false;
  {
    RowCursor cur(db, t0);
    has_rows = cur.Next();
  }
  if (spec.auto_number && has_rows)
    throw JetError("Once you enter data in a table, you can't change the data type of any field to AutoNumber, even "
                   "if you haven't yet added data to that field.");
  if (old.IsAutoNumber() && !spec.auto_number && has_rows && old.type == ColumnType::Guid && spec.type != ColumnType::Guid)
    throw JetError("Data type conversion error. The Replication ID AutoNumber \"" + old.name +
                   "\" holds GUIDs, which no other type keeps.");

  // The indexes over the column go and come back over the new values.
  std::vector<IndexSpec> indexes;
  for (const Index& ix : t0.indexes) {
    if (ix.IsForeign()) continue;
    if (std::any_of(ix.columns.begin(), ix.columns.end(),
                    [&](const IndexColumn& ic) { return ic.column_number == old.number; }))
      indexes.push_back(SpecOf(t0, ix));
  }
  const std::string temp = FreeColumnName(t0, old.name);
  for (const IndexSpec& ix : indexes) ed.DropIndex(table_name, ix.name);
  ColumnSpec added = spec;
  added.name = temp;
  added.required = false;  // a required column only goes into an empty table; set below
  if (!has_rows) added.required = spec.required;
  ed.AddColumn(table_name, added);

  // Every row gets its value converted into the new column.
  if (has_rows) {
    const TableDef& t = db.Table(table_name);
    const std::size_t from = *t.FindColumn(old.name);
    const std::size_t to = *t.FindColumn(temp);
    const unsigned size = spec.type == ColumnType::Text || spec.type == ColumnType::Binary ? (spec.size ? spec.size : 255) : 0;
    const TargetColumn target{old.name, spec.type, size, spec.precision, spec.scale};
    std::vector<RowId> rows;
    {
      RowCursor cur(db, t);
      while (cur.Next()) rows.push_back(cur.CurrentRowId());
    }
    RowCursor cur(db, t);
    std::vector<std::vector<std::uint8_t>> numeric(t.columns.size());
    std::vector<ValueView> views(t.columns.size());
    std::vector<std::uint8_t> converted_numeric;
    for (const RowId& id : rows) {
      if (!cur.Seek(id)) continue;
      SqlValue v;
      try {
        v = ConvertForColumn(FromView(cur.Get(from)), target);
      } catch (const ConversionError& e) {
        RefuseValue(e);
      }
      if (v.IsNull() && spec.required && spec.type != ColumnType::Boolean)
        throw JetError("You must enter a value in the '" + table_name + "." + old.name + "' field.");
      for (std::size_t i = 0; i < t.columns.size(); ++i) exec::ViewOfStored(cur.Get(i), numeric[i], views[i]);
      StoreView(v, spec.type, converted_numeric, views[to]);
      ed.Update(t, id, views);
    }
  }

  // The old column's properties (caption, format, default) stay with the
  // column; NOT NULL sets or clears "Required".
  ed.ChangeProperties(table_name, [&](PropertyBlob& b) {
    b.RemoveColumn(temp);
    b.RenameColumn(old.name, temp);
    ColumnSpec props = spec;
    props.name = temp;
    if (const PropertyBlob::Property* d = b.Find(temp, "DefaultValue"))
      if (d->type == property_type::kText || d->type == property_type::kMemo) AppendUtf16AsUtf8(d->value, props.default_value);
    if (def.default_value) props.default_value = ToColumnSpec(def).default_value;
    SetColumnProperties(b, props);
  });
  ed.DropColumn(table_name, old.name);
  // The new column takes the old one's name and place among the columns.
  ed.MoveColumn(table_name, temp, old.name, std::min(place, db.Table(table_name).columns.size() - 1));
  for (const IndexSpec& ix : indexes) ed.CreateIndex(table_name, ix);
}

}  // namespace tavrel::jet::sql
