#include "ui/main/UCreateTableDlg.h"

#include "app/UApp.h"
#include "db/UDBDictionary.h"
#include "platform/dac/UUniConnection.h"
#include "schema/UTableCreator.h"
#include "ui/main/UDBTask.h"
#include "ui/main/USqlHighlighter.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>

namespace tavrel {

namespace {

enum TColumnCell { kName, kType, kDefault, kNotNull, kKey, kAutoInc };
enum TIndexCell { kIndexName, kIndexColumns, kIndexType };
const char* const kAutoDetect = "Auto Detect";

std::string Trim(std::string_view text) {
  const auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(begin, end - begin + 1));
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// --- TSqlMessageForm ---------------------------------------------------------

TSqlMessageForm::TSqlMessageForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("SqlMessageForm"));
  setWindowTitle(QStringLiteral("Sql Message"));
  FMessage = new QLabel(this);
  FMessage->setObjectName(QStringLiteral("txtMessage"));
  FMessage->setWordWrap(true);
  FSql = new QPlainTextEdit(this);
  FSql->setObjectName(QStringLiteral("edtSql"));
  FSql->setReadOnly(true);
  FSql->setFont(SqlEditorFont());
  new TSqlHighlighter(FSql->document());
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setObjectName(QStringLiteral("btnClose"));
  close->setDefault(true);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FMessage);
  layout->addWidget(FSql, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(close);
  layout->addLayout(bottom);
  resize(560, 340);
}

void TSqlMessageForm::SetMessage(const QString& message, bool error) {
  FMessage->setText(message);
  QPalette palette = FMessage->palette();
  palette.setColor(QPalette::WindowText, error ? QColor(Qt::red) : QApplication::palette().color(QPalette::WindowText));
  FMessage->setPalette(palette);
}

void TSqlMessageForm::SetSql(const QString& sql) { FSql->setPlainText(sql); }

QString TSqlMessageForm::Message() const { return FMessage->text(); }

// --- TCreateTableDlg -----------------------------------------------------------

