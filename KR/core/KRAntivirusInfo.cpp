/*
 * Finds installed antivirus products by checking a fixed table against the applications on the
 * system and the loaded kernel modules. For each table row it collects application bundles, by
 * path and by identifier, and the paths of matching modules; a row with neither is left out. The
 * results follow the order of the table, not the type numbers. The name shown comes from the first
 * bundle found, or from the row itself when there is none.
 */
#include "KR/core/KRAntivirusInfo.h"

#include "platform/KRApplicationLookup.h"
#include "platform/KRKernelModules.h"

#include <array>

namespace {

using Slots = std::array<const char *, 6>; // ends at the first null

// One table row. Slots a row does not fill are null through aggregate initialisation, and that
// null ends the list, so a used entry must not follow an empty one. Module identifiers in the
// third list must match exactly; those in the fourth match any identifier that begins with them.
struct KnownAntivirus
{
    int type;
    Slots bundleIdentifiers;
    Slots applicationPaths;
    Slots kextIdentifiers;
    Slots kextIdentifierPrefixes;
};

// clang-format off
const KnownAntivirus knownAntiviruses[] = {
    {1, {"com.kaspersky.kav"}, {"/Applications/Kaspersky Anti-Virus For Mac.app"},
        {"com.kaspersky.kext.klif", "com.kaspersky.nke"}, {"com.kaspersky.kext.kimul", "com.kaspersky.kext.mark"}},
    {2, {"com.sophos.macendpoint.Sophos-Anti-Virus"}, {"/Applications/Sophos Anti-Virus.app"},
        {"com.sophos.nke.swi", "com.sophos.kext.sav"}, {}},
    {3, {"com.symantec.nortonantivirus"}, {"/Applications/Symantec Solutions/Norton AntiVirus.app"},
        {"com.symantec.kext.SymAPComm"}, {}},
    {4, {"com.eset.ecs.6", "com.eset.ecsp.6"}, {},
        {"com.eset.kext.esets_pfw", "com.eset.kext.esets_kac"}, {}},
    {5, {"com.avast.AAFM"}, {"/Applications/Avast.app"},
        {"com.avast.PacketForwarder", "com.avast.FileShield"}, {}},
    {7, {"com.avira.controlcenter"}, {"/Applications/Avira.app"},
        {"com.avira.kext.FileAccessControl"}, {}},
    {6, {"uk.co.canimaansoftware.clamxav"}, {"/Applications/ClamXAV.app"}, {}, {}},
    {8, {"com.mackeeper.MacKeeper"}, {"/Applications/MacKeeper.app"}, {}, {}},
    {9, {"com.avg.Antivirus"}, {"/Applications/AVGAntivirus.app"},
        {"com.avg.FileShield"}, {}},
    {10, {"com.bitdefender.antivirusformac"}, {"/Library/Bitdefender/AVP/AntivirusforMac.app"},
        {"com.bitdefender.TMProtection", "com.bitdefender.FileProtect"}, {}},
    {11, {"ProtectWorks AntiVirus"}, {"/Applications/ProtectWorks AntiVirus.app"},
        {"com.protectworks.kext.AntiVirus"}, {}},
    {12, {"com.intego.app.netbarrier"}, {"/Applications/Intego/NetBarrier.app"},
        {"com.intego.netbarrier.kext.network", "com.intego.netbarrier.kext.process", "com.intego.netbarrier.kext.monitor"}, {}},
    {13, {"com.intego.app.virusbarrier"}, {"/Applications/Intego/VirusBarrier.app"},
        {"com.intego.virusbarrier.kext.realtime"}, {}},
    {14, {"com.intego.contentbarrier"}, {"/Applications/Intego/ContentBarrier.app"},
        {"com.intego.ContentBarrier.safe-boot", "com.intego.ContentBarrier.extension"}, {}},
    {15, {"com.intego.Personal-Backup"}, {"/Applications/Intego/Personal Backup.app"}, {}, {}},
    {16, {"com.intego.WashingMachine.application"}, {"/Applications/Intego/Washing Machine.app"}, {}, {}},
    {17, {"com.intego.NetUpdate"}, {"/Applications/Intego/NetUpdate.app"}, {}, {}},
    {18, {"com.COMODO.COMODO-Antivirus"}, {"/Applications/Comodo/COMODO Antivirus.app"},
        {"com.comodo.kext.FileAccessFilter"}, {}},
};
// clang-format on

template <class Block>
void forEach(const Slots &slots, Block &&block)
{
    // The block returns true to stop early and false to go on. A list that uses all six slots has
    // no null and ends with the array.
    for (const char *text : slots) {
        if (!text || !*text)
            return;
        if (block(QString::fromUtf8(text)))
            return;
    }
}

void addOnce(QStringList &list, const QString &path)
{
    // The same bundle is often found both by path and by identifier, and must be listed once. The
    // first position is kept, which matters because the first bundle supplies the name.
    if (!path.isEmpty() && !list.contains(path))
        list << path;
}

// The name of a product no application of which was found: the file name of
// its first known application path without ".app" (for products 1 and 18
// "Kaspersky Anti-Virus For Mac" and "COMODO Antivirus"), else its first
// identifier.
QString fixedName(const KnownAntivirus &product)
{
    // Product 4 has no application path, so it falls through to its first identifier.
    if (product.applicationPaths[0]) {
        // Section -1 is the text after the last slash.
        QString name = QString::fromUtf8(product.applicationPaths[0]).section(QLatin1Char('/'), -1);
        if (name.endsWith(QLatin1String(".app")))
            name.chop(4);
        return name;
    }
    return QString::fromUtf8(product.bundleIdentifiers[0]);
}

} // namespace

