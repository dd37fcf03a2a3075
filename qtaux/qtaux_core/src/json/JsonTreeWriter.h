#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QList>
#include <QString>

// The calls of JsonTextWriter, building a QJsonValue tree instead of text: a
// form written once as a template over the writer gives both its text and
// its object.
class JsonTreeWriter {
public:
    void beginObject() { m_open.append(Open{QJsonObject(), QJsonArray(), true, m_key}); }
    void endObject() { close(); }
    void beginArray() { m_open.append(Open{QJsonObject(), QJsonArray(), false, m_key}); }
    void endArray() { close(); }

    void key(QLatin1StringView key) { m_key = QString(key); }

    void value(qint64 number) { put(QJsonValue(number)); }
    void value(int number) { put(QJsonValue(number)); }
    void value(bool boolean) { put(QJsonValue(boolean)); }
    void value(const QString& text) { put(QJsonValue(text)); }
    void value(QLatin1StringView text) { put(QJsonValue(QString(text))); }
    void valueDouble(double number) { put(QJsonValue(number)); }

    template <typename T>
    void member(QLatin1StringView k, const T& v)
    {
        key(k);
        value(v);
    }

    // The value written last at the outermost level.
    const QJsonValue& result() const { return m_result; }

private:
    struct Open {
        QJsonObject m_object;
        QJsonArray m_array;
        bool m_isObject;
        QString m_key;
    };

    void put(const QJsonValue& value)
    {
        if (m_open.isEmpty()) {
            m_result = value;
        } else if (m_open.last().m_isObject) {
            m_open.last().m_object.insert(m_key, value);
        } else {
            m_open.last().m_array.append(value);
        }
    }

    void close()
    {
        Open closed = m_open.takeLast();
        m_key = closed.m_key;
        put(closed.m_isObject ? QJsonValue(closed.m_object) : QJsonValue(closed.m_array));
    }

    QList<Open> m_open;
    QString m_key;
    QJsonValue m_result;
};
