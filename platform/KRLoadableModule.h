// KRLoadableModule: the program's modules (velka-sound, velka-net), each a
// library loaded with dlopen when first needed, so that a program that
// never needs it holds none of it nor of the libraries it links.
//
//   QString error;
//   auto make = reinterpret_cast<Make>(KR::moduleSymbol("velka-net", "vk_http_fetcher_make", &error));
//   if (!make) ...;                                       // error says why, in words
//
// A module found is kept loaded for the life of the process. Main thread.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace KR {

// Where a module may be: beside the program (the build tree), in the
// library folder beside the program's (an install moved as a whole), where
// it was installed, and where it was built.
QStringList moduleFolders();
// The function named symbol in the module (its file name without suffix),
// loaded on the first call for that module; null with the reasons, one per
// folder tried, when no module loads or it lacks the symbol.
QFunctionPointer moduleSymbol(const char *moduleName, const char *symbol, QString *error);

} // namespace KR
