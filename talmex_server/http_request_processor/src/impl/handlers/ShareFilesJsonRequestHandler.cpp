#include "impl/handlers/ShareFilesJsonRequestHandler.h"

#include "ClientInputBounds.h"
#include "HttpRequest.h"
#include "NetworkMessageProcessor.h"
#include "RequestHandler.h"
#include "TalmexServer.h"
#include "attachment/Attachment.h"
#include "attachment_file_storage/AttachmentFileStorage.h"
#include "impl/HttpRequestProcessorImpl.h"
#include "impl/UserAuthenticator.h"
#include "engine/AttachmentEngine.h"
#include "engine/Engine.h"
#include "engine/TextMessageEngine.h"
#include "input_validators/AbstractInputValidator.h"
#include "messages/CreationAndSyncResponseMessages.h"
#include "messages/LoginAndTextMessageRequests.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QIODevice>
#include <QSet>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <utility>

#include <unistd.h>

namespace csp = client_server_protocol;

namespace http_request_processor_impl {

namespace {

// The file name of a part's "Content-Disposition": filename="..." when not
// empty, else the bare value; empty without one.
QString partFileName(const HttpMultipartFormBodyPart& part)
{
    static const QRegularExpression pattern(QStringLiteral("filename\\s*=\\s*(?:\"([^\"]*)\"|([^;\\s]+))"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(part.headers().contentDisposition());
    if (!match.hasMatch())
        return QString();
    const QString quoted = match.captured(1);
    return quoted.isEmpty() ? match.captured(2) : quoted;
}

// A part with a file name is a file, however short: an empty file is shared
// as an empty attachment, as the binary road takes one.
bool isFilePart(const HttpMultipartFormBodyPart& part)
{
    return !partFileName(part).isEmpty() && part.device() != nullptr;
}

// The SHA-1 of the whole device, read from its start; empty when it cannot
// be read.
QByteArray sha1Of(QIODevice* device)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    if (device == nullptr || (!device->isOpen() && !device->open(QIODevice::ReadOnly)))
        return QByteArray();
    if (!device->seek(0) || !hash.addData(device))
        return QByteArray();
    device->seek(0);
    return hash.result();
}

// The SHA-1 of the whole file behind the descriptor, read by position (the
// descriptor's offset is left alone); empty when it cannot be read.
QByteArray sha1OfDescriptor(int fd)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    off_t offset = 0;
    for (;;) {
        const ssize_t count = ::pread(fd, buffer.data(), size_t(buffer.size()), offset);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return QByteArray();
        if (count == 0)
            return hash.result();
        hash.addData(QByteArrayView(buffer.constData(), count));
        offset += count;
    }
}

// The threads that take the SHA-1 sums of shared files: a call with large
// files holds one of them, never the main thread nor the global pool.
QThreadPool* fileHashPool()
{
    static QThreadPool* pool = [] {
        auto* threads = new QThreadPool(QCoreApplication::instance());
        threads->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        return threads;
    }();
    return pool;
}

// Hex digits only; anything else is skipped.
QByteArray lenientFromHex(const QByteArray& text)
{
    QByteArray digits;
    for (const char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits.append(c);
    }
    return QByteArray::fromHex(digits);
}

// Runs the request through the handler a binary client would get, which
// answers within the call; null when the permission check or the factory
// refuses it, or when the answer is not of the type expected.
template <typename ResponseType>
std::unique_ptr<ResponseType> answerOf(JsonRequestHandler* call, const csp::Request& request)
{
    RequestHandler* requestHandler = call->tryCreateRequestHandler(request, QByteArray());
    if (requestHandler == nullptr)
        return nullptr;
    std::unique_ptr<csp::Response> response;
    const QMetaObject::Connection link = QObject::connect(
        requestHandler, &RequestHandler::responseCreated, call, [&response](csp::Response* r) { response.reset(r); });
    JsonRequestHandler::startRequestHandler(requestHandler);
    // An answer that came later would find the local gone.
    QObject::disconnect(link);
    if (dynamic_cast<ResponseType*>(response.get()) == nullptr)
        return nullptr;
    return std::unique_ptr<ResponseType>(static_cast<ResponseType*>(response.release()));
}

const QString kAttachmentWriteErrorText = QStringLiteral("Attachment data write error");

} // namespace

ShareFilesContent ShareFilesContent::fromRequest(const HttpRequest* request, JsonResponse* answer)
{
    const QList<HttpMultipartFormBodyPart>& parts = request->multipartParts();
    if (parts.isEmpty()) {
        *answer = JsonResponse::badRequest(QStringLiteral("Empty request body"));
        return ShareFilesContent();
    }
    const HttpMultipartFormBodyPart* textPart = nullptr;
    for (const HttpMultipartFormBodyPart& part : parts) {
        if (isFilePart(part))
            continue;
        if (part.headers().value(QStringLiteral("Content-Type")).trimmed().startsWith(QLatin1String("application/json"),
                                                                                        Qt::CaseInsensitive)
            && part.hasData()) {
            textPart = &part;
            break;
        }
    }
    if (textPart == nullptr) {
        *answer = JsonResponse::badRequest(QStringLiteral("Message part not found"));
        return ShareFilesContent();
    }
    // Read whole into memory, so bounded as a JSON call's body is.
    if (textPart->device()->size() > kMaxJsonBodyLength) {
        *answer = JsonResponse(413, QStringLiteral("The message part holds more than %1 bytes").arg(kMaxJsonBodyLength));
        return ShareFilesContent();
    }
    textPart->device()->seek(0);
    const QByteArray json = textPart->device()->readAll();
    textPart->device()->seek(0);
    if (json.isEmpty()) {
        *answer = JsonResponse::badRequest(QStringLiteral("Empty text message part"));
        return ShareFilesContent();
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *answer = JsonResponse::fromParseError(parseError);
        return ShareFilesContent();
    }
    ShareFilesContent content;
    content.m_text = document.object().value(QStringLiteral("content")).toString();
    for (const HttpMultipartFormBodyPart& part : parts) {
        if (!isFilePart(part))
            continue;
        const QString checksum = part.headers().value(QStringLiteral("Content-SHA1"));
        if (checksum.isEmpty()) {
            *answer = JsonResponse::badRequest(QStringLiteral("Attachment hash required"));
            return ShareFilesContent();
        }
        SharedFile file;
        file.m_isNull = false;
        file.m_fileName = partFileName(part);
        file.m_fileChecksum = lenientFromHex(checksum.toUtf8());
        file.m_part = part;
        content.m_files.append(file);
    }
    content.m_isNull = false;
    return content;
}

QList<qint64> ShareFilesJsonRequestHandler::roomIdsFromUri(const HttpRequest* request)
{
    QUrlQuery query(QUrl(request->uri(), QUrl::TolerantMode).query());
    query.setQueryDelimiters(QLatin1Char('='), QLatin1Char('&'));
    QStringList values = query.allQueryItemValues(QStringLiteral("roomId"));
    if (values.isEmpty())
        values = query.allQueryItemValues(QStringLiteral("rid"));
    QList<qint64> roomIds;
    QSet<qint64> seen;
    for (const QString& value : values) {
        qint64 roomId = 0;
        if (stringToInt64(value, &roomId, 10) && !seen.contains(roomId)) {
            seen.insert(roomId);
            roomIds.append(roomId);
        }
    }
    return roomIds;
}

JsonResponse ShareFilesJsonRequestHandler::refusalBeforePosting() const
{
    const QString roomsViolation = csp::clientInputBoundsViolation(QStringLiteral("roomId"), m_roomIds);
    if (!roomsViolation.isEmpty())
        return JsonResponse::badRequest(QStringLiteral("share-files refused: %1.").arg(roomsViolation));
    // All of them are posted in one pass of the main thread.
    const qint64 attachmentCount = qint64(m_roomIds.size()) * m_content.m_files.size();
    const int maxAttachments = server()->config().maxSharedAttachmentsPerCall();
    if (attachmentCount > maxAttachments) {
        return JsonResponse::badRequest(
            QStringLiteral("share-files refused: the call makes %1 attachments (rooms times files); at most %2 are "
                           "allowed.")
                .arg(attachmentCount)
                .arg(maxAttachments));
    }
    // The requests every room gets, as the binary road bounds them; the
    // message first, for every room the user's right to post into it.
    const csp::CreateTextMessageRequest post(0, m_roomIds.first(), 0, TextMessageType::Regular,
                                             TextMarkupType::TextPlain, m_content.m_text, QByteArray());
    QList<csp::CreateAttachmentRequest> attachments;
    for (const SharedFile& file : m_content.m_files)
        attachments.append(csp::CreateAttachmentRequest(0, m_roomIds.first(), 0, file.m_fileName, file.device()->size()));
    QString refusal = csp::clientInputBoundsRefusal(post);
    for (qsizetype i = 0; refusal.isEmpty() && i < attachments.size(); ++i)
        refusal = csp::clientInputBoundsRefusal(attachments.at(i));
    if (!refusal.isEmpty())
        return JsonResponse::badRequest(refusal);
    for (const qint64 roomId : m_roomIds) {
        const csp::CreateTextMessageRequest roomPost(0, roomId, 0, TextMessageType::Regular, TextMarkupType::TextPlain,
                                                     QString(), QByteArray());
        const Permission permission = m_networkMessageProcessor->checkPermission(roomPost, m_userId);
        if (!permission.isGranted()) {
            qWarning() << "Permission denied for" << roomPost.type().name() << ";" << permission.toString();
            return JsonResponse::notFoundOrDenied(QStringLiteral("room"));
        }
    }
    return JsonResponse();
}

void ShareFilesJsonRequestHandler::start()
{
    const HttpRequest* httpRequest = request();
    if (httpRequest == nullptr) {
        finish(JsonResponse());
        return;
    }
    JsonResponse answer;
    m_roomIds = roomIdsFromUri(httpRequest);
    if (m_roomIds.isEmpty())
        answer = JsonResponse::badRequest(QStringLiteral("Room ID required"));
    if (answer.isOk())
        m_content = ShareFilesContent::fromRequest(httpRequest, &answer);
    if (answer.isOk())
        answer = refusalBeforePosting();
    if (!answer.isOk()) {
        finish(answer);
        return;
    }
    hashFilesAside();
}

void ShareFilesJsonRequestHandler::hashFilesAside()
{
    // Per file a descriptor of its part file to hash aside, or its digest
    // taken here when its bytes are not in a file.
    QList<int> descriptors;
    QList<QByteArray> digests;
    for (const SharedFile& file : std::as_const(m_content.m_files)) {
        auto* partFile = qobject_cast<QFile*>(file.device());
        const int fd = partFile != nullptr && partFile->flush() ? ::dup(partFile->handle()) : -1;
        descriptors.append(fd);
        digests.append(fd < 0 ? sha1Of(file.device()) : QByteArray());
    }
    const QPointer<ShareFilesJsonRequestHandler> self(this);
    fileHashPool()->start([self, descriptors, digests]() mutable {
        for (qsizetype i = 0; i < descriptors.size(); ++i) {
            if (descriptors.at(i) < 0)
                continue;
            digests[i] = sha1OfDescriptor(descriptors.at(i));
            ::close(descriptors.at(i));
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, digests] {
                if (self)
                    self->runGuarded([&] { self->onFilesHashed(digests); });
            },
            Qt::QueuedConnection);
    });
}

