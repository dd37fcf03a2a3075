#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace StringUtil {

// "ns::Class::method" -> "Class". Logs and returns a null QString when the
// name is empty or has no class part.
QString shortClassNameFromFullMethodName(const QString& fullMethodName);

// "ns::Class::method" -> "ns::Class".
QString fullClassNameFromFullMethodName(const QString& fullMethodName);

// Lines of a text with any mix of CR LF, CR and LF breaks; empty parts kept.
QStringList splitLines(const QString& text);

// Bytes as lower-case hexadecimal digits for a log record: beyond
// maxShownBytes only the head, then "... (N bytes)", so that a peer's long
// value cannot fill the log.
QString hexForLog(const QByteArray& bytes, qsizetype maxShownBytes = 64);

} // namespace StringUtil
