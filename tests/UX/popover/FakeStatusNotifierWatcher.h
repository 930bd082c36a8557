// A StatusNotifierWatcher and a panel (host) on the test's private bus: the
// watcher (the fakes' one) records the items that register and says whether
// a host is registered; the host reads an item's properties, hears its
// signals and clicks it as a panel does.
#pragma once

#include "platform/KRDBusSignal.h"
#include "tests/support/TestSupport.h"
#include "tools/fakes/ux/UXFakeStatusNotifierWatcher.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QImage>

#include <memory>

using FakeStatusNotifierWatcher = UXFakeStatusNotifierWatcher;

// A panel showing one item: reads it and clicks it, asynchronously (the item
// answers from this thread's loop).
class FakeStatusNotifierHost
{
public:
    FakeStatusNotifierHost(QString connectionName, QString service)
        : m_Bus(QDBusConnection(connectionName)), m_Service(std::move(service))
    {
        for (const QString &name : {QStringLiteral("NewIcon"), QStringLiteral("NewTitle"), QStringLiteral("NewToolTip")})
            m_Signals.push_back(KRDBusSignalConnection::connect(m_Bus, m_Service, QStringLiteral("/StatusNotifierItem"),
                                                                QStringLiteral("org.kde.StatusNotifierItem"), name,
                                                                [this, name](const QDBusMessage &) { heard << name; }));
    }

    // The reply to a call of the item (an invalid message when none came).
    QDBusMessage call(const QString &interface, const QString &member, const QVariantList &arguments = {})
    {
        QDBusMessage message =
            QDBusMessage::createMethodCall(m_Service, QStringLiteral("/StatusNotifierItem"), interface, member);
        message.setArguments(arguments);
        QDBusPendingCall pending = m_Bus.asyncCall(message);
        if (!KRTest::waitFor([&] { return pending.isFinished(); }))
            return {};
        return pending.reply();
    }
    QDBusMessage click(const QString &member, int x, int y)
    {
        return call(QStringLiteral("org.kde.StatusNotifierItem"), member, {x, y});
    }
    // One property as the host reads it.
    QVariant property(const QString &name)
    {
        const QDBusMessage reply = call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                        {QStringLiteral("org.kde.StatusNotifierItem"), name});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().first().value<QDBusVariant>().variant();
    }
    // IconPixmap's first picture: the image it carries (ARGB32, bytes in
    // network order).
    QImage iconPixmap()
    {
        const QVariant value = property(QStringLiteral("IconPixmap"));
        if (!value.canConvert<QDBusArgument>())
            return {};
        const QDBusArgument argument = value.value<QDBusArgument>();
        QImage image;
        argument.beginArray();
        while (!argument.atEnd()) {
            int width = 0;
            int height = 0;
            QByteArray bytes;
            argument.beginStructure();
            argument >> width >> height >> bytes;
            argument.endStructure();
            if (!image.isNull() || bytes.size() != qsizetype(width) * height * 4)
                continue;
            image = QImage(width, height, QImage::Format_ARGB32);
            const uchar *in = reinterpret_cast<const uchar *>(bytes.constData());
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x, in += 4)
                    image.setPixel(x, y, qRgba(in[1], in[2], in[3], in[0]));
        }
        argument.endArray();
        return image;
    }
    // ToolTip's title (the second text of (sa(iiay)ss)).
    QString toolTipTitle()
    {
        const QVariant value = property(QStringLiteral("ToolTip"));
        if (!value.canConvert<QDBusArgument>())
            return {};
        const QDBusArgument argument = value.value<QDBusArgument>();
        QString iconName;
        QString title;
        QString description;
        argument.beginStructure();
        argument >> iconName;
        argument.beginArray();
        while (!argument.atEnd()) {
            int width = 0;
            int height = 0;
            QByteArray bytes;
            argument.beginStructure();
            argument >> width >> height >> bytes;
            argument.endStructure();
        }
        argument.endArray();
        argument >> title >> description;
        argument.endStructure();
        return title;
    }

    QStringList heard;

private:
    QDBusConnection m_Bus;
    QString m_Service;
    std::vector<std::unique_ptr<KRDBusSignalConnection>> m_Signals;
};