void ShareFilesJsonRequestHandler::onFilesHashed(const QList<QByteArray>& digests)
{
    // The client is gone: nothing is posted for nobody's answer.
    if (request() == nullptr) {
        finish(JsonResponse());
        return;
    }
    for (qsizetype i = 0; i < m_content.m_files.size(); ++i) {
        if (digests.at(i).isEmpty()) {
            finish(JsonResponse::internalServerError(QStringLiteral("Attachment data read error")));
            return;
        }
        if (digests.at(i) != m_content.m_files.at(i).m_fileChecksum) {
            finish(JsonResponse::badRequest(QStringLiteral("Attachment checksum mismatch")));
            return;
        }
    }
    // The user may have been suspended, logged out or changed its password
    // while the files were read: the call is authenticated again as it
    // stands now (the rights in every room are checked as it posts).
    const QPointer<ShareFilesJsonRequestHandler> self(this);
    UserAuthenticator(server(), nullptr).authenticate(request(), this, [self](const UserAuthResult& result) {
        if (self)
            self->runGuarded([&] { self->onAuthenticatedAgain(result); });
    });
}

void ShareFilesJsonRequestHandler::onAuthenticatedAgain(const UserAuthResult& result)
{
    if (request() == nullptr) {
        finish(JsonResponse());
        return;
    }
    if (!result.isSuccess() || result.user().userId() != m_userId) {
        finish(JsonResponse(UserAuthResult::toHttpResponseStatusCode(result.errorCode()), result.errorText()));
        return;
    }
    const JsonResponse answer = postIntoAllRooms();
    if (!answer.isOk()) {
        finish(answer);
        return;
    }
    answerAfterCommit();
}

