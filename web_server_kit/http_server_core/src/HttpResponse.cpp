/*
 * Holds one answer while it is built: status 200, a keep-alive header, and headers set through
 * helpers. Setting a body, either from bytes wrapped in a QBuffer or from an open device that the
 * response adopts, first drops any earlier body and then announces readiness, which the owning
 * context re-emits. statusLine() formats the first line from the status code.
 */
#include "HttpResponse.h"

#include "HttpCookie.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QFileDevice>
#include <QFileInfo>

namespace {
const QString kOctetStreamContentType = QStringLiteral("application/octet-stream");

// Names the file and its modification time, so a changed file gets a new tag.
QString fileEntityTag(const QFileDevice& file)
{
    const QByteArray name = file.fileName().toUtf8();
    const QByteArray modified = QFileInfo(file.fileName()).lastModified().toString(Qt::ISODateWithMs).toUtf8();
    // Hashing the name and the modification time gives 40 hex digits that change when either of
    // them changes.
    return QString::fromLatin1(QCryptographicHash::hash(QByteArray(name + modified), QCryptographicHash::Sha1).toHex());
}
} // namespace

HttpResponse::HttpResponse(QObject* parent)
    : QObject(parent)
{
    m_headers.add(QStringLiteral("Connection"), QStringLiteral("keep-alive"));
}

void HttpResponse::setContentType(const QString& contentType)
{
    m_headers.set(QStringLiteral("Content-Type"), contentType);
}

void HttpResponse::addCookie(const HttpCookie& cookie)
{
    m_headers.add(QStringLiteral("Set-Cookie"), cookie.toString());
}

void HttpResponse::dropMessageBody()
{
    if (m_messageBody == nullptr)
        return;
    m_messageBody->close();
    m_messageBody->deleteLater();
    m_messageBody = nullptr;
}

void HttpResponse::announceReady()
{
    // The flag is set before the signal, so a receiver already sees isReady() as true.
    m_isReady = true;
    Q_EMIT responseReady();
}

void HttpResponse::setMessageBody(const QByteArray& body)
{
    dropMessageBody();
    auto* buffer = new QBuffer(this);
    // The buffer shares the bytes rather than copying them.
    buffer->setData(body);
    if (buffer->open(QIODevice::ReadWrite)) {
        m_messageBody = buffer;
    } else {
        qCritical() << "Failed to open QBuffer for Read/Write";
        buffer->close();
        buffer->deleteLater();
    }
    announceReady();
}

void HttpResponse::setMessageBody(QIODevice* device)
{
    // It returns before dropping anything, so a null device leaves any existing body in place.
    if (device == nullptr)
        return;
    dropMessageBody();
    if (device->isOpen()) {
        device->setParent(this);
        m_messageBody = device;
        // The device is rewound so that all of it is sent, even if it was read before.
        device->seek(0);
        // Only the content type present at the moment the body is set decides whether a file body
        // gets an ETag.
        if (m_headers.contentType() == kOctetStreamContentType) {
            if (const auto* file = qobject_cast<QFileDevice*>(device))
                m_headers.set(QStringLiteral("ETag"), fileEntityTag(*file));
        }
    } else {
        // A body that cannot be read is a server fault, never an empty success.
        qCritical() << "Failed to set QIODevice for Read/Write";
        // The earlier body has already been dropped, so the 500 goes out with no body.
        m_statusCode = HttpResponseStatusCode(500);
    }
    announceReady();
}

QByteArray HttpResponse::statusLine() const
{
    return "HTTP/1.1 " + QByteArray::number(m_statusCode.value()) + ' ' + m_statusCode.reasonPhrase().toUtf8();
}
