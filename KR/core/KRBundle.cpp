/*
 * Fills the main bundle's information dictionary from build-time constants and looks keys up in a
 * bundle's two dictionaries, the localized one first.
 */
#include "KR/core/KRBundle.h"

#include "KRBuildInfo.h"

const QString KRBundleNameKey = QStringLiteral("CFBundleName");
const QString KRBundleDisplayNameKey = QStringLiteral("CFBundleDisplayName");
const QString KRBundleShortVersionStringKey = QStringLiteral("CFBundleShortVersionString");
const QString KRBundleVersionKey = QStringLiteral("CFBundleVersion");
const QString KRVersionStringKey = QStringLiteral("VLKVersionString");

KRBundle::KRBundle(QVariantMap infoDictionary, QVariantMap localizedInfoDictionary)
    : m_InfoDictionary(std::move(infoDictionary)), m_LocalizedInfoDictionary(std::move(localizedInfoDictionary))
{
}

const KRBundle &KRBundle::mainBundle()
{
    // Built on the first call and kept until the process exits, so callers may hold the reference.
    // C++ runs this initializer once even when several threads arrive together. It passes no
    // localized dictionary, so lookups on this bundle end at these values.
    static const KRBundle bundle(QVariantMap{
        {KRBundleNameKey, QStringLiteral(KR_APPLICATION_NAME)},
        {KRBundleDisplayNameKey, QStringLiteral(KR_APPLICATION_DISPLAY_NAME)},
        {KRBundleShortVersionStringKey, QStringLiteral(KR_APPLICATION_VERSION)},
        {KRBundleVersionKey, QStringLiteral(KR_APPLICATION_BUNDLE_VERSION)},
        {KRVersionStringKey, QStringLiteral(KR_APPLICATION_VERSION)},
        // The help book, a folder of the resources (UX/Resources/).
        {QStringLiteral("CFBundleHelpBookFolder"), QStringLiteral("Velka.help")},
        {QStringLiteral("CFBundleHelpBookName"), QStringLiteral("Velka Help")},
    });
    return bundle;
}

QVariant KRBundle::objectForInfoDictionaryKey(const QString &key) const
{
    // A localized entry that holds an invalid QVariant counts as absent, so it cannot hide the
    // plain value.
    const auto localized = m_LocalizedInfoDictionary.constFind(key);
    if (localized != m_LocalizedInfoDictionary.constEnd() && localized->isValid())
        return *localized;
    return m_InfoDictionary.value(key);
}
