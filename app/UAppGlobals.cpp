#include "app/UAppGlobals.h"

#include "app/UAppHost.h"

namespace tavrel {

namespace {
TSessionObjectFactory* gSessionObjectFactory = nullptr;
bool gIsDBToDB = false;
TDBObjectFactory* gSourceDBObjectFactory = nullptr;
TDBObjectFactory* gDestDBObjectFactory = nullptr;
TDBConvertObjectFactory* gSourceConvertObjectFactory = nullptr;
TDBConvertObjectFactory* gDestConvertObjectFactory = nullptr;
IAppHost* gAppHost = nullptr;
}  // namespace

TSessionObjectFactory* GetSessionObjectFactory() { return gSessionObjectFactory; }
void SetSessionObjectFactory(TSessionObjectFactory* factory) { gSessionObjectFactory = factory; }
bool GetIsDBToDB() { return gIsDBToDB; }
void SetIsDBToDB(bool value) { gIsDBToDB = value; }
TDBObjectFactory* GetSourceDBObjectFactory() { return gSourceDBObjectFactory; }
TDBObjectFactory* GetDestDBObjectFactory() { return gDestDBObjectFactory; }
void SetSourceDBObjectFactory(TDBObjectFactory* factory) { gSourceDBObjectFactory = factory; }
void SetDestDBObjectFactory(TDBObjectFactory* factory) { gDestDBObjectFactory = factory; }
TDBConvertObjectFactory* GetSourceConvertObjectFactory() { return gSourceConvertObjectFactory; }
TDBConvertObjectFactory* GetDestConvertObjectFactory() { return gDestConvertObjectFactory; }
void SetSourceConvertObjectFactory(TDBConvertObjectFactory* factory) { gSourceConvertObjectFactory = factory; }
void SetDestConvertObjectFactory(TDBConvertObjectFactory* factory) { gDestConvertObjectFactory = factory; }

void SetAppHost(IAppHost* host) { gAppHost = host; }
IAppHost* AppHost() { return gAppHost; }

}  // namespace tavrel
