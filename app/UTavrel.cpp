#include "app/UTavrel.h"

#include "app/UProcessParams.h"

#include <memory>

namespace tavrel {

TTavrel& TTavrel::Instance() { return Instance(ProcessParams()); }

TTavrel& TTavrel::Instance(std::vector<std::string> params) {
  if (auto* existing = dynamic_cast<TTavrel*>(TApp::InstanceOrNull())) return *existing;
  std::unique_ptr<TTavrel> app(new TTavrel(std::move(params)));
  app->Construct();
  return *app.release();
}

}  // namespace tavrel