TCreateTableDlg::TCreateTableDlg(QWidget* parent) : QDialog(parent), FMessageForm(new TSqlMessageForm(this)) {
  setObjectName(QStringLiteral("CreateTableDlg"));
  setWindowTitle(QStringLiteral("Create Table"));
  setSizeGripEnabled(true);

  FTableName = new QLineEdit(this);
  FTableName->setObjectName(QStringLiteral("edtTableName"));
  FSchemaLabel = new QLabel(QStringLiteral("Schema"), this);
  FSchemaLabel->setObjectName(QStringLiteral("lblSchema"));
  FSchema = new QComboBox(this);
  FSchema->setObjectName(QStringLiteral("cbbSchema"));
  auto* modeLabel = new QLabel(QStringLiteral("Field Type "), this);
  modeLabel->setObjectName(QStringLiteral("lblFieldTypeMode"));
  FFieldTypeMode = new QComboBox(this);
  FFieldTypeMode->setObjectName(QStringLiteral("cbbFieldTypeMode"));
  FFieldTypeMode->addItem(QString::fromLatin1(kAutoDetect));
  connect(FFieldTypeMode, &QComboBox::currentIndexChanged, this, [this] { FieldTypeModeChanged(); });

  auto* header = new QHBoxLayout;
  auto* nameLabel = new QLabel(QStringLiteral("Table Name"), this);
  nameLabel->setBuddy(FTableName);
  header->addWidget(nameLabel);
  header->addWidget(FTableName, 2);
  header->addWidget(FSchemaLabel);
  header->addWidget(FSchema, 1);
  header->addWidget(modeLabel);
  header->addWidget(FFieldTypeMode, 1);

  FPages = new QTabWidget(this);
  FPages->setObjectName(QStringLiteral("pcTable"));
  BuildColumnsPage();
  BuildIndexesPage();

  FDesign = new QWidget(this);
  FDesign->setObjectName(QStringLiteral("pnlDesign"));
  auto* design = new QVBoxLayout(FDesign);
  design->setContentsMargins(0, 0, 0, 0);
  design->addLayout(header);
  design->addWidget(FPages, 1);

  auto* sqlPanel = new QWidget(this);
  sqlPanel->setObjectName(QStringLiteral("pnlSql"));
  auto* sqlLayout = new QVBoxLayout(sqlPanel);
  sqlLayout->setContentsMargins(0, 0, 0, 0);
  FSql = new QPlainTextEdit(sqlPanel);
  FSql->setObjectName(QStringLiteral("synSql"));
  FSql->setReadOnly(true);
  FSql->setFont(SqlEditorFont());
  new TSqlHighlighter(FSql->document());
  sqlLayout->addWidget(FSql);

  FPanels = new QStackedWidget(this);
  FPanels->addWidget(FDesign);
  FPanels->addWidget(sqlPanel);

  FChangeView = new QToolButton(this);
  FChangeView->setObjectName(QStringLiteral("btnChangeView"));
  FChangeView->setText(QStringLiteral("View Form"));
  FChangeView->setPopupMode(QToolButton::MenuButtonPopup);
  FChangeView->setToolButtonStyle(Qt::ToolButtonTextOnly);
  auto* viewMenu = new QMenu(FChangeView);
  QAction* viewSql = viewMenu->addAction(QStringLiteral("View SQL"));
  viewSql->setObjectName(QStringLiteral("pmiViewSQL"));
  QAction* viewForm = viewMenu->addAction(QStringLiteral("View Form"));
  viewForm->setObjectName(QStringLiteral("pmiViewForm"));
  FChangeView->setMenu(viewMenu);
  connect(viewSql, &QAction::triggered, this, &TCreateTableDlg::ViewSql);
  connect(viewForm, &QAction::triggered, this, &TCreateTableDlg::ViewForm);
  // A click on the button itself switches to the other view.
  connect(FChangeView, &QToolButton::clicked, this,
          [this] { FPanels->currentWidget() == FDesign ? ViewSql() : ViewForm(); });

  FOk = new QPushButton(QStringLiteral("OK"), this);
  FOk->setObjectName(QStringLiteral("OKBtn"));
  FOk->setDefault(true);
  FCancel = new QPushButton(QStringLiteral("Cancel"), this);
  FCancel->setObjectName(QStringLiteral("CancelBtn"));
  connect(FOk, &QPushButton::clicked, this, &TCreateTableDlg::Confirm);
  connect(FCancel, &QPushButton::clicked, this, [this] {
    FCreated = false;
    reject();
  });

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(FChangeView);
  bottom->addStretch(1);
  bottom->addWidget(FOk);
  bottom->addWidget(FCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FPanels, 1);
  layout->addLayout(bottom);
  resize(760, 460);
}

TCreateTableDlg::~TCreateTableDlg() = default;

void TCreateTableDlg::BuildColumnsPage() {
  auto* page = new QWidget(FPages);
  page->setObjectName(QStringLiteral("tsColumns"));
  FColumns = new QTableWidget(0, 6, page);
  FColumns->setObjectName(QStringLiteral("grdColumns"));
  const char* titles[] = {"Field Name", "Data Type", "Default ", "Not Null", "Primary Key", "Auto Increament"};
  const char* names[] = {"clmFieldName", "clmDataType", "clmDefaultValue", "clmNotNull", "clmPK", "clmAutoInc"};
  for (int i = 0; i < 6; ++i) {
    auto* item = new QTableWidgetItem(QString::fromLatin1(titles[i]));
    item->setData(Qt::UserRole, QString::fromLatin1(names[i]));
    FColumns->setHorizontalHeaderItem(i, item);
  }
  FColumns->horizontalHeader()->setSectionResizeMode(kName, QHeaderView::Stretch);
  FColumns->setColumnWidth(kType, 150);
  FColumns->setSelectionBehavior(QAbstractItemView::SelectRows);
  FColumns->setSelectionMode(QAbstractItemView::SingleSelection);
  connect(FColumns, &QTableWidget::cellChanged, this, &TCreateTableDlg::CellChanged);
  FInsertColumn = new QToolButton(page);
  FInsertColumn->setObjectName(QStringLiteral("btnInsertColumn"));
  FInsertColumn->setIcon(style()->standardIcon(QStyle::SP_FileDialogNewFolder));
  FInsertColumn->setToolTip(QStringLiteral("Insert Column"));
  FDeleteColumn = new QToolButton(page);
  FDeleteColumn->setObjectName(QStringLiteral("btnDeleteColumn"));
  FDeleteColumn->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
  FDeleteColumn->setToolTip(QStringLiteral("Delete Column"));
  connect(FInsertColumn, &QToolButton::clicked, this, [this] { InsertRow(FColumns); });
  connect(FDeleteColumn, &QToolButton::clicked, this, [this] { DeleteRow(FColumns, "COLUMN"); });
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(FInsertColumn);
  buttons->addWidget(FDeleteColumn);
  buttons->addStretch(1);
  auto* layout = new QHBoxLayout(page);
  layout->addWidget(FColumns, 1);
  layout->addLayout(buttons);
  FPages->addTab(page, QStringLiteral("Columns"));
}

