#include "app/UClassInit.h"
#include "app/URttiUtil.h"
#include "db/UAccessDBDictionary.h"
#include "db/UDBConvertObjectFactory.h"
#include "db/UDBObjectFactory.h"
#include "db/UDBLogonOption.h"
#include "db/UDBTypeNames.h"
#include "db/UMysqlDBDictionary.h"
#include "db/UMysqlDBHelper.h"
#include "db/UMysqlDBLogonOption.h"
#include "db/UAccessDBLogonOption.h"
#include "log/ULogger.h"
#include "log/UMemoryLogAppender.h"
#include "parse/UAccessDateFormatParser.h"
#include "parse/UMysqlDateFormatParser.h"
#include "platform/dac/mysql/UMySQLUniProvider.h"

#include <gtest/gtest.h>

#include <functional>
#include <typeindex>

using namespace tavrel;

namespace {

// A class of another role, to provoke the cast error.
class TTestWriter : public TObject {};
// A class of a lower library that knows nothing of TObject.
class TForeignParser {
public:
  virtual ~TForeignParser() = default;
  virtual int Answer() const { return 42; }
};
class TTestForm : public TComponent {
public:
  using TComponent::TComponent;
};

void RegisterTestClasses() {
  TAVREL_REGISTER_CLASS(TTestWriter);
  TAVREL_REGISTER_CLASS(TForeignParser);
  TAVREL_REGISTER_CLASS(TTestForm);
}

// The classes each (database kind, role) pair must give.
struct TRoleCase {
  const char* Kind;
  const char* Role;
  std::function<bool(TObject&)> IsExpected;
  const char* ExpectedName;
};

// The base class of each role: whatever is registered under a role's name
// must derive from it.
struct TRoleBase {
  const char* Suffix;
  std::function<bool(TObject&)> IsBase;
};

bool EndsWith(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

TEST(ClassRegistry, EveryDatabaseKindAndRoleCreatesItsClass) {
  RegisterAllClasses();
  const TRoleCase cases[] = {
      {"Mysql", "DBDictionary", [](TObject& o) { return dynamic_cast<TMysqlDBDictionary*>(&o) != nullptr; }, "TMysqlDBDictionary"},
      {"Access", "DBDictionary", [](TObject& o) { return dynamic_cast<TAccessDBDictionary*>(&o) != nullptr; }, "TAccessDBDictionary"},
      {"Mysql", "DBHelper", [](TObject& o) { return dynamic_cast<TMysqlDBHelper*>(&o) != nullptr; }, "TMysqlDBHelper"},
      {"Mysql", "DBLogonOption", [](TObject& o) { return dynamic_cast<TMysqlDBLogonOption*>(&o) != nullptr; }, "TMysqlDBLogonOption"},
      {"Access", "DBLogonOption", [](TObject& o) { return dynamic_cast<TAccessDBLogonOption*>(&o) != nullptr; }, "TAccessDBLogonOption"},
      {"Mysql", "DateFormatParser",
       [](TObject& o) { return dynamic_cast<parse::TMysqlDateFormatParser*>(&o) != nullptr; }, "TMysqlDateFormatParser"},
      {"Access", "DateFormatParser",
       [](TObject& o) { return dynamic_cast<parse::TAccessDateFormatParser*>(&o) != nullptr; }, "TAccessDateFormatParser"},
  };
  for (const TRoleCase& c : cases) {
    SCOPED_TRACE(std::string(c.Kind) + " " + c.Role);
    for (const char* spelling : {c.Kind, c.Kind == std::string("Mysql") ? "MySQL" : c.Kind}) {
      std::string name = GetDBClassName(spelling, c.Role);
      ASSERT_TRUE(TRttiUtil::IsRegistered(name)) << name;
      auto object = TRttiUtil::CreateObject(name);
      ASSERT_TRUE(object);
      EXPECT_TRUE(c.IsExpected(*object));
      EXPECT_EQ(TRttiUtil::ClassNameOf(*object), c.ExpectedName);
    }
  }

  // Every class registered by the program: its module is named after it, it
  // reports the class name it is registered under (so a name cannot point at
  // another class), and a class of a known role derives from the role's base.
  const TRoleBase roles[] = {
      {"DBDictionary", [](TObject& o) { return dynamic_cast<TDBDictionary*>(&o) != nullptr; }},
      {"DateFormatParser", [](TObject& o) { return dynamic_cast<parse::TDateFormatParser*>(&o) != nullptr; }},
      {"DBLogonOption", [](TObject& o) { return dynamic_cast<TDBLogonOption*>(&o) != nullptr; }},
      {"DBHelper", [](TObject& o) { return dynamic_cast<TDBHelper*>(&o) != nullptr; }},
      {"UniProvider", [](TObject& o) { return dynamic_cast<dac::TUniProvider*>(&o) != nullptr; }},
  };
  std::size_t checked = 0;
  for (const std::string& name : TRttiUtil::RegisteredNames()) {
    if (name.find("Test") != std::string::npos || name.find("Foreign") != std::string::npos) continue;
    SCOPED_TRACE(name);
    std::string module = name.substr(0, name.find('.')), className = name.substr(name.find('.') + 1);
    if (EndsWith(className, "UniProvider"))
      EXPECT_EQ(className, "T" + module);  // the providers' modules: "MySQLUniProvider"
    else
      EXPECT_EQ(name, QualifiedClassName(className));
    auto object = TRttiUtil::CreateObject(name);
    ASSERT_TRUE(object);
    EXPECT_EQ(TRttiUtil::ClassNameOf(*object), className);
    for (const TRoleBase& role : roles)
      if (EndsWith(className, role.Suffix)) {
        EXPECT_TRUE(role.IsBase(*object)) << "not a " << role.Suffix;
      }
    ++checked;
  }
  EXPECT_GE(checked, std::size(cases) + 1);
  // The factory's typed creation gives the same classes.
  auto dictionary = TDBObjectFactory::CreateRoleObject<TDBDictionary>("MySQL", "DBDictionary");
  EXPECT_EQ(typeid(*dictionary), typeid(TMysqlDBDictionary));
  // The data-access provider, found through its own naming rule.
  auto provider = TRttiUtil::CreateObjectAs<dac::TUniProvider>(GetProviderClassName("MySQL"));
  EXPECT_EQ(provider->GetProviderName(), "MySQL");
  EXPECT_EQ(TRttiUtil::ClassNameOf(*provider), "TMySQLUniProvider");
  EXPECT_NE(dac::TUniProviders::Instance().Find("MySQL"), nullptr);
  auto parser = TDBConvertObjectFactory::CreateDateFormatParser("Access");
  EXPECT_NE(dynamic_cast<parse::TAccessDateFormatParser*>(parser.get()), nullptr);
  EXPECT_EQ(TRttiUtil::ClassNameOf(*parser), "TAccessDateFormatParser");
  // The MySQL parser is not an Access parser: the cast error names both.
  try {
    TRttiUtil::CreateObjectAs<parse::TAccessDateFormatParser>(GetDBClassName("MySQL", "DateFormatParser"));
    ADD_FAILURE() << "no error";
  } catch (const ERttiError& error) {
    EXPECT_STREQ(error.what(), "Cast Error: TObject to TAccessDateFormatParser, Real type: TMysqlDateFormatParser");
  }
}

TEST(ClassRegistry, UnknownNameLogsOneErrorAndThrows) {
  TMemoryLogAppender log(0, TLogLevel::Debug);
  TLog::Global().AddAppender(&log);
  try {
    TRttiUtil::CreateObject("UMysqlNothing.TMysqlNothing");
    ADD_FAILURE() << "no error";
  } catch (const ERttiError& error) {
    EXPECT_STREQ(error.what(), "Can not find class type: UMysqlNothing.TMysqlNothing");
  }
  EXPECT_THROW(TRttiUtil::CreateComponent("UNone.TNone", nullptr), ERttiError);
  TLog::Global().RemoveAppender(&log);
  const std::string& text = log.GetText();
  EXPECT_NE(text.find("[error]\tCan not find class type: UMysqlNothing.TMysqlNothing\r\n"), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

TEST(ClassRegistry, WrongClassGivesTheExactCastError) {
  RegisterTestClasses();
  try {
    TRttiUtil::CreateObjectAs<TDBDictionary>("UTestWriter.TTestWriter");
    ADD_FAILURE() << "no error";
  } catch (const ERttiError& error) {
    EXPECT_STREQ(error.what(), "Cast Error: TObject to TDBDictionary, Real type: TTestWriter");
  }
  try {
    TRttiUtil::CreateComponentAs<TDBDictionary>("UTestForm.TTestForm", nullptr);
    ADD_FAILURE() << "no error";
  } catch (const ERttiError& error) {
    EXPECT_STREQ(error.what(), "Cast Error: TComponent to TDBDictionary, Real type: TTestForm");
  }
  TMysqlDBDictionary dictionary;
  TDBDictionary* base = &dictionary;
  try {
    TRttiUtil::Cast<TAccessDBDictionary>(base);
    ADD_FAILURE() << "no error";
  } catch (const ERttiError& error) {
    EXPECT_STREQ(error.what(), "Cast Error: TDBDictionary to TAccessDBDictionary, Real type: TMysqlDBDictionary");
  }
  EXPECT_EQ(TRttiUtil::Cast<TMysqlDBDictionary>(base), &dictionary);
  EXPECT_EQ(TRttiUtil::Cast<TMysqlDBDictionary>(static_cast<TDBDictionary*>(nullptr)), nullptr);
}

TEST(ClassRegistry, NamesComeFromTheIdentifierAndClassesOfLowerLibrariesCastToTheirBase) {
  RegisterTestClasses();
  EXPECT_EQ(QualifiedClassName("TMysqlDBHelper"), "UMysqlDBHelper.TMysqlDBHelper");
  EXPECT_EQ(QualifiedClassName("tavrel::TAccessWriter"), "UAccessWriter.TAccessWriter");
  auto parser = TRttiUtil::CreateObjectAs<TForeignParser>("UForeignParser.TForeignParser");
  ASSERT_TRUE(parser);
  EXPECT_EQ(parser->Answer(), 42);
  EXPECT_EQ(TRttiUtil::ClassNameOf(*parser), "TForeignParser");
  TTestForm owner;
  auto form = TRttiUtil::CreateComponentAs<TTestForm>("UTestForm.TTestForm", &owner);
  EXPECT_EQ(form->Owner(), &owner);
  // Registering again is harmless; another class under a taken name is refused.
  EXPECT_NO_THROW(TAVREL_REGISTER_CLASS(TTestWriter));
  EXPECT_THROW(TRttiUtil::RegisterClass<TTestForm>("UTestWriter.TTestWriter"), ERttiError);
}
