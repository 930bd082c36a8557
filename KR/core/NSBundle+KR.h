// Version strings of a bundle (the main bundle unless given).
#pragma once

#include "KR/core/KRBundle.h"

namespace KR {

// "CFBundleShortVersionString", or "0.0.0" when missing.
QString shortVersionString(const KRBundle &bundle = KRBundle::mainBundle());
// "CFBundleVersion", or the short version string followed by ".0" when missing.
QString versionString(const KRBundle &bundle = KRBundle::mainBundle());

} // namespace KR