void TCreateTableDlg::BuildIndexesPage() {
  FIndexesPage = new QWidget(FPages);
  FIndexesPage->setObjectName(QStringLiteral("tsIndexes"));
  FIndexes = new QTableWidget(0, 3, FIndexesPage);
  FIndexes->setObjectName(QStringLiteral("grdIndexes"));
  const char* titles[] = {"Index Name", "Columns", "Index Type"};
  const char* names[] = {"clmIndexName", "clmColumns", "clmIndexType"};
  for (int i = 0; i < 3; ++i) {
    auto* item = new QTableWidgetItem(QString::fromLatin1(titles[i]));
    item->setData(Qt::UserRole, QString::fromLatin1(names[i]));
    FIndexes->setHorizontalHeaderItem(i, item);
  }
  FIndexes->horizontalHeader()->setSectionResizeMode(kIndexColumns, QHeaderView::Stretch);
  FIndexes->setColumnWidth(kIndexName, 180);
  FIndexes->setSelectionBehavior(QAbstractItemView::SelectRows);
  FIndexes->setSelectionMode(QAbstractItemView::SingleSelection);
  connect(FIndexes, &QTableWidget::cellChanged, this, &TCreateTableDlg::CellChanged);
  FInsertIndex = new QToolButton(FIndexesPage);
  FInsertIndex->setObjectName(QStringLiteral("btnInsertIndex"));
  FInsertIndex->setIcon(style()->standardIcon(QStyle::SP_FileDialogNewFolder));
  FInsertIndex->setToolTip(QStringLiteral("Insert Index"));
  FDeleteIndex = new QToolButton(FIndexesPage);
  FDeleteIndex->setObjectName(QStringLiteral("btnDeleteIndex"));
  FDeleteIndex->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
  FDeleteIndex->setToolTip(QStringLiteral("Delete Index"));
  connect(FInsertIndex, &QToolButton::clicked, this, [this] { InsertRow(FIndexes); });
  connect(FDeleteIndex, &QToolButton::clicked, this, [this] { DeleteRow(FIndexes, "INDEX"); });
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(FInsertIndex);
  buttons->addWidget(FDeleteIndex);
  buttons->addStretch(1);
  auto* layout = new QHBoxLayout(FIndexesPage);
  layout->addWidget(FIndexes, 1);
  layout->addLayout(buttons);
  FPages->addTab(FIndexesPage, QStringLiteral("Indexes"));
}

void TCreateTableDlg::SetCreator(TTableCreator* creator) {
  FCreator = creator;
  if (!creator) return;
  FColumns->setColumnHidden(kAutoInc, !creator->ShowAutoIncrement());
  FColumns->setColumnHidden(kDefault, !creator->ShowDefaultValue());
  FColumns->setColumnHidden(kNotNull, !creator->ShowNotNull());
  const int indexesTab = FPages->indexOf(FIndexesPage);
  if (creator->ShowIndexes() && indexesTab < 0) FPages->addTab(FIndexesPage, QStringLiteral("Indexes"));
  if (!creator->ShowIndexes() && indexesTab >= 0) FPages->removeTab(indexesTab);
  FFilling = true;
  FFieldTypeMode->clear();
  FFieldTypeMode->addItem(QString::fromLatin1(kAutoDetect));
  for (const std::string& mode : creator->FieldTypeModes()) FFieldTypeMode->addItem(Q(mode));
  FFilling = false;
}

