// KRApplicationLookup: finds installed applications, by their path on disk or
// by their identifier, and the names they are shown under.
//
// On this platform an application is a file or directory on disk; an
// identifier names a desktop entry "<identifier>.desktop" in the
// "applications" folder of the XDG data directories, and the entry file is
// then the application's path; entries are read through the bounded reader
// (KRDesktopEntry). Tests use KRFakeApplicationLookup.
//
// Thread-safe; reads the file system at each call.
#pragma once

#include <QString>
#include <optional>

class KRApplicationLookup
{
public:
    virtual ~KRApplicationLookup();

    // The application's own path when one is at path; nothing otherwise.
    virtual std::optional<QString> bundlePathAtPath(const QString &path) const = 0;
    // The path of the application with that identifier; nothing when none is installed.
    virtual std::optional<QString> bundlePathForIdentifier(const QString &identifier) const = 0;
    // The name under which the item at path is shown.
    virtual QString displayNameAtPath(const QString &path) const = 0;

    // The lookup of this platform.
    static const KRApplicationLookup &systemLookup();
};

class KRLinuxApplicationLookup : public KRApplicationLookup
{
public:
    std::optional<QString> bundlePathAtPath(const QString &path) const override;
    std::optional<QString> bundlePathForIdentifier(const QString &identifier) const override;
    // A desktop entry's "Name"; else the last path component without ".app".
    QString displayNameAtPath(const QString &path) const override;
};
