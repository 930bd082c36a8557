// KRLoadableModule: the program's modules (velka-sound, velka-net), each a
// library loaded with dlopen when first needed, so that a program that
// never needs it holds none of it nor of the libraries it links.
//
//   QString error;
//   auto make = reinterpret_cast<Make>(KR::moduleSymbol("velka-net", "vk_http_fetcher_make", &error));
//   if (!make) ...;                                       // error says why, in words
//
// The modules are looked for in one folder, found from the running program
// as the dynamic loader finds $ORIGIN: <program's folder>/../<libdir>/velka.
// Installed, that is <prefix>/<libdir>/velka beside <prefix>/bin; the build
// tree puts them in <build>/<libdir>/velka, which is the same place seen from
// <build>/app/velka. No folder of the build is compiled in: an installed
// program never loads a module of the tree it was built in. Programs of the
// build tree that sit elsewhere (the tests) name their folder with
// setModuleFolders().
//
// A module found is kept loaded for the life of the process. Main thread.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace KR {

// The module folder of a program in programFolder (libdir relative to the
// prefix, or absolute when it was configured so).
QString moduleFolderOfProgram(const QString &programFolder);
// Where modules are looked for, in order: the folders set, else the folder
// of the running program.
QStringList moduleFolders();
// Replaces the folders (an empty list goes back to the program's). Call it
// before the first module loads.
void setModuleFolders(const QStringList &folders);
// The function named symbol in the module (its file name without suffix),
// loaded on the first call for that module; null with the reasons, one per
// folder tried, when no module loads or it lacks the symbol.
QFunctionPointer moduleSymbol(const char *moduleName, const char *symbol, QString *error);

} // namespace KR