void TCreateTableDlg::SetDictionary(TDBDictionary* dictionary) {
  FDictionary = dictionary;
  const bool schemas = dictionary && dictionary->HasSchemas();
  FSchemaLabel->setVisible(schemas);
  FSchema->setVisible(schemas);
  FSchema->clear();
  if (!schemas) return;
  std::lock_guard<std::recursive_mutex> lock(ConnectionMutex(dictionary->GetConnection()));
  for (const std::string& database : dictionary->GetDatabases()) FSchema->addItem(Q(database));
  FSchema->setCurrentText(Q(dictionary->GetCurrentDatabase()));
}

void TCreateTableDlg::SetTableName(const std::string& name) {
  FTableName->setText(Q(FCreator ? FCreator->CleanTableName(name) : name));
}

std::string TCreateTableDlg::GetTableName() const { return Trim(FTableName->text().toStdString()); }

std::string TCreateTableDlg::UniqueGridName(const std::string& name, int maximum, const std::vector<std::string>& taken) {
  auto isTaken = [&](const std::string& candidate) {
    return std::any_of(taken.begin(), taken.end(), [&](const std::string& t) { return EqualNoCase(t, candidate); });
  };
  std::string result = name;
  const std::size_t keep = maximum > 4 ? static_cast<std::size_t>(maximum - 4) : 0;
  while (isTaken(result)) {
    const std::string kept = result.substr(0, keep);
    int counter = 1;
    if (result.size() > keep) {
      const std::string rest = result.substr(keep);
      if (rest.size() > 1 && rest[0] == '_' &&
          std::all_of(rest.begin() + 1, rest.end(), [](unsigned char c) { return std::isdigit(c); }))
        counter = std::stoi(rest.substr(1)) + 1;
    }
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%03d", counter);
    result = kept + suffix;
  }
  return result;
}

std::vector<std::string> TCreateTableDlg::FilledNames() const {
  std::vector<std::string> names;
  for (int row = 0; row < FColumns->rowCount(); ++row) names.push_back(CellText(FColumns, row, kName).toStdString());
  return names;
}

int TCreateTableDlg::AddColumnRow(int at, const std::string& name, const std::string& type,
                                  const std::string& defaultValue, bool notNull, bool key, bool autoInc) {
  const bool filling = FFilling;
  FFilling = true;
  FColumns->insertRow(at);
  FColumns->setItem(at, kName, new QTableWidgetItem(Q(name)));
  auto* types = new QComboBox(FColumns);
  types->setEditable(true);
  if (FCreator)
    for (const std::string& t : FCreator->DataTypes()) types->addItem(Q(t));
  types->setCurrentText(Q(type));
  FColumns->setCellWidget(at, kType, types);
  FColumns->setItem(at, kDefault, new QTableWidgetItem(Q(defaultValue)));
  for (int column : {kNotNull, kKey, kAutoInc}) {
    auto* item = new QTableWidgetItem;
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    FColumns->setItem(at, column, item);
  }
  SetChecked(at, kNotNull, notNull);
  SetChecked(at, kKey, key);
  SetChecked(at, kAutoInc, autoInc);
  FFilling = filling;
  return at;
}

int TCreateTableDlg::AddIndexRow(int at, const std::string& name, const std::string& columns, bool unique) {
  const bool filling = FFilling;
  FFilling = true;
  FIndexes->insertRow(at);
  FIndexes->setItem(at, kIndexName, new QTableWidgetItem(Q(name)));
  FIndexes->setItem(at, kIndexColumns, new QTableWidgetItem(Q(columns)));
  auto* type = new QComboBox(FIndexes);
  type->addItems({QStringLiteral("UNIQUE"), QStringLiteral("NON_UNIQUE")});
  type->setCurrentIndex(unique ? 0 : 1);
  FIndexes->setCellWidget(at, kIndexType, type);
  FFilling = filling;
  return at;
}

