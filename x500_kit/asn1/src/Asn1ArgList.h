#pragma once

#include "Asn1Tag.h"

#include <QByteArray>
#include <QList>
#include <QString>

// A flat run of BER elements back to back: the builder of outgoing element
// runs and the parsed view of incoming ones. A constructed element is one
// element here; its contents become a further list only when read.
class Asn1ArgList {
public:
    Asn1ArgList() = default;

    void appendBoolean(bool value);
    void appendInteger(int value);
    void appendEnumerated(int value);
    void appendNull();
    void appendOctetString(const QByteArray& value);
    void appendOctetString(const QString& value);
    void appendSequence(const Asn1ArgList& list);
    void appendSet(const Asn1ArgList& list);
    // Constructed [number] holding the list's data.
    void appendContextSpecific(int number, const Asn1ArgList& list);
    // Primitive [number] holding the text's UTF-8 bytes.
    void appendContextSpecific(int number, const QString& text);

    // Readers: false (and the out-parameter untouched) for an index out of
    // range, another tag, or contents that do not fit.
    bool getInteger(int index, int* value) const;
    bool getEnumerated(int index, int* value) const;
    bool getOctetString(int index, QByteArray* value) const;
    bool getOctetString(int index, QString* value) const;
    bool getSequence(int index, Asn1ArgList* value) const;
    bool getSet(int index, Asn1ArgList* value) const;
    // The same, keeping only the first maxElements elements of the contents
    // (each of them is checked all the same); elementCount says how many
    // the contents hold. What a peer's element costs to hold stays bounded
    // however many it sends.
    bool getSequence(int index, Asn1ArgList* value, int maxElements, qint64* elementCount) const;
    bool getSet(int index, Asn1ArgList* value, int maxElements, qint64* elementCount) const;
    // The element's bytes; without the header only its contents.
    bool getRaw(int index, bool withHeader, QByteArray* value) const;
    // The element's tag, null for an index out of range.
    Asn1Tag tagAt(int index) const;

    // True only when the data is exactly a run of complete elements.
    static bool fromByteArray(const QByteArray& data, Asn1ArgList* list);
    // The same, keeping the first maxElements elements only.
    static bool fromByteArray(const QByteArray& data, Asn1ArgList* list, int maxElements, qint64* elementCount);

    int count() const { return int(m_offsets.size()); }
    qint64 elementOffset(int index) const { return m_offsets.value(index, -1); }
    QByteArray toByteArray() const { return m_data; }

    // The integer contents in minimal two's complement (200 is 00 C8).
    static QByteArray integerContents(qint32 value);
    // Reads 1 to 4 octets as a signed big-endian number, or 5 whose first
    // octet is 0 when the value still fits in 32 bits.
    static bool readIntegerContents(QByteArrayView contents, int* value);

private:
    void appendElement(const Asn1Tag& tag, const QByteArray& contents);
    QByteArrayView elementView(int index) const;
    bool getContents(int index, const Asn1Tag& requiredTag, QByteArrayView* contents) const;

    QList<qint64> m_offsets;
    QByteArray m_data;
};
