// Texts of a threat record (KRFileThreat(UX)): its display title and its
// path shortened for notifications.
//
//   notification->setText(UX::title(*threat) + " " + UX::compressedPath(*threat));
//
// Pure functions of the main thread (the string tables).
#pragma once

#include <QString>

class KRFileThreat;

namespace UX {

// The main threat's name for one detection; "Infected container" (with an
// archive type) or "Infected archive" for several; "Cured" for none.
QString title(const KRFileThreat &threat);
// The path; from five components on (the root "/" counts) only the first
// two, "…" and the last.
QString compressedPath(const KRFileThreat &threat);
QString compressedPath(const QString &path);

} // namespace UX
