#pragma once

#include <QHash>
#include <QObject>

class HttpSession;
class QTimer;

// Sessions by id; every 60 s those idle for more than 30 minutes are deleted.
// The pool does not own its sessions when it is destroyed.
class HttpSessionPool : public QObject {
    Q_OBJECT
public:
    static constexpr int kServiceIntervalMillis = 60000;
    static constexpr qint64 kSessionIdleMillis = 1800000;

    explicit HttpSessionPool(QObject* owner);

    void add(HttpSession* session);
    HttpSession* find(const QString& id) const { return m_sessions.value(id); }
    qsizetype size() const { return m_sessions.size(); }

private Q_SLOTS:
    void onHttpSessionIsAboutToBeDestroyed(HttpSession* session);
    void service();

private:
    QObject* m_owner;
    QHash<QString, HttpSession*> m_sessions;
    QTimer* m_timer;
};
