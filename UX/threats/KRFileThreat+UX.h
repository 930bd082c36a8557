// Texts about a threat record (KRFileThreat(UX)) that every screen shows
// alike: its display title and its path shortened for notifications.
//
//   const QString line = UX::title(*threat) + '\n' + UX::compressedPath(*threat);
//
// Pure functions of the record; any thread.
#pragma once

#include <QString>

class KRFileThreat;

namespace UX {

// One detection: its name, as the engine gave it. More than one: "Infected
// container" when the record has an archive type, else "Infected archive".
// None: "Cured".
QString title(const KRFileThreat &threat);

// The record's path; from five components on (the leading "/" counts as
// one), the first two, "…" and the last: "/Users/user/Downloads/x/file"
// gives "/Users/…/file", "a/b/c/d/e" gives "a/b/…/e".
QString compressedPath(const KRFileThreat &threat);
QString compressedPath(const QString &path);

} // namespace UX
