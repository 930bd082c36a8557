// Fuzz target: the list of loaded kernel modules as the kernel writes it
// (/proc/modules, or the simulated suite's file in that form), which the
// program reads before switching a component on. Every name the reader
// gives stands first on a line of the list and can name nothing outside
// the modules folder; the same list gives the same names.
//
// Input: the list's bytes.
#include "fuzz/FuzzSupport.h"
#include "platform/KRKernelModules.h"

#include <QSet>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    VKFuzz::setUp("KRKernelModulesFuzz");
    const QByteArray list = VKFuzz::bytes(data, size);
    const QStringList names = KRLinuxKernelModules::moduleNames(list);
    if (KRLinuxKernelModules::moduleNames(list) != names)
        std::abort();

    QSet<QString> firstWords;
    for (const QByteArray &line : list.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        const qsizetype space = trimmed.indexOf(' ');
        firstWords.insert(QString::fromUtf8(space < 0 ? trimmed : trimmed.left(space)));
    }
    for (const QString &name : names) {
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.'))
            || !firstWords.contains(name))
            std::abort();
    }
    return 0;
}
