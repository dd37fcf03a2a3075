#pragma once

#include <QByteArray>
#include <QLatin1StringView>
#include <QString>
#include <QVarLengthArray>

// Writes JSON text straight into a byte array, in exactly the indented layout
// of QJsonDocument::toJson(QJsonDocument::Indented): four spaces a level, a
// member as `"key": value`, an empty object or array as its brackets on two
// lines, strings escaped as Qt escapes them. No QJsonObject tree is built.
//
// Qt sorts an object's members by key; the writer keeps them in the order they
// are written, so the caller writes them in ascending key order (checked in
// debug builds).
class JsonTextWriter {
public:
    // Appends to `out`; `depth` is the nesting level of the first value
    // written (0 for a document, 1 for a member value of a top-level object).
    explicit JsonTextWriter(QByteArray* out, int depth = 0);

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();

    // The key of the next member of the open object.
    void key(QLatin1StringView key);

    void value(qint64 number);
    void value(int number) { value(qint64(number)); }
    void value(bool boolean);
    void value(const QString& text);
    void value(QLatin1StringView text);
    void valueDouble(double number);

    // `key(k)` then `value(v)`.
    template <typename T>
    void member(QLatin1StringView k, const T& v)
    {
        key(k);
        value(v);
    }

    // Appends `text` as JSON string content, escaped as Qt escapes it.
    static void appendEscaped(QByteArray* out, const QString& text);

    // The text written to; a caller may cut it back to where a value of an
    // array began (the value is then taken back; see takeBackValue).
    QByteArray* output() const { return m_out; }
    // The last value of the open array is no longer counted: cut out of the
    // text by the caller, from where it began.
    void takeBackValue();

private:
    struct Level {
        int m_count = 0;
        bool m_isObject = false;
        QLatin1StringView m_lastKey;
    };

    // The separator and indentation before a value of an array, or nothing
    // after a key.
    void beforeValue();
    void open(char bracket, bool isObject);
    void close(char bracket);
    void indent(int level);

    QByteArray* m_out;
    int m_baseDepth;
    bool m_isAfterKey = false;
    QVarLengthArray<Level, 8> m_levels;
};
