#pragma once
// Readable gtest failure output for the Qt types the tests compare.
// Force-included into every test source.
#ifdef __cplusplus
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

inline void PrintTo(const QByteArray& b, std::ostream* os)
{
    *os << "QByteArray(" << b.size() << " bytes: " << b.toHex(' ').toStdString() << ")";
}

inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << "[";
    for (qsizetype i = 0; i < l.size(); ++i) {
        if (i)
            *os << ", ";
        PrintTo(l.at(i), os);
    }
    *os << "]";
}
#endif
