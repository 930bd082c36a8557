// Used by UXAutostartManager; nothing in this program makes one yet.
//
// KRLoginItems: programs the desktop starts when the user logs in.
//
//   items->setEnabled(QStringLiteral("com.velka.VelkaBasic.LoginLauncher"), true);
//
// The system's (KRAutostartLoginItems) are desktop entries in the user's
// autostart folder ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart),
// one per identifier: "<identifier>.desktop", starting the given program.
// Switching on writes the entry (unless it is already as it should be);
// switching off removes it. KRFakeLoginItems records the calls.
// Main thread only.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

class KRLoginItems
{
public:
    virtual ~KRLoginItems();
    // Whether the item now is as asked.
    virtual bool setEnabled(const QString &identifier, bool enabled) = 0;
};

class KRAutostartLoginItems : public KRLoginItems
{
public:
    // Entries in the folder, starting the program.
    KRAutostartLoginItems(QString folder, QString executable);
    bool setEnabled(const QString &identifier, bool enabled) override;

    // The user's autostart folder.
    static QString defaultFolder();
    // The entry of an identifier's file.
    QString entryPath(const QString &identifier) const;
    QString entry() const;

private:
    const QString m_Folder;
    const QString m_Executable;
};

class KRFakeLoginItems : public KRLoginItems
{
public:
    bool setEnabled(const QString &identifier, bool enabled) override
    {
        m_Calls << QStringLiteral("%1=%2").arg(identifier, enabled ? QStringLiteral("on") : QStringLiteral("off"));
        m_Enabled[identifier] = enabled;
        return true;
    }
    const QStringList &calls() const { return m_Calls; }
    bool isEnabled(const QString &identifier) const { return m_Enabled.value(identifier); }

private:
    QStringList m_Calls;
    QMap<QString, bool> m_Enabled;
};
