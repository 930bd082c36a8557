// An error said for the user: what failed in words, in the user's language,
// and its code only as a detail, never a domain or a schema name.
//
//   label->setTitle(UX::localizedString("Velka could not be installed.\n%@", {UX::localizedErrorText(error)}));
//   // "The permission to install was not given (error 100013)"
//
// Known failures get words of their own; an error whose description is in
// words keeps it; one without (or with only an internal name) reads "An
// unexpected error occurred". Main thread (the string tables).
#pragma once

#include "base/KRError.h"

#include <QString>

namespace UX {

QString localizedErrorText(const KRError &error);
// The words alone, without the code.
QString localizedErrorWords(const KRError &error);

} // namespace UX
