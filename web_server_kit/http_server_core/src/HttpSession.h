#pragma once

#include <QObject>

// A server-side session of an HTTP client, named by 20 random bytes from the
// system's secure source, written as 40 lower-case hex digits.
class HttpSession : public QObject {
    Q_OBJECT
public:
    explicit HttpSession(QObject* parent = nullptr);
    ~HttpSession() override;

    const QString& id() const { return m_id; }
    qint64 lastAccessUtcMillis() const { return m_lastAccessUtcMillis; }
    void setLastAccessUtcMillis(qint64 utcMillis) { m_lastAccessUtcMillis = utcMillis; }

Q_SIGNALS:
    void isAboutToBeDestroyed(HttpSession* session);

private:
    QString m_id;
    qint64 m_lastAccessUtcMillis;
};
