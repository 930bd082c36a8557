/*
 * Sorts a file by its content rather than its name. The bytes are read once, bounded by kMaxSize,
 * and the certificate and key tests run on those same bytes; only when both fail are they parsed
 * as a settings file. A failed read leaves the other fields at their defaults, so callers look at
 * readError first. readOnWorker() does the same work on the global thread pool and hands the
 * result to the main thread, where alertForUnreadableFile() can put a read error into words.
 */
#include "UX/preferences/pages/UXHQAgentWellFile.h"

#include "base/KRLog.h"
#include "base/KRSmallFile.h"
#include "base/NSData+KR.h"
#include "KR/hq/KRHQConfigFile.h"
#include "KR/vk/NSError+KRComponent.h"
#include "UX/buttons/NSAlert+VLK.h"
#include "UX/text/NSNumber+UX.h"
#include "UX/text/UXLocalizedString.h"
#include "base/KRScheduler.h"

#include <QFileInfo>
#include <QStringDecoder>
#include <QThreadPool>

const QString UXHQAgentWellFile::kCertificateBeginMarker = QStringLiteral("-----BEGIN CERTIFICATE-----");
const QString UXHQAgentWellFile::kCertificateEndMarker = QStringLiteral("-----END CERTIFICATE-----");

bool UXHQAgentWellFile::isValidFile(const QString &path, const QString &beginMarker, const QString &endMarker)
{
    KRErrorOpt error;
    const std::optional<QByteArray> bytes = KR::contentsOfSmallFile(path, kMaxSize, &error, KRSmallFileFollowLinks);
    if (!bytes) {
        KR_LOG_ERROR(QStringLiteral("Failed to validate file at %1: %2!").arg(path, error ? error->description() : QString()));
        return false;
    }
    return isValidData(*bytes, path, beginMarker, endMarker);
}

bool UXHQAgentWellFile::isValidData(const QByteArray &bytes, const QString &path, const QString &beginMarker,
                                    const QString &endMarker)
{
    auto fail = [&](const QString &reason) {
        KR_LOG_ERROR(QStringLiteral("Failed to validate file at %1: %2!").arg(path, reason));
        return false;
    };
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    // Both kinds of marked file are text, so bytes that do not decode as UTF-8 are refused before
    // any marker is looked for.
    if (decoder.hasError())
        return fail(KRError::posix(KRErrorPOSIXBase + EILSEQ).description());
    const qsizetype begin = text.indexOf(beginMarker);
    if (begin < 0)
        return fail(KR::errorWithVKErrorCode(31).description());
    // The position moves past the marker and the blanks after it to the first character of the
    // body. For "-----BEGIN CERTIFICATE-----", a newline and the end marker, it goes from 27 to
    // 28, where the end marker starts, so the empty body is refused.
    qsizetype position = begin + beginMarker.size();
    while (position < text.size()) {
        const QChar c = text.at(position);
        if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n')
            break;
        ++position;
    }
    // A missing end marker gives -1, which can never equal the position, so the text passes as
    // long as something follows the begin marker.
    const qsizetype end = endMarker.isEmpty() ? -1 : text.indexOf(endMarker, position);
    if (position >= text.size() || end == position)
        return fail(KR::errorWithVKErrorCode(31).description());
    return true;
}

UXHQAgentWellFile UXHQAgentWellFile::read(const QString &path)
{
    UXHQAgentWellFile result;
    KRErrorOpt error;
    // The chooser may hand over a link the user picked; what it names must
    // still be a small regular file.
    std::optional<QByteArray> bytes = KR::contentsOfSmallFile(path, kMaxSize, &error, KRSmallFileFollowLinks);
    if (!bytes) {
        KR_LOG_ERROR(QStringLiteral("Failed to read file at %1: %2").arg(path, error ? error->description() : QString()));
        result.readError = error;
        return result;
    }
    result.bytes = std::move(*bytes);
    // The two flags do not exclude each other: a file that holds both blocks sets both.
    result.certificate = isValidData(result.bytes, path, kCertificateBeginMarker, kCertificateEndMarker);
    result.publicKey = isValidData(result.bytes, path, KRHQPublicKeyFileTitleLine, KRHQPublicKeyFileEndLine);
    if (!result.certificate && !result.publicKey) {
        if (const auto text = KR::stringWithEncoding(result.bytes, QStringConverter::Utf8))
            result.settingsFile = KRHQConfigFile::create(*text);
        else
            KR_LOG_ERROR(QStringLiteral("KRHQConfigFile: %1 is not UTF-8 text").arg(path));
    }
    return result;
}

void UXHQAgentWellFile::readOnWorker(const QString &path, std::function<void(UXHQAgentWellFile)> completion)
{
    // The task is mutable so that the completion can be moved on into the closure for the main
    // thread. It runs after a failed read too, with readError set.
    QThreadPool::globalInstance()->start([path, completion = std::move(completion)]() mutable {
        auto file = read(path);
        KRScheduler::postToMainThread([file = std::move(file), completion = std::move(completion)] { completion(file); });
    });
}

std::shared_ptr<UXAlert> UXHQAgentWellFile::alertForUnreadableFile(const QString &path, const KRError &error)
{
    QString information;
    if (error.is(KRFileErrorDomain, KRFileErrorTooLarge))
        information = UX::localizedString(
            "The file is larger than %@, more than a certificate, key or central-management settings file can be.",
            UX::localizedBytesStringValue(quint64(kMaxSize)));
    else if (error.is(KRFileErrorDomain, KRFileErrorNotRegularFile))
        information = UX::localizedString("It is not a regular file.");
    else
        information = UX::localizedString("It could not be read: %@", error.localizedDescription());
    return UXAlert::stylizedAlertWithMessageText(
        UX::localizedString("The file %@ cannot be used.", QFileInfo(path).fileName()), QString(),
        QString(), QString(), information);
}
