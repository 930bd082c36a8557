// Used to list other vendors' security products; nothing in this program calls it yet.
//
// Other vendors' anti-virus and security products present on the computer.
//
//   for (const KRAntivirusInfo &product : InstalledAntiviruses())
//       KR_LOG_INFO(product.description());
//
// A product is present when one of its applications is installed (at one of
// its known paths, or found by one of its identifiers) or one of its kernel
// extensions is loaded. The lookups go through the platform seams
// KRApplicationLookup and KRKernelModules; tests pass fakes.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class KRApplicationLookup;
class KRKernelModules;

class KRAntivirusInfo
{
public:
    KRAntivirusInfo(QString name, QStringList bundlesPath, QStringList kextsPaths);

    const QString &name() const { return m_Name; }
    // Paths of the product's applications.
    const QStringList &bundles() const { return m_Bundles; }
    // Paths of its loaded kernel extensions.
    const QStringList &kexts() const { return m_Kexts; }

    // "<name>:" and then "\n\t––––<path>" for each extension and each application.
    QString description() const;

private:
    QString m_Name;
    QStringList m_Bundles;
    QStringList m_Kexts;
};

// One entry per product found, in the order of the table of known products;
// paths in the order found, each once.
QList<KRAntivirusInfo> InstalledAntiviruses();
QList<KRAntivirusInfo> InstalledAntiviruses(const KRApplicationLookup &applications, const KRKernelModules &kernelModules);
