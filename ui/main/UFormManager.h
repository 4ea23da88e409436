// The managers of the main window's MDI children. TFormManager is the
// interface the main window uses to reach its children; TMDIFormManager
// implements it over a TMDIPager (which it owns); TDBConvertFormManager adds
// the window openers of the two database sides (SQL windows, table data,
// the log). UI thread; the main window owns the manager.
#pragma once

#include <QString>

#include <memory>
#include <string>

class QMdiArea;
class QTabBar;
class QWidget;

namespace tavrel {

class TDBObjectFactory;
class TMDIPager;

class TFormManager {
public:
  virtual ~TFormManager() = default;
  virtual void SetActiveIndex(int index) = 0;
  virtual int GetFormCount() const = 0;
  virtual void CloseAll() = 0;
};

class TMDIFormManager : public TFormManager {
public:
  TMDIFormManager(QWidget* mainWindow, QMdiArea* area, QTabBar* tabs);
  ~TMDIFormManager() override;

  void SetActiveIndex(int index) override;
  int GetFormCount() const override;
  void CloseAll() override;
  TMDIPager& Pager() const noexcept { return *FPager; }

protected:
  QWidget* FMainWindow;

private:
  TMDIPager* FPager;  // a child of the main window
};

class TConvertFormManager : public TMDIFormManager {
public:
  using TMDIFormManager::TMDIFormManager;
};

class TDBConvertFormManager : public TConvertFormManager {
public:
  using TConvertFormManager::TConvertFormManager;

  // A new SQL window on the side, titled caption + " Query".
  void NewSourceQuery(const QString& caption);
  void NewTargetQuery(const QString& caption);
  // A new SQL window titled caption + " " + the file name without its
  // folder, holding the file's text.
  void OpenSourceSqlFile(const QString& file, const QString& caption);
  void OpenTargetSqlFile(const QString& file, const QString& caption);
  // A new SQL window titled caption + " " + sql, holding sql, run at once.
  void ViewSourceData(const std::string& sql, const QString& caption);
  void ViewTargetData(const std::string& sql, const QString& caption);
  // On the source when it has a factory, else on the target.
  void OpenSqlFile(const QString& file);
  // The modal window "Log" with the in-memory debug log.
  void ShowLog();

private:
  // Creates the child, or reports "System Error" and returns null.
  QWidget* NewSqlWindow(TDBObjectFactory* factory, const QString& caption);
};

}  // namespace tavrel
