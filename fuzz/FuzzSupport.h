// What the fuzz targets share: a Qt application made once (some readers use
// Qt's event loop or its text codecs), quiet logs, and splitting an input
// into parts.
#pragma once

#include "base/KRLog.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>

#include <cstddef>
#include <cstdint>

namespace VKFuzz {

inline void setUp(const char *programName)
{
    static int argc = 1;
    static char *argv[] = {const_cast<char *>(programName), nullptr};
    static QCoreApplication *application = [] {
        // Errors the readers log about bad input would drown the fuzzer's output.
        KRLog::defaultLog().setLevel(KRLogLevelNotice + 1);
        return new QCoreApplication(argc, argv);
    }();
    (void)application;
}

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// The input cut at each "\0\0" into at most `parts` pieces (the last takes the rest).
inline QList<QByteArray> parts(const QByteArray &input, int parts)
{
    QList<QByteArray> result;
    qsizetype from = 0;
    while (result.size() + 1 < parts) {
        const qsizetype cut = input.indexOf(QByteArrayView("\0\0", 2), from);
        if (cut < 0)
            break;
        result << input.mid(from, cut - from);
        from = cut + 2;
    }
    result << input.mid(from);
    return result;
}

} // namespace VKFuzz
