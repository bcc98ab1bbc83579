#pragma once

#include <QMetaObject>
#include <QObject>

// A connection that ends with the scope (or the coroutine frame) that made it: a handler left
// connected would write into a frame that is gone.
class ScopedConnection {
public:
    ScopedConnection() = default;
    explicit ScopedConnection(QMetaObject::Connection connection)
        : m_connection(std::move(connection))
    {
    }
    ~ScopedConnection() { QObject::disconnect(m_connection); }
    ScopedConnection(const ScopedConnection &) = delete;
    ScopedConnection &operator=(const ScopedConnection &) = delete;

    ScopedConnection &operator=(QMetaObject::Connection connection)
    {
        QObject::disconnect(m_connection);
        m_connection = std::move(connection);
        return *this;
    }

    // Ends the connection now.
    void disconnect() { QObject::disconnect(m_connection); }

private:
    QMetaObject::Connection m_connection;
};