JsonResponse ShareFilesJsonRequestHandler::postIntoAllRooms()
{
    m_storedAttachmentIds = QList<qint64>(m_content.m_files.size(), 0);
    try {
        for (const qint64 roomId : std::as_const(m_roomIds)) {
            const JsonResponse answer = postIntoRoom(roomId);
            if (!answer.isOk()) {
                takeBackPosted();
                return answer;
            }
        }
    } catch (const DataLayerException&) {
        // A write refused on its own leaves the pass to be committed: what
        // was posted must not stay in some rooms only.
        try {
            takeBackPosted();
        } catch (const DataLayerException& e) {
            qCritical() << "share-files cannot take back its posts:" << e.toString();
        }
        throw;
    }
    return JsonResponse();
}

JsonResponse ShareFilesJsonRequestHandler::postIntoRoom(qint64 roomId)
{
    const csp::CreateTextMessageRequest post(0, roomId, 0, TextMessageType::Regular, TextMarkupType::TextPlain,
                                             m_content.m_text, QByteArray());
    const auto created = answerOf<csp::CreateTextMessageResponse>(this, post);
    if (created == nullptr || !(created->error() == csp::ResponseError()) || created->createdTextMessageId() <= 0)
        return JsonResponse::internalServerError(QStringLiteral("Fail to start CreateTextMessageRequest processing"));
    m_postedTextMessageIds.append(created->createdTextMessageId());
    for (int i = 0; i < m_content.m_files.size(); ++i) {
        const JsonResponse answer = addAttachment(roomId, created->createdTextMessageId(), i);
        if (!answer.isOk())
            return answer;
    }
    return JsonResponse();
}

