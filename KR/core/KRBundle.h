// KRBundle: what the program knows about itself — the information dictionary
// of its bundle. The main bundle's comes from the build (KRBuildInfo.h):
//
//   "CFBundleName"               KR_APPLICATION_NAME
//   "CFBundleDisplayName"        KR_APPLICATION_DISPLAY_NAME
//   "CFBundleShortVersionString" KR_APPLICATION_VERSION          (1.0.0)
//   "CFBundleVersion"            KR_APPLICATION_BUNDLE_VERSION   (1.0.0.YYYYMMDDn)
//   "VLKVersionString"           KR_APPLICATION_VERSION          (the product version)
//
// Tests build bundles of their own from a dictionary. Immutable; thread-safe.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

extern const QString KRBundleNameKey;               // "CFBundleName"
extern const QString KRBundleDisplayNameKey;        // "CFBundleDisplayName"
extern const QString KRBundleShortVersionStringKey; // "CFBundleShortVersionString"
extern const QString KRBundleVersionKey;            // "CFBundleVersion"
extern const QString KRVersionStringKey;            // "VLKVersionString"

class KRBundle
{
public:
    explicit KRBundle(QVariantMap infoDictionary, QVariantMap localizedInfoDictionary = {});

    static const KRBundle &mainBundle();

    const QVariantMap &infoDictionary() const { return m_InfoDictionary; }
    const QVariantMap &localizedInfoDictionary() const { return m_LocalizedInfoDictionary; }
    // The localized value of the key when there is one, else the plain one;
    // an invalid QVariant when neither has it.
    QVariant objectForInfoDictionaryKey(const QString &key) const;

private:
    QVariantMap m_InfoDictionary;
    QVariantMap m_LocalizedInfoDictionary;
};