QString TCreateTableDlg::TypeText(int row) const {
  auto* types = qobject_cast<QComboBox*>(FColumns->cellWidget(row, kType));
  return types ? types->currentText() : QString();
}

void TCreateTableDlg::SetTypeText(int row, const QString& type) {
  if (auto* types = qobject_cast<QComboBox*>(FColumns->cellWidget(row, kType))) types->setCurrentText(type);
}

bool TCreateTableDlg::Checked(int row, int column) const {
  const QTableWidgetItem* item = FColumns->item(row, column);
  return item && item->checkState() == Qt::Checked;
}

void TCreateTableDlg::SetChecked(int row, int column, bool on) {
  if (QTableWidgetItem* item = FColumns->item(row, column)) item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

QString TCreateTableDlg::CellText(QTableWidget* grid, int row, int column) const {
  const QTableWidgetItem* item = grid->item(row, column);
  return item ? item->text() : QString();
}

void TCreateTableDlg::FillFields(const TNameValueList& fields) {
  FColumns->setRowCount(0);
  FIndexes->setRowCount(0);
  FRememberedTypes.clear();
  const int maximum = FCreator ? FCreator->GetMaxFieldNameLength() : 64;
  for (const auto& [field, fieldType] : fields) {
    const std::string name = UniqueGridName(FCreator ? FCreator->CleanFieldName(field) : field, maximum, FilledNames());
    const std::string type = fieldType.empty() && FCreator ? FCreator->DefaultTypeText() : fieldType;
    FRememberedTypes[name] = type;
    AddColumnRow(FColumns->rowCount(), name, type, {}, false, false, false);
  }
  FFilling = true;
  FFieldTypeMode->setCurrentIndex(0);
  FFilling = false;
}

void TCreateTableDlg::FillTableInfo(const TTableInfo& info) {
  if (FSchema->isVisible() || (FDictionary && FDictionary->HasSchemas())) FSchema->setCurrentText(Q(info.SchemaName));
  SetTableName(info.TableName);
  FColumns->setRowCount(0);
  FIndexes->setRowCount(0);
  FRememberedTypes.clear();
  const int maximum = FCreator ? FCreator->GetMaxFieldNameLength() : 64;
  for (const std::string& column : info.Columns) {
    const std::string name = UniqueGridName(FCreator ? FCreator->CleanFieldName(column) : column, maximum, FilledNames());
    std::string type = info.ColumnTypes.Values(column);
    if (type.empty() && FCreator) type = FCreator->DefaultTypeText();
    FRememberedTypes[name] = type;
    AddColumnRow(FColumns->rowCount(), name, type, info.DefaultValues.Values(column), info.IsNotNull(column),
                 info.IsPrimaryKey(column), info.IsAutoIncrement(column));
  }
  for (const auto& [index, columns] : info.IndexColumns)
    AddIndexRow(FIndexes->rowCount(), index, FCreator ? FCreator->NormalizeName(columns) : columns,
                info.IndexTypes.Values(index) == "UNIQUE");
  FFilling = true;
  FFieldTypeMode->setCurrentIndex(0);
  FFilling = false;
}

void TCreateTableDlg::FieldTypeModeChanged() {
  if (FFilling) return;
  const QString mode = FFieldTypeMode->currentText();
  const bool autoDetect = mode == QString::fromLatin1(kAutoDetect);
  for (int row = 0; row < FColumns->rowCount(); ++row) {
    if (!autoDetect) {
      SetTypeText(row, mode);
      continue;
    }
    const auto remembered = FRememberedTypes.find(CellText(FColumns, row, kName).toStdString());
    if (remembered != FRememberedTypes.end()) SetTypeText(row, Q(remembered->second));
  }
}

void TCreateTableDlg::CellChanged(int row, int column) {
  if (FFilling || sender() != FColumns) return;
  // Clearing "Not Null" also clears the key and the auto-increment of the row.
  if (column == kNotNull && !Checked(row, kNotNull)) {
    FFilling = true;
    SetChecked(row, kKey, false);
    SetChecked(row, kAutoInc, false);
    FFilling = false;
  }
}

void TCreateTableDlg::InsertRow(QTableWidget* grid) {
  int at = 0;
  if (grid->rowCount() > 0) {
    int selected = grid->currentRow();
    if (selected >= grid->rowCount()) selected = grid->rowCount() - 1;
    at = selected < 0 ? grid->rowCount() : selected + 1;
  }
  if (grid == FColumns)
    AddColumnRow(at, {}, FCreator ? FCreator->DefaultTypeText() : std::string(), {}, false, false, false);
  else
    AddIndexRow(at, {}, {}, false);
  grid->setCurrentCell(at, 0);
}

void TCreateTableDlg::DeleteRow(QTableWidget* grid, const char* what) {
  const int row = grid->currentRow();
  if (row < 0 || grid->selectedItems().isEmpty()) {
    QMessageBox::information(this, windowTitle(),
                             QStringLiteral("Please select the ") + QString::fromLatin1(what) +
                                 QStringLiteral(" you want to delete."));
    return;
  }
  grid->removeRow(row);
}

TTableInfo TCreateTableDlg::BuildTableInfo() const {
  TTableInfo info;
  info.SchemaName = FSchema->isVisibleTo(this) ? FSchema->currentText().toStdString() : std::string();
  info.TableName = GetTableName();
  for (int row = 0; row < FColumns->rowCount(); ++row) {
    const std::string name = Trim(CellText(FColumns, row, kName).toStdString());
    info.Columns.push_back(name);
    info.ColumnTypes.Add(name, Trim(TypeText(row).toStdString()));
    info.NotNulls.Add(name, FlagText(Checked(row, kNotNull)));
    info.PrimaryKeys.Add(name, FlagText(Checked(row, kKey)));
    info.AutoIncrements.Add(name, FlagText(Checked(row, kAutoInc)));
    info.DefaultValues.Add(name, Trim(CellText(FColumns, row, kDefault).toStdString()));
  }
  for (int row = 0; row < FIndexes->rowCount(); ++row) {
    const std::string name = CellText(FIndexes, row, kIndexName).toStdString();
    auto* type = qobject_cast<QComboBox*>(FIndexes->cellWidget(row, kIndexType));
    info.IndexColumns.Add(name, CellText(FIndexes, row, kIndexColumns).toStdString());
    info.IndexTypes.Add(name, type && type->currentIndex() == 0 ? "UNIQUE" : "NON_UNIQUE");
  }
  return info;
}

void TCreateTableDlg::ViewSql() {
  QString sql;
  if (FCreator) {
    TTableInfo info = BuildTableInfo();
    FCreator->SetTableInfo(&info);
    try {
      FCreator->BuildSql();
      sql = Q(FCreator->GetSql());
    } catch (const std::exception& error) {
      sql = Q(error.what());
    }
    FCreator->SetTableInfo(nullptr);
  }
  FSql->setPlainText(sql);
  FPanels->setCurrentWidget(FSql->parentWidget());
  FChangeView->setText(QStringLiteral("View SQL"));
}

void TCreateTableDlg::ViewForm() {
  FPanels->setCurrentWidget(FDesign);
  FChangeView->setText(QStringLiteral("View Form"));
}

void TCreateTableDlg::SetViewOnly(bool viewOnly) {
  FViewOnly = viewOnly;
  for (QToolButton* button : {FInsertColumn, FDeleteColumn, FInsertIndex, FDeleteIndex}) button->setVisible(!viewOnly);
}

void TCreateTableDlg::Fail(const QString& message, QWidget* focus) {
  QMessageBox::warning(this, windowTitle(), message);
  if (focus) focus->setFocus();
}

bool TCreateTableDlg::Validate() {
  const std::string table = GetTableName();
  if (table.empty()) return Fail(QStringLiteral("Please input Table Name"), FTableName), false;
  if (FCreator)
    if (const std::string message = FCreator->CheckTableName(table); !message.empty())
      return Fail(Q(message), FTableName), false;
  if (FColumns->rowCount() == 0) {
    FPages->setCurrentIndex(0);
    return Fail(QStringLiteral("No Field, Please add"), FColumns), false;
  }
  for (int row = 0; row < FColumns->rowCount(); ++row) {
    const QString n = QString::number(row + 1);
    const std::string name = Trim(CellText(FColumns, row, kName).toStdString());
    if (name.empty()) return Fail(QStringLiteral("Please input Field Name, Row: ") + n, FColumns), false;
    if (FCreator)
      if (const std::string message = FCreator->CheckFieldName(name); !message.empty())
        return Fail(Q(message) + QStringLiteral(" Row: ") + n, FColumns), false;
    const std::string type = Trim(TypeText(row).toStdString());
    if (type.empty()) return Fail(QStringLiteral("Please select Data Type, Row: ") + n, FColumns), false;
    if (FCreator && Checked(row, kKey)) {
      const auto& lobs = FCreator->LobTypes();
      if (std::any_of(lobs.begin(), lobs.end(), [&](const std::string& lob) { return EqualNoCase(lob, type); })) {
        SetChecked(row, kKey, false);
        return Fail(QStringLiteral("can not set primary key to data type ") + Q(type), FColumns), false;
      }
    }
    for (int earlier = 0; earlier < row; ++earlier)
      if (Trim(CellText(FColumns, earlier, kName).toStdString()) == name)
        return Fail(QStringLiteral("Duplicate column name \"") + Q(name) + QStringLiteral("\" at row ") +
                        QString::number(earlier + 1) + QStringLiteral(" and row ") + n,
                    FColumns),
               false;
  }
  for (int row = 0; row < FIndexes->rowCount(); ++row) {
    const QString n = QString::number(row + 1);
    const std::string name = CellText(FIndexes, row, kIndexName).toStdString();
    if (Trim(name).empty()) return Fail(QStringLiteral("Please input Index Name, Row: ") + n, FIndexes), false;
    if (FCreator)
      if (const std::string message = FCreator->CheckIndexName(name); !message.empty())
        return Fail(Q(message) + QStringLiteral(" Row: ") + n, FIndexes), false;
    if (Trim(CellText(FIndexes, row, kIndexColumns).toStdString()).empty())
      return Fail(QStringLiteral("Please input Columns, Row: ") + n, FIndexes), false;
    for (int earlier = 0; earlier < row; ++earlier)
      if (CellText(FIndexes, earlier, kIndexName).toStdString() == name)
        return Fail(QStringLiteral("Duplicate index name \"") + Q(name) + QStringLiteral("\" at row ") +
                        QString::number(earlier + 1) + QStringLiteral(" and row ") + n,
                    FIndexes),
               false;
  }
  return true;
}

void TCreateTableDlg::Confirm() {
  if (FViewOnly) {
    accept();
    return;
  }
  if (!FCreator || !Validate()) return;
  TTableInfo info = BuildTableInfo();
  FCreator->SetTableInfo(&info);
  bool created = false;
  try {
    dac::TUniConnection* connection = FDictionary ? FDictionary->GetConnection() : nullptr;
    std::lock_guard<std::recursive_mutex> lock(ConnectionMutex(connection));
    created = FCreator->CreateTableWithIndexes();
  } catch (const std::exception& error) {
    // A database error goes to the program's error handling; the dialog stays open.
    FCreator->SetTableInfo(nullptr);
    if (TApp* app = TApp::InstanceOrNull())
      app->HandleException(error.what());
    else
      QMessageBox::critical(this, windowTitle(), QString::fromUtf8(error.what()));
    return;
  }
  FMessageForm->SetMessage(created ? QStringLiteral("Table created.") : QStringLiteral("Table create failed."), false);
  FMessageForm->SetSql(Q(FCreator->GetSql()));
  FCreator->SetTableInfo(nullptr);
  FMessageForm->exec();
  FCreated = created;
  if (created) accept();
}

bool TCreateTableDlg::Execute() {
  FCreated = false;
  ViewForm();
  exec();
  return FCreated;
}

void InstallCreateTableDialogMaker() {
  SetCreateTableDialogMaker([] { return std::make_unique<TCreateTableDlg>(QApplication::activeWindow()); });
}

}  // namespace tavrel