JsonResponse ShareFilesJsonRequestHandler::addAttachment(qint64 roomId, qint64 textMessageId, int fileIndex)
{
    const SharedFile& file = m_content.m_files.at(fileIndex);
    const csp::CreateAttachmentRequest request(0, roomId, textMessageId, file.m_fileName, file.device()->size());
    const auto created = answerOf<csp::CreateAttachmentResponse>(this, request);
    if (created == nullptr)
        return JsonResponse::internalServerError(QStringLiteral("Cannot start CreateAttachmentRequest processing"));
    // No message, or no record could be made.
    if (created->attachment().isNull())
        return JsonResponse::internalServerError(QStringLiteral("Cannot create attachment"));
    const Attachment& attachment = created->attachment();
    const qint64 attachmentId = attachment.attachmentId();
    AttachmentEngine* attachmentEngine = engine()->attachmentEngine();
    // The file was checked against its declared SHA-1 before anything was
    // posted.
    attachmentEngine->updateAttachment(Attachment(
        attachmentId, attachment.textMessageId(), attachment.roomId(),
        AttachmentState::UploadFromClientToServerInProgress, attachment.fileName(), attachment.fileSize(),
        file.m_fileChecksum, attachment.properties(), attachment.createdUtcMillis(), QDateTime::currentMSecsSinceEpoch()));

    AttachmentFileStorage* storage = AttachmentFileStorage::instance(server());
    qint64& storedAttachmentId = m_storedAttachmentIds[fileIndex];
    bool isStored = false;
    // The first room's stored file, else the call's own part file.
    if (storage != nullptr && storedAttachmentId != 0)
        isStored = storage->linkFile(attachmentId, storedAttachmentId);
    if (auto* partFile = qobject_cast<QFile*>(file.device()); !isStored && storage != nullptr && partFile != nullptr) {
        // The part's file stays owned by the part; the store only copies it.
        isStored = storage->importFile(attachmentId, QSharedPointer<QFile>(partFile, [](QFile*) {}));
        if (isStored)
            storedAttachmentId = attachmentId;
    }
    if (isStored)
        m_storedFileAttachmentIds.append(attachmentId);
    if (!isStored) {
        qCritical() << "share-files cannot store the file of attachmentId=" << attachmentId;
        return JsonResponse(507, kAttachmentWriteErrorText);
    }
    attachmentEngine->setAttachmentState(attachmentId, AttachmentState::ReadyForDownloadFromServerToClient);
    return JsonResponse();
}

