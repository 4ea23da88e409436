// Session files: every kind saves its keys in order and round-trips byte for
// byte; older key names and separators load; ".bak" copies; UTF-16 files stay
// UTF-16; the session-part factory's tables and errors; MRU lists.
#include "app/UException.h"
#include "session/UConvertSession.h"
#include "session/UDBToDBSessionObjectFactory.h"
#include "session/UDestSetOptions.h"
#include "session/UItemMapOptions.h"
#include "session/UMruList.h"
#include "session/UQuerySourceOptions.h"
#include "session/USchemaChoiceOptions.h"
#include "session/USchemaContainOptions.h"
#include "session/USourceSetOptions.h"
#include "session/UTableDestOptions.h"
#include "session/UTableSourceOptions.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace tavrel;
namespace fs = std::filesystem;

namespace {

std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteBytes(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

// The key names of the file's lines, in order.
std::vector<std::string> KeysOf(const std::string& text) {
  std::vector<std::string> keys;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::size_t eq = line.find('=');
    if (eq != std::string::npos) keys.push_back(line.substr(0, eq));
  }
  return keys;
}

TDBToDBSessionObjectFactory& Factory() {
  static TDBToDBSessionObjectFactory factory;
  return factory;
}

std::unique_ptr<TConvertSession> NewSession(const std::string& kind) {
  return Factory().NewSession(*CreateConvertTypeOptions(kind));
}

// Fills every option of a session with values that are not defaults.
void Fill(TConvertSession& session) {
  TSourceOptions* source = session.SourceSet().GetSourceOptions();
  source->SelectedIndexes = {1, 3};
  source->SelectedColumnNames = {"name", "price"};
  source->MapColumns = true;
  if (auto* t = dynamic_cast<TTableSourceOptions*>(source)) {
    t->SetSchema("shop");
    t->SchemaOptions.ShowViews = true;
    t->SetItemName("products");
  }
  if (auto* q = dynamic_cast<TQuerySourceOptions*>(source))
    q->QueryOptions.Sql = "select id,\r\n  name from products\r\nwhere price > 10;";
  if (auto* set = dynamic_cast<TNItemSourceSetOptions*>(&session.SourceSet())) {
    auto* choice = dynamic_cast<TSchemaChoiceOptions*>(set->GetChoice());
    choice->SchemaOptions.SourceSchema = "shop";
    choice->SchemaOptions.ShowViews = true;  // the section holds one ShowViews for both
    choice->ItemsOptions.Items = {"products", "order lines", "customers"};
    source->SetItemName("products");
  }
  if (auto* dest = dynamic_cast<TTableDestOptions*>(session.DestSet().GetDestOptions());
      dest && dynamic_cast<T1ItemDestSetOptions*>(&session.DestSet())) {
    dest->SchemaOptions.DestSchema = "";
    dest->TableOptions.DestTable = "Products";
    dest->TableOptions.LoadType = "Upsert";
    dest->TableOptions.UpdateKey = "id";
    dest->AddField({"Name", "auto detect", "NULL", false}, true);
    dest->AddField({"Price", "", "NULL", false}, true);
    dest->FieldTypes.SetValues("Name", "text(80)");
  }
  if (auto* set = dynamic_cast<TNItemDestSetOptions*>(&session.DestSet())) {
    auto* contain = dynamic_cast<TSchemaContainOptions*>(set->GetContainer());
    contain->BatchOptions.LoadType = "Append";
  }
  if (auto* map = dynamic_cast<TNToNItemMapOptions*>(&session.ItemMap())) {
    map->Items = {{true, "products", "Products"}, {true, "order lines", "To Be Created"}, {true, "customers", "Clients"}};
    auto* columns = dynamic_cast<TTableItemMapDestColumnOptions*>(map->DestColumns());
    columns->FieldMaps.SetValues("products", "-1;id;ID;;0|0;name;;;0|-1;price;Price;0.00;0");
    columns->FieldMaps.SetValues("customers", "-1;id;ID;;0");
  }
  session.RowsSelect().LoadRowsType = "Part";
  session.RowsSelect().LoadRows = 500;
  session.RowsSelect().SkipRows = 20;
  session.Misc().ErrorsToAllow = 7;
  session.Misc().LogFile = "/tmp/run log.log";
}

struct TKindCase {
  const char* Kind;
  const char* Extension;
  std::vector<std::string> Keys;
};

const std::vector<std::string> kFirst = {"ConvertType", "SourceType", "DestType", "SourceStoreType"};
const std::vector<std::string> kLast = {"LoadRowsType", "LoadRows", "SkipRows", "ErrorsToAllow", "LogFile"};
const std::vector<std::string> kTableDest = {"DestSchema", "DestTable",        "LoadType", "UpdateKey",
                                             "SaveToSqlFile", "SqlToSqlEncoding", "DestFields"};

std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace

TEST(SessionFile, EveryKindWritesItsKeysInOrderAndRoundTripsByteForByte) {
  const TKindCase cases[] = {
      {"TableToTable", ".uld",
       Concat({kFirst,
               {"Columns", "SelectedColumnNames", "MapColumns", "SourceSchema", "ShowViews", "SourceTable"},
               kTableDest,
               kLast})},
      {"QueryToTable", ".ulq", Concat({kFirst, {"Columns", "SelectedColumnNames", "MapColumns", "Sql"}, kTableDest, kLast})},
      {"TableSetToTable", ".uls",
       Concat({kFirst,
               {"SourceSchema", "ShowViews", "SelectedItems", "Columns", "SelectedColumnNames", "MapColumns",
                "SourceTable"},
               kTableDest,
               kLast})},
      {"TableSetToTableSet", ".ula",
       Concat({kFirst,
               {"SourceSchema", "ShowViews", "SelectedItems", "Columns", "SelectedColumnNames", "MapColumns",
                "SourceTable"},
               {"DestSchema", "LoadType"},
               {"TableMaps", "FieldsMaps"},
               kLast})},
  };
  auto dir = test::ScratchDir("session_roundtrip");
  for (const TKindCase& c : cases) {
    SCOPED_TRACE(c.Kind);
    auto session = NewSession(c.Kind);
    Fill(*session);
    fs::path first = dir / (std::string("first") + c.Extension);
    fs::path second = dir / (std::string("second") + c.Extension);
    session->SaveToFile(first.string());
    std::string written = ReadBytes(first);
    EXPECT_EQ(written.substr(0, 8), "[Load]\r\n");
    EXPECT_EQ(KeysOf(written), c.Keys);

    auto loaded = Factory().LoadSession(first.string());
    EXPECT_EQ(loaded->ConvertType().ConvertType, c.Kind);
    EXPECT_TRUE(loaded->IsEqual(*session));
    EXPECT_FALSE(loaded->IsModified());
    loaded->SaveToFile(second.string());
    EXPECT_EQ(ReadBytes(second), written);
  }
}

TEST(SessionFile, ValuesAreEncodedAsSessionFilesHoldThem) {
  auto dir = test::ScratchDir("session_values");
  auto session = NewSession("QueryToTable");
  Fill(*session);
  fs::path file = dir / "q.ulq";
  session->SaveToFile(file.string());
  std::string text = ReadBytes(file);
  for (const char* line : {"Columns=2|4\r\n", "SelectedColumnNames=name|price\r\n", "MapColumns=1\r\n",
                           "Sql=select id,{<br>}  name from products{<br>}where price > 10;\r\n", "LoadType=3\r\n",
                           "UpdateKey=id\r\n", "DestFields=Name;text(80);auto detect;NULL|Price;;;NULL\r\n",
                           "LoadRowsType=Part\r\n", "ErrorsToAllow=7\r\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  auto loaded = Factory().LoadSession(file.string());
  auto* query = dynamic_cast<TQuerySourceOptions*>(loaded->SourceSet().GetSourceOptions());
  EXPECT_EQ(query->QueryOptions.Sql, "select id,\r\n  name from products\r\nwhere price > 10;");
  EXPECT_EQ(query->GetSelectSql(), "select id,\r\n  name from products\r\nwhere price > 10");
  EXPECT_EQ(query->SelectedIndexes, (std::vector<int>{1, 3}));

  auto* many = dynamic_cast<TNToNItemMapOptions*>(&NewSession("TableSetToTableSet")->ItemMap());
  ASSERT_NE(many, nullptr);
  auto nn = NewSession("TableSetToTableSet");
  Fill(*nn);
  fs::path ula = dir / "n.ula";
  nn->SaveToFile(ula.string());
  std::string ulaText = ReadBytes(ula);
  EXPECT_NE(ulaText.find("SelectedItems=products,\"order lines\",customers\r\n"), std::string::npos);
  EXPECT_NE(ulaText.find("TableMaps=-1;products;Products|-1;order lines;To Be Created|-1;customers;Clients\r\n"),
            std::string::npos);
  EXPECT_NE(ulaText.find("FieldsMaps=products=-1;id;ID;;0|0;name;;;0|-1;price;Price;0.00;0,customers=-1;id;ID;;0\r\n"),
            std::string::npos);
}

TEST(SessionFile, OlderKeyNamesAndSeparatorsLoadTheSameSettings) {
  auto dir = test::ScratchDir("session_older");
  struct TCase {
    const char* Name;
    const char* Kind;
    const char* Modern;
    const char* Older;
  };
  const TCase cases[] = {
      {"table source and destination", "TableToTable",
       "SourceSchema=shop\r\nSourceTable=products\r\nDestSchema=shop\r\nDestTable=Products\r\n"
       "DestFields=Name;text;auto detect;NULL|Price;double;;N/A\r\n",
       "Schema=shop\r\nSourceTable=\r\nTable=products\r\nDestTable=Products\r\n"
       "Fields=Name#text#auto detect#NULL|Price#double##N/A\r\n"},
      {"three fields: name, type, null marker", "TableToTable", "DestTable=T\r\nDestFields=A;x;;NULL\r\n",
       "DestTable=T\r\nDestFields=A,x,NULL\r\n"},
      // The older "Schema" serves both sides where their own keys are missing.
      {"tables of a set", "TableSetToTable", "SelectedItems=a,b\r\nSourceSchema=s\r\nDestSchema=s\r\n",
       "Tables=a,b\r\nSchema=s\r\n"},
      {"items from TableMaps", "TableSetToTable", "SelectedItems=a,c\r\n", "TableMaps=-1#a#A|0#b#B|-1#c#C\r\n"},
      {"many-to-many load type 0", "TableSetToTableSet",
       "SelectedItems=a\r\nLoadType=Replace\r\nTableMaps=-1;a;A\r\nFieldsMaps=a=-1;id;ID;;0\r\n",
       "SelectedItems=a\r\nLoadType=0\r\nTableMaps=-1#a#A\r\nFieldsMaps=a=-1#id#ID##0\r\n"},
      {"many-to-many load type 1", "TableSetToTableSet", "SelectedItems=a\r\nLoadType=Append\r\nTableMaps=-1;a;A\r\n",
       "SelectedItems=a\r\nLoadType=1\r\nTableMaps=-1;a;A\r\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto kind = CreateConvertTypeOptions(c.Kind);
    std::string head = "[Load]\r\nConvertType=" + kind->ConvertType + "\r\nSourceType=" + kind->SourceType +
                       "\r\nDestType=" + kind->DestType + "\r\n";
    fs::path modern = dir / "modern.ses", older = dir / "older.ses";
    WriteBytes(modern, head + c.Modern);
    WriteBytes(older, head + c.Older);
    auto a = Factory().LoadSession(modern.string());
    auto b = Factory().LoadSession(older.string());
    EXPECT_TRUE(a->IsEqual(*b));
  }
  // The many-to-one flags and misc default: a file without ErrorsToAllow allows 50.
  fs::path bare = dir / "bare.uld";
  WriteBytes(bare, "[Load]\r\nDestTable=T\r\n");
  EXPECT_EQ(Factory().LoadSession(bare.string())->Misc().ErrorsToAllow, 50);
}

TEST(SessionFile, MalformedValuesFailTheLoadWithTheirMessages) {
  auto dir = test::ScratchDir("session_malformed");
  struct TCase {
    const char* Body;
    const char* Message;
  };
  const TCase cases[] = {
      {"ConvertType=TableToTable\r\nDestFields=A;x\r\n", "TTableDestOptions.LoadFromFile, Parse Fields Error."},
      {"ConvertType=TableToTable\r\nColumns=1|x\r\n", "'x' is not a valid integer value"},
      {"ConvertType=TableSetToTableSet\r\nSourceType=TableSet\r\nDestType=TableSet\r\nTableMaps=\r\n",
       "'' is not a valid boolean value"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Body);
    fs::path file = dir / "bad.uld";
    WriteBytes(file, std::string("[Load]\r\n") + c.Body);
    try {
      Factory().LoadSession(file.string());
      ADD_FAILURE() << "loaded";
    } catch (const Exception& error) {
      EXPECT_STREQ(error.what(), c.Message);
    }
  }
}

TEST(SessionFile, KindComesFromTheFileOrElseFromItsExtension) {
  auto dir = test::ScratchDir("session_kind");
  fs::path foreign = dir / "table.ulq";
  WriteBytes(foreign, "[Load]\r\nConvertType=TableToTable\r\nSourceType=Table\r\nDestType=Table\r\nSourceTable=t\r\n");
  EXPECT_EQ(Factory().LoadSession(foreign.string())->ConvertType().ConvertType, "TableToTable");
  fs::path bare = dir / "query.ulq";
  WriteBytes(bare, "\r\n");
  auto q = Factory().LoadSession(bare.string());
  EXPECT_EQ(q->ConvertType().SourceType, "Query");
  EXPECT_EQ(q->ConvertType().DestType, "Table");
  EXPECT_EQ(q->Section(), "Load");
  fs::path unknown = dir / "x.txt";
  WriteBytes(unknown, "\r\n");
  EXPECT_THROW(Factory().LoadSession(unknown.string()), Exception);
}

TEST(SessionFile, SavingKeepsTheOldContentAsBakAndUtf16FilesStayUtf16) {
  auto dir = test::ScratchDir("session_bak");
  fs::path file = dir / "s.uld";
  auto session = NewSession("TableToTable");
  Fill(*session);
  session->SaveToFile(file.string());
  std::string first = ReadBytes(file);
  session->Misc().ErrorsToAllow = 9;
  session->SaveToFile(file.string());
  EXPECT_EQ(ReadBytes(fs::path(file.string() + ".bak")), first);
  EXPECT_NE(ReadBytes(file).find("ErrorsToAllow=9"), std::string::npos);

  fs::path wide = dir / "w.uld";
  std::string ascii = "[Load]\r\nConvertType=TableToTable\r\nSourceTable=products\r\n";
  std::string utf16 = "\xFF\xFE";
  for (char ch : ascii) utf16 += std::string{ch, '\0'};
  WriteBytes(wide, utf16);
  auto loaded = Factory().LoadSession(wide.string());
  EXPECT_EQ(loaded->SourceSet().GetSourceOptions()->GetItemName(), "products");
  loaded->SaveToFile(wide.string());
  std::string saved = ReadBytes(wide);
  ASSERT_GE(saved.size(), 4u);
  EXPECT_EQ(saved.substr(0, 4), std::string("\xFF\xFE[\0", 4));
}

TEST(SessionFile, ModifiedAndEmptySessions) {
  auto dir = test::ScratchDir("session_modified");
  auto session = NewSession("TableToTable");
  EXPECT_TRUE(session->IsModified());
  EXPECT_TRUE(session->IsEmpty());  // no destination yet
  Fill(*session);
  EXPECT_FALSE(session->IsEmpty());
  fs::path file = dir / "m.uld";
  session->SaveToFile(file.string());
  EXPECT_FALSE(session->IsModified());
  session->Misc().ErrorsToAllow = 1;
  EXPECT_TRUE(session->IsModified());
  EXPECT_EQ(session->GetTitle(), file.string());
}

TEST(SessionFile, LoadTypeUpdateKeyAndStructOnly) {
  auto dir = test::ScratchDir("session_loadtype");
  fs::path file = dir / "l.uld";
  auto session = NewSession("TableToTable");
  auto* dest = dynamic_cast<TTableDestOptions*>(session->DestSet().GetDestOptions());
  dest->TableOptions.DestTable = "T";
  dest->TableOptions.LoadType = "Update";
  dest->TableOptions.UpdateKey = "id";
  session->SaveToFile(file.string());
  dest->TableOptions.LoadType = "Append";
  session->SaveToFile(file.string());
  std::string text = ReadBytes(file);
  EXPECT_NE(text.find("LoadType=0\r\n"), std::string::npos);
  EXPECT_NE(text.find("UpdateKey=id\r\n"), std::string::npos);  // the old line stays
  dest->TableOptions.LoadType = "";
  session->SaveToFile(file.string());
  EXPECT_EQ(dest->TableOptions.LoadType, "Replace");
  EXPECT_NE(ReadBytes(file).find("LoadType=1\r\n"), std::string::npos);
  dest->TableOptions.LoadType = "Struct Only";
  EXPECT_FALSE(dest->CopiesData());
}

TEST(SessionPartFactory, TablesAndErrors) {
  TDBToDBSessionObjectFactory& f = Factory();
  EXPECT_TRUE(f.IsSessionFile("/x/a.uld"));
  EXPECT_FALSE(f.IsSessionFile("/x/a.ULD"));
  EXPECT_EQ(f.GetConvertTypeByExt(".ULD"), "TableToTable");
  EXPECT_EQ(f.GetFileSetting("TableSetToTable").MruKey, "SimilarTablesSessions");
  EXPECT_EQ(f.GetFileSetting("QueryToTable").Filter, "Import From Query Session(*.ulq)|*.ulq");
  EXPECT_EQ(f.GetSourceTypeClass("Query_Origin", "SourceUIPackage"), "QuerySourceUIPackage");
  struct TError {
    std::function<void()> Call;
    std::string Message;
  };
  auto none = CreateConvertTypeOptions("");
  const TError errors[] = {
      {[&] { f.GetDestTypeClass("Query", "DestOptions"); },
       "TConvertSessionObjectFactory.GetDestTypeClass Result Empty Error DestType/ClassType: Query/DestOptions"},
      {[&] { f.GetSourceTypeClass("Table", "Nowhere"); },
       "TConvertSessionObjectFactory.GetSourceTypeClass TryGetValue False Error SourceType/ClassType: Table/Nowhere"},
      {[&] { f.NewSession(*none); },
       "TConvertSessionObjectFactory.GetSourceTypeClass Result Empty Error SourceType/ClassType: /SourceOptions"},
      {[&] { f.NewItemMapDestColumnOptions("Table"); },
       "TDBToDBSessionObjectFactory.NewItemMapDestColumnOptions Error DestType: Table"},
      {[&] { f.NewDialogClass("Query", "DestSet"); }, "Error ItemType/DlgType: Query/DestSet"},
  };
  for (const TError& e : errors) {
    try {
      e.Call();
      ADD_FAILURE() << "no error for " << e.Message;
    } catch (const Exception& error) {
      EXPECT_EQ(error.what(), e.Message);
    }
  }
  EXPECT_EQ(f.NewDialogClass("Table", "Summary"), "TPreviewSummaryDlg");
  EXPECT_EQ(f.NewDialogClass("TableSet", "Summary"), "TSimpleSummaryDlg");
  EXPECT_EQ(f.NewDialogClass("TableSet", "Convert"), "TOutputAllDlg");
  EXPECT_EQ(f.ShapeClassName("NewExcuteController", *CreateConvertTypeOptions("TableSetToTable")),
            "TNItemConvertSessionExecuteController");
  auto odd = CreateConvertTypeOptions("TableToTableSet");
  EXPECT_EQ(f.ShapeClassName("NewItemMapController", *odd), "");
  EXPECT_THROW(f.ShapeClassName("NewItemMapUIPackage", *odd), Exception);
}

TEST(SessionItemMap, SelectedItemsAndTheirOriginPositions) {
  auto session = NewSession("TableSetToTableSet");
  auto& map = dynamic_cast<TNToNItemMapOptions&>(session->ItemMap());
  map.Items = {{true, "a", "A"}, {false, "b", "B"}, {true, "c", "C"}};
  EXPECT_EQ(map.GetItemCount(), 2);
  EXPECT_EQ(map.GetOriginIndex(1), 2);
  try {
    map.GetOriginIndex(2);
    ADD_FAILURE();
  } catch (const Exception& error) {
    EXPECT_STREQ(error.what(), "TNToNItemMapOptions.GetOriginIndex(2)");
  }
  TSchemaContainOptions contain;
  EXPECT_EQ(contain.NormalizeItemName("a/b\\c"), "a_b_c");
}

TEST(MruList, NewestFirstAtMostTenEntries) {
  TMruList list;
  list.SetSubKey("Software\\Korvalen\\Tavrel\\TestSessions");
  for (int i = 1; i <= 11; ++i) list.Add("/s/" + std::to_string(i) + ".uld");
  std::vector<std::string> items = list.Items();
  ASSERT_EQ(items.size(), 10u);
  EXPECT_EQ(items.front(), "/s/11.uld");
  EXPECT_EQ(items.back(), "/s/2.uld");
  list.Add("/s/5.uld");
  items = list.Items();
  EXPECT_EQ(items.size(), 10u);
  EXPECT_EQ(items.front(), "/s/5.uld");
  EXPECT_EQ(items[1], "/s/11.uld");
}
