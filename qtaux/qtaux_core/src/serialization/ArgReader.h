#pragma once

#include "serialization/ArgList.h"

#include <QSize>

// Reads the values of an ArgList one after another, each with the type the
// caller expects. The first failed read records an error text; every later read
// returns its default at once, so a reader is a straight run of reads followed
// by one hasError() check.
class ArgReader {
public:
    // Reads the caller's list, which must outlive the reader.
    explicit ArgReader(const ArgList* args);
    explicit ArgReader(const ArgList& args);
    // A temporary list is kept by the reader itself.
    explicit ArgReader(ArgList&& args);
    // Parses the bytes into a list of its own; when they are no valid list the
    // reader starts failed with "Cannot create ArgList from QByteArray".
    explicit ArgReader(const QByteArray& bytes);

    ArgReader(const ArgReader&) = delete;
    ArgReader& operator=(const ArgReader&) = delete;

    bool hasError() const { return !m_errorText.isEmpty(); }
    // True while there is no error and values remain.
    bool hasNext() const;
    // Empty while no read has failed, then the text of the first failure.
    const QString& errorText() const { return m_errorText; }

    bool readBool();
    qint8 readInt8();
    qint16 readInt16();
    quint16 readUInt16();
    qint32 readInt32();
    quint32 readUInt32();
    qint64 readInt64();
    QList<qint16> readInt16List();
    QList<qint64> readInt64List();
    QByteArray readByteArray();
    QString readString();
    // Width and height -1 (an invalid size) when the read fails.
    QSize readSize();

    QString toString() const;

private:
    template <typename T>
    T read(bool (ArgList::*getter)(qint64, T*) const, const char* typeName, T defaultValue);

    ArgList m_ownedArgs;
    const ArgList* m_args;
    qint64 m_nextIndex = 0;
    QString m_errorText;
};
