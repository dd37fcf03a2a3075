/*
 * Maps wire numbers of response outcomes to codes and printable names, and turns a response error
 * into bytes and back. A success costs no bytes, and any code or byte form that cannot be read
 * comes back as CommonError rather than as success.
 */
#include "ResponseError.h"

#include "prime/ToStringBuilder.h"
#include "serialization/ArgList.h"
#include "serialization/ArgReader.h"

#include <QDebug>

namespace client_server_protocol {

ResponseErrorCode ResponseErrorCode::fromInt(int intValue)
{
    switch (intValue) {
    case NoError:
    case CommonError:
    case ClientError:
    case ServerError:
        // The cast is needed to pick the explicit qint8 constructor; the four enumerators are 0..3
        // and fit.
        return ResponseErrorCode(qint8(intValue));
    }
    qCritical() << "Unexpected value:" << intValue;
    return CommonError;
}

QString ResponseErrorCode::name() const
{
    switch (m_value) {
    case NoError:
        return QStringLiteral("NoError");
    case CommonError:
        return QStringLiteral("CommonError");
    case ClientError:
        return QStringLiteral("ClientError");
    case ServerError:
        return QStringLiteral("ServerError");
    }
    // A value outside the four, which the explicit qint8 constructor can hold, prints as its
    // number: 9 gives "9".
    const QString number = QString::number(m_value);
    qCritical() << "Unexpected m_value:" << number;
    return number;
}

ResponseError::ResponseError(const QString& errorText)
    : m_errorCode(ResponseErrorCode::CommonError), m_errorText(errorText)
{
}

ResponseError::ResponseError(ResponseErrorCode errorCode, const QString& errorText)
    : m_errorCode(errorCode), m_errorText(errorText)
{
}

QByteArray ResponseError::toByteArray() const
{
    // Empty bytes read back in fromByteArray as the default error, so a NoError that carries a
    // text round-trips to NoError with an empty text.
    if (m_errorCode == ResponseErrorCode::NoError)
        return {};
    ArgList args;
    args.append(m_errorCode.value());
    args.append(m_errorText);
    return args.toByteArray();
}

ResponseError ResponseError::fromByteArray(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return {};
    ArgList args;
    if (!ArgList::fromByteArray(bytes, &args)) {
        qCritical() << "Invalid serializedResponseError";
        return ResponseError(ResponseErrorCode::CommonError, QString());
    }
    ArgReader reader(args);
    // Reads in the order toByteArray writes: code as Int8, then text. One hasError check covers
    // both reads. A readable code outside 0..3 still passes here, and fromInt turns it into
    // CommonError while the text is kept.
    const qint8 code = reader.readInt8();
    const QString text = reader.readString();
    if (reader.hasError()) {
        qCritical() << QString(QStringLiteral("Wrong args; it=") + reader.toString());
        return ResponseError(ResponseErrorCode::CommonError, QString());
    }
    return ResponseError(ResponseErrorCode::fromInt(code), text);
}

QString ResponseError::toString() const
{
    ToStringBuilder builder(QStringLiteral("ResponseError"));
    builder.add(QStringLiteral("m_errorCode.name()"), m_errorCode.name());
    builder.add(QStringLiteral("m_errorText"), m_errorText);
    return builder.toString();
}

} // namespace client_server_protocol