KRAntivirusInfo::KRAntivirusInfo(QString name, QStringList bundlesPath, QStringList kextsPaths)
    : m_Name(std::move(name)), m_Bundles(std::move(bundlesPath)), m_Kexts(std::move(kextsPaths))
{
}

// Gives the name with a colon, then one indented line for each path, modules before bundles. With
// no paths only the name and colon remain.
QString KRAntivirusInfo::description() const
{
    QString text = m_Name + QLatin1Char(':');
    const QString lead = QStringLiteral("\n\t\u2013\u2013\u2013\u2013");
    for (const QString &path : m_Kexts)
        text += lead + path;
    for (const QString &path : m_Bundles)
        text += lead + path;
    return text;
}

// Runs the search against the real system; the other overload takes both sources as arguments, so
// it can run on any lookup and module list.
QList<KRAntivirusInfo> InstalledAntiviruses()
{
    return InstalledAntiviruses(KRApplicationLookup::systemLookup(), KRKernelModules::systemModules());
}

QList<KRAntivirusInfo> InstalledAntiviruses(const KRApplicationLookup &applications, const KRKernelModules &kernelModules)
{
    // Read once before the loop, so that all products are judged against the same set of modules.
    const QMap<QString, QVariantMap> loaded = kernelModules.loadedModules();
    QList<KRAntivirusInfo> found;
    for (const KnownAntivirus &product : knownAntiviruses) {
        QStringList bundles;
        // Known paths are tried before identifiers, so a bundle at a known path comes first in the
        // list and decides the name. Returning false visits every slot, since a product may have
        // several applications.
        forEach(product.applicationPaths, [&](const QString &path) {
            if (auto bundle = applications.bundlePathAtPath(path))
                addOnce(bundles, *bundle);
            return false;
        });
        forEach(product.bundleIdentifiers, [&](const QString &identifier) {
            if (auto bundle = applications.bundlePathForIdentifier(identifier))
                addOnce(bundles, *bundle);
            return false;
        });

        QStringList kexts;
        // QMap iterates in key order, so module paths are listed by module identifier and not in
        // the order of the table row.
        for (auto it = loaded.constBegin(); it != loaded.constEnd(); ++it) {
            const QString &identifier = it.key();
            // A module without a recorded path gives an empty text, which addOnce() drops; such a
            // module alone does not make a product count as found.
            const QString path = it.value().value(KRKernelModulePathKey).toString();
            // One exact match settles this module, so the remaining slots are skipped.
            forEach(product.kextIdentifiers, [&](const QString &exact) {
                if (identifier != exact)
                    return false;
                addOnce(kexts, path);
                return true;
            });
            // This runs even after an exact match; addOnce() keeps a module that satisfies both
            // tests from being listed twice.
            forEach(product.kextIdentifierPrefixes, [&](const QString &prefix) {
                if (!identifier.startsWith(prefix))
                    return false;
                addOnce(kexts, path);
                return true;
            });
        }

        // Either kind of evidence is enough: a product whose application is gone is still reported
        // while one of its modules is loaded.
        if (bundles.isEmpty() && kexts.isEmpty())
            continue;
        QString name = bundles.isEmpty() ? QString() : applications.displayNameAtPath(bundles.first());
        // Covers both a product known only by its modules and a bundle whose display name is
        // empty.
        if (name.isEmpty())
            name = fixedName(product);
        found.append(KRAntivirusInfo(name, bundles, kexts));
    }
    return found;
}
