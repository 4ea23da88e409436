#include "db/UAccessLogonFormModel.h"

#include "app/UAppGlobals.h"
#include "db/UAccessCreator.h"
#include "db/UAccessDBLogonOption.h"
#include "db/UDBObjectFactory.h"

namespace tavrel {

TAccessLogonFormModel::TAccessLogonFormModel(TDBLogon& logon) : TDBLogonFormModel(logon) {}

TAccessDBLogonOption& TAccessLogonFormModel::AccessOption() const {
  return dynamic_cast<TAccessDBLogonOption&>(Option());
}

bool TAccessLogonFormModel::ShowsNewButton() const {
  TDBObjectFactory* target = GetDestDBObjectFactory();
  return target && target->GetConnection() == Logon().GetConnection();
}

void TAccessLogonFormModel::BeforeConnect() {
  const auto& option = AccessOption();
  CreateAccessFileIfMissing(option.Database, option.Username, option.Password);
}

std::string TAccessLogonFormModel::GetConnectErrorHint() const { return AccessConnectErrorHint(AccessOption().Database); }

}  // namespace tavrel
