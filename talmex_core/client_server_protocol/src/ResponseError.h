#pragma once

#include <QByteArray>
#include <QString>

namespace client_server_protocol {

// The outcome class of a response: success or one of three kinds of error.
class ResponseErrorCode {
public:
    enum Value : qint8 {
        NoError = 0,
        CommonError = 1,
        ClientError = 2,
        ServerError = 3,
    };

    constexpr ResponseErrorCode(Value value = NoError) : m_value(value) {}
    constexpr explicit ResponseErrorCode(qint8 value) : m_value(value) {}

    // 0..3 give that code; anything else is logged and gives CommonError, so an
    // unknown code never reads as success.
    static ResponseErrorCode fromInt(int intValue);

    constexpr qint8 value() const { return m_value; }
    QString name() const;

    friend constexpr bool operator==(ResponseErrorCode a, ResponseErrorCode b) { return a.m_value == b.m_value; }

private:
    qint8 m_value;
};

// The error a response carries: NoError on success, else a code and a text.
class ResponseError {
public:
    ResponseError() = default;
    // CommonError with the text: how handlers report a failure.
    explicit ResponseError(const QString& errorText);
    ResponseError(ResponseErrorCode errorCode, const QString& errorText);

    ResponseErrorCode errorCode() const { return m_errorCode; }
    const QString& errorText() const { return m_errorText; }

    // Empty for NoError (its text is dropped); else an ArgList of the code as
    // Int8 and the text as String.
    QByteArray toByteArray() const;
    // Empty bytes give NoError. Bytes that cannot be read are logged and give
    // CommonError with an empty text, so a damaged error never reads as success.
    static ResponseError fromByteArray(const QByteArray& bytes);

    QString toString() const;

    friend bool operator==(const ResponseError&, const ResponseError&) = default;

private:
    ResponseErrorCode m_errorCode;
    QString m_errorText;
};

} // namespace client_server_protocol
