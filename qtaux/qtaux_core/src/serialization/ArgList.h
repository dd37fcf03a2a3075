#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class QSize;

// The typed value list: the one byte format of records, option blobs and
// protocol message bodies. Each value is a one-byte ArgType tag followed by its
// little-endian payload; the list has no header, count or terminator. An offsets
// index lets every getter reach its value in constant time.
//
// Both members are implicitly shared, so copies are cheap and copy-on-write.
class ArgList {
public:
    // Nested lists deeper than this fail the check of a byte form.
    static constexpr int MaxNestingDepth = 64;

    ArgList() = default;

    void append(bool value);
    void append(qint8 value);
    void append(qint16 value);
    void append(quint16 value);
    void append(qint32 value);
    void append(quint32 value);
    void append(qint64 value);
    void append(double value);
    void append(const QList<qint16>& value);
    void append(const QList<qint64>& value);
    void append(const ArgList& value);
    void append(const QByteArray& value);
    void append(const QString& value);
    void append(const QStringList& value);
    void append(const QSize& value);
    // A string literal would silently turn into a bool: say QString explicitly.
    void append(const char* value) = delete;

    qint64 size() const { return m_valueOffsets.size(); }
    // The byte form itself, shared rather than copied.
    QByteArray toByteArray() const { return m_bytes; }

    // Checks a whole byte form value by value; on success replaces *argList and
    // yields true, else leaves *argList unchanged. Never logs.
    static bool fromByteArray(const QByteArray& bytes, ArgList* argList);
    // The same, also failing when the form holds more than maxValueCount
    // values, those of nested lists included (a peer's bytes: each value
    // costs an index entry, far more than its own one or two bytes).
    static bool fromByteArray(const QByteArray& bytes, ArgList* argList, qint64 maxValueCount);

    // Typed getters: false (and *value untouched) when the index is out of range
    // or the value there carries another tag. No conversion between types.
    bool getBool(qint64 index, bool* value) const;
    bool getInt8(qint64 index, qint8* value) const;
    bool getInt16(qint64 index, qint16* value) const;
    bool getUInt16(qint64 index, quint16* value) const;
    bool getInt32(qint64 index, qint32* value) const;
    bool getUInt32(qint64 index, quint32* value) const;
    bool getInt64(qint64 index, qint64* value) const;
    bool getDouble(qint64 index, double* value) const;
    bool getInt16List(qint64 index, QList<qint16>* value) const;
    bool getInt32List(qint64 index, QList<qint32>* value) const;
    bool getUInt32List(qint64 index, QList<quint32>* value) const;
    bool getInt64List(qint64 index, QList<qint64>* value) const;
    bool getUInt64List(qint64 index, QList<quint64>* value) const;
    bool getFloatList(qint64 index, QList<float>* value) const;
    bool getDoubleList(qint64 index, QList<double>* value) const;
    bool getArgList(qint64 index, ArgList* value) const;
    bool getByteArray(qint64 index, QByteArray* value) const;
    bool getString(qint64 index, QString* value) const;
    bool getStringList(qint64 index, QStringList* value) const;
    bool getSize(qint64 index, QSize* value) const;

    // Takes the value at index out; false (list unchanged) when out of range.
    bool remove(qint64 index);
    bool removeLast();

    // Debug text for log lines, e.g. ArgList[Int32:7, String[abc]]. Bounded: a
    // very long list prints its first values and how many more it holds, a
    // long string its head and its length in bytes.
    QString toString() const;

private:
    // ArgMap keeps its values in one list and reads and writes them by index.
    friend class ArgMap;

    // Size of the one well-formed value at the start of [value, value + size),
    // or -1 when there is none (empty, cut off, malformed, nested too deep).
    static qint64 checkedValueSize(const char* value, qint64 size);
    // Appends the bytes of one value that checkedValueSize() has accepted.
    void appendCheckedValue(const char* value, qint64 size);
    // Bytes taken by the value at index (tag included); index must be in range.
    qint64 valueSize(qint64 index) const;

    // Start of the payload of the value at index when it carries the tag, else null.
    const char* payload(qint64 index, quint8 tag) const;
    // Appends the tag with room for payloadSize bytes and returns where they go.
    char* appendValue(quint8 tag, qsizetype payloadSize);
    template <typename T>
    void appendScalar(quint8 tag, T value);
    template <typename T>
    void appendNumberList(quint8 tag, const QList<T>& value);
    template <typename T>
    bool getScalar(qint64 index, quint8 tag, T* value) const;
    template <typename T>
    bool getNumberList(qint64 index, quint8 tag, QList<T>* value) const;

    QList<qint64> m_valueOffsets;
    QByteArray m_bytes;
};
