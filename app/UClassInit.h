// Registration of the per-database classes with the class registry, one
// function per class-initialisation module, called by start-up in this order:
//   RegisterMysqlDBClasses, RegisterMysqlConvertClasses,
//   RegisterAccessDBClasses, RegisterAccessConvertClasses
// (RegisterAllClasses runs them in that order). Each may be called more than
// once. Every class that any code creates by name must be registered here
// before its first use.
#pragma once

namespace tavrel {

// UMysqlDBClassInit: the MySQL provider, logon form, logon option, table
// creator, dialect helper and dictionary classes (those built so far).
void RegisterMysqlDBClasses();
// UMysqlConvertClassInit: the MySQL writer and date-format parser.
void RegisterMysqlConvertClasses();
// UAccessDBClassInit: the Access counterparts of RegisterMysqlDBClasses.
void RegisterAccessDBClasses();
// UAccessConvertClassInit: the Access writer and date-format parser.
void RegisterAccessConvertClasses();

void RegisterAllClasses();

}  // namespace tavrel
