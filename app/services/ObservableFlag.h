#pragma once

#include <QObject>

// A boolean that tells its listeners each time it is set to a new value.
class ObservableFlag : public QObject {
    Q_OBJECT
public:
    explicit ObservableFlag(bool initial, QObject *parent = nullptr)
        : QObject(parent)
        , m_value(initial)
    {
    }

    bool value() const { return m_value; }
    void set(bool value)
    {
        if (value == m_value)
            return;
        m_value = value;
        emit changed(value);
    }

signals:
    void changed(bool value);

private:
    bool m_value;
};
