#include "TestTexts.h"

#include <QByteArray>
#include <QFile>

namespace test_support {

QString repeatedTo(const QString& piece, qsizetype length)
{
    return piece.repeated((length + piece.size() - 1) / piece.size()).left(length);
}

QString markdownTableOfOneCharacterRows(int columns, qsizetype length)
{
    QString text = QStringLiteral("|h").repeated(columns) + QStringLiteral("|\n") + QStringLiteral("|---").repeated(columns)
        + QStringLiteral("|\n");
    for (qsizetype line = 0; text.size() < length; ++line)
        text += line % 10 == 0 ? QStringLiteral("&\n") : QStringLiteral("x\n");
    return text;
}

qint64 procStatusKib(qint64 pid, const char* field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

} // namespace test_support
