/*
 * Ties a D-Bus match to the life of an object. connect() builds the connection, gives it a
 * receiver that holds the block, and asks the bus to deliver matching signals to the receiver's
 * slot. The match texts stay as members because the destructor must give the bus the same ones to
 * undo the match.
 */
#include "platform/KRDBusSignal.h"

#include <QDBusMessage>
#include <QObject>

// The one place where a D-Bus signal meets a slot named by text: Qt's bus
// API knows no other way.
class KRDBusSignalConnection::Receiver : public QObject
{
    Q_OBJECT
public:
    explicit Receiver(Block block) : m_Block(std::move(block)) {}

public Q_SLOTS:
    void receive(const QDBusMessage &message)
    {
        if (m_Block) {
            const Block block = m_Block; // the block may destroy the connection
            block(message);
        }
    }

private:
    Block m_Block;
};

KRDBusSignalConnection::KRDBusSignalConnection(QDBusConnection bus, QString service, QString path, QString interface,
                                               QString name)
    : m_Bus(std::move(bus)), m_Service(std::move(service)), m_Path(std::move(path)),
      m_Interface(std::move(interface)), m_Name(std::move(name))
{
}

std::unique_ptr<KRDBusSignalConnection> KRDBusSignalConnection::connect(QDBusConnection bus, const QString &service,
                                                                        const QString &path, const QString &interface,
                                                                        const QString &name, Block block)
{
    if (!bus.isConnected())
        return nullptr;
    std::unique_ptr<KRDBusSignalConnection> connection(
        new KRDBusSignalConnection(std::move(bus), service, path, interface, name));
    connection->m_Receiver = std::make_unique<Receiver>(std::move(block));
    // On refusal the local pointer destroys the half-made connection, so the caller gets null and
    // the block is dropped with its receiver.
    if (!connection->m_Bus.connect(service, path, interface, name, connection->m_Receiver.get(),
                                   SLOT(receive(QDBusMessage))))
        return nullptr;
    return connection;
}

KRDBusSignalConnection::~KRDBusSignalConnection()
{
    // Members are destroyed after this body, so the receiver still exists while the bus is told to
    // forget it.
    m_Bus.disconnect(m_Service, m_Path, m_Interface, m_Name, m_Receiver.get(), SLOT(receive(QDBusMessage)));
}

#include "KRDBusSignal.moc"
