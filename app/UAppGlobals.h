// Process-wide stores that the application object publishes while it exists,
// so other parts read them instead of reaching through the application
// object. All are null (false) before construction and after destruction.
// Main thread only.
#pragma once

namespace tavrel {

class TSessionObjectFactory;
class TDBObjectFactory;
class TDBConvertObjectFactory;

TSessionObjectFactory* GetSessionObjectFactory();
void SetSessionObjectFactory(TSessionObjectFactory* factory);

// The converter flag, copied once during construction: true for a
// database-to-database converter (readers then read date and time columns as
// typed values formatted as text).
bool GetIsDBToDB();
void SetIsDBToDB(bool value);

TDBObjectFactory* GetSourceDBObjectFactory();
TDBObjectFactory* GetDestDBObjectFactory();
void SetSourceDBObjectFactory(TDBObjectFactory* factory);
void SetDestDBObjectFactory(TDBObjectFactory* factory);

TDBConvertObjectFactory* GetSourceConvertObjectFactory();
TDBConvertObjectFactory* GetDestConvertObjectFactory();
void SetSourceConvertObjectFactory(TDBConvertObjectFactory* factory);
void SetDestConvertObjectFactory(TDBConvertObjectFactory* factory);

}  // namespace tavrel