void ShareFilesJsonRequestHandler::takeBackPosted()
{
    TextMessageEngine* textMessageEngine = engine()->textMessageEngine();
    const QList<qint64> posted = std::exchange(m_postedTextMessageIds, {});
    for (const qint64 textMessageId : posted)
        textMessageEngine->deleteTextMessage(textMessageId);
}

void ShareFilesJsonRequestHandler::answerAfterCommit()
{
    Engine* storageEngine = engine();
    if (!storageEngine->hasUncommittedWrites()) {
        m_isAnswered = true;
        finish(JsonResponse());
        return;
    }
    connect(storageEngine, &Engine::transactionCommitted, this, [this] {
        if (std::exchange(m_isAnswered, true))
            return;
        finish(JsonResponse());
    });
    connect(storageEngine, &Engine::transactionCommitFailed, this, [this] {
        if (std::exchange(m_isAnswered, true))
            return;
        // The attachments are gone with the pass: so go their files.
        removeStoredFiles();
        finish(JsonResponse::internalServerError(NetworkMessageProcessor::storageFailureText()));
    });
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            &ShareFilesJsonRequestHandler::onQuitBeforeCommit);
}

void ShareFilesJsonRequestHandler::onQuitBeforeCommit()
{
    // The storage commits what is open when it goes, after the connections
    // have gone: a share committed then would never be answered.
    if (std::exchange(m_isAnswered, true) || !engine()->hasUncommittedWrites())
        return;
    qInfo() << "The server stops before the commit of a share-files call: its posts are taken back.";
    try {
        takeBackPosted();
    } catch (const DataLayerException& e) {
        qCritical() << "share-files cannot take back its posts:" << e.toString();
    }
    // Whether the storage's last commit keeps the deletions or drops the
    // whole pass, no attachment owns these files any more; no commit signal
    // comes after the event loop to remove them.
    removeStoredFiles();
}

void ShareFilesJsonRequestHandler::removeStoredFiles()
{
    AttachmentFileStorage* storage = AttachmentFileStorage::instance(server());
    const QList<qint64> attachmentIds = std::exchange(m_storedFileAttachmentIds, {});
    for (const qint64 attachmentId : attachmentIds) {
        if (storage != nullptr)
            storage->deleteFile(attachmentId);
    }
}

} // namespace http_request_processor_impl
