#pragma once

#include "LogLevel.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>

class QMessageLogContext;

// One log record as the application logger sees it. The short method name
// and the record's line of text are computed on first use and cached.
class LogEvent {
public:
    LogEvent() = default;

    static LogEvent fromQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message);

    // "Class::method" (or "namespace::function") from a compiler's function
    // signature: return type, qualifiers, parameters, template arguments and
    // lambda tails are dropped, and only the last two scope parts are kept.
    static QString methodNameFromSignature(const QString& functionSignature);

    bool isNull() const { return m_isNull; }

    QString methodName() const;
    // "hh:mm:ss:zzz LEVEL Class::method:line - message", local time, without
    // a line end; "[pre]" and "[/pre]" removed.
    QString text() const;
    QByteArray textBytes() const;

    bool m_isNull = true;
    LogLevel m_level;
    QString m_category;
    QString m_fileName;
    QString m_functionSignature;
    int m_line = 0;
    int m_contextVersion = 0;
    QString m_message;
    qint64 m_utcMillis = 0;

private:
    mutable QString m_methodName;
    mutable bool m_methodNameKnown = false;
    mutable QByteArray m_textBytes;
};

Q_DECLARE_METATYPE(LogEvent)
