/*
 * Maps calls of the JSON web API onto protocol requests and their answers back to JSON. Each
 * handler's createRequest reads the path id, the query or the JSON body and builds one protocol
 * request, returning null when that input cannot be read. Its createJsonResponse or toJson then
 * turns the protocol response into the answer. Log-in also sets the session cookie and refuses
 * users who must change their password. Posts refused by the engine become 500s. Listings read
 * cursor, parent, limit and direction and write their messages within a listing bound. Rooms and
 * users take the ids in a chart and read the entities from the engine. Read-marks and status
 * override start(): the first checks access before any request, the second answers from the
 * handler's own user and session.
 */
#include "impl/handlers/JsonRequestHandlers.h"

#include "HttpRequest.h"
#include "HttpRequestContext.h"
#include "TalmexServer.h"
#include "TalmexUserSessionIdCookie.h"
#include "engine/Engine.h"
#include "engine/RoomEngine.h"
#include "engine/TextMessageEngine.h"
#include "engine/UserEngine.h"
#include "engine/UserToRoomRelationEngine.h"
#include "engine_helpers/RoomsDisplayNamesWatcher.h"
#include "handlers/HandlerScope.h"
#include "impl/ApiRoute.h"
#include "impl/EntityJson.h"
#include "impl/UserAuthenticator.h"
#include "input_validators/AbstractInputValidator.h"
#include "json/JsonTextWriter.h"
#include "messages/ConnectionUpkeepMessages.h"
#include "messages/CreationAndSyncResponseMessages.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "messages/LoginResponseAndSyncMessages.h"
#include "messages/VideoFrameAndTestEmailMessages.h"
#include "room/RoomSet.h"
#include "room/UserToRoomRelation.h"
#include "session/UserSession.h"
#include "session/UserSessionPool.h"
#include "summary/UnreadTextMessagesSummary.h"
#include "text_message/TextMessage.h"
#include "user/UserSet.h"

#include <QJsonArray>

#include <limits>

namespace csp = client_server_protocol;

namespace http_request_processor_impl {

namespace {

// The listing parameters of the messages and comments calls. Limits are
// clamped to what one protocol listing serves; negative cursors and limits
// are refused.
struct ListingParameters {
    // A cursor of 0 and a parent of 0 are the forward start and "no parent", which lists the
    // room's own messages. The limit defaults to the most one listing serves.
    qint64 m_cursor = 0;
    qint64 m_parent = 0;
    qint32 m_limit = network_message_processor_impl::kMaxClientListLimit;
    csp::TextMessagesInRoomRequest::Direction m_direction = csp::TextMessagesInRoomRequest::Next;
};

// Any text stringToInt64 cannot read in base 10 gives 0, the same as an explicit 0.
qint64 int64ParameterOr0(const HttpParameter& parameter)
{
    qint64 value = 0;
    return stringToInt64(parameter.m_value, &value, 10) ? value : 0;
}

// A minus sign is refused even where the number is too long to read: a
// negative limit or cursor far out of range is still negative.
bool isNegativeParameter(const HttpParameter& parameter)
{
    return parameter.m_value.startsWith(QLatin1Char('-')) || int64ParameterOr0(parameter) < 0;
}

// False, with the refusal's text, when a parameter is negative.
bool readListingParameters(const HttpRequest* request, ListingParameters* out, QString* refusal)
{
    // Sets the refusal text and returns false, so each refusal below is a single return.
    const auto refuseNegative = [refusal] {
        *refusal = QStringLiteral("The query parameters cursor, parent and limit must not be negative");
        return false;
    };
    const HttpParameters& query = request->queryParameters();
    const QString direction = query.find(QStringLiteral("direction")).m_value;
    // Only "backward" and "back" list backward; a missing or any other direction lists forward.
    const bool isBackward = direction == QLatin1String("backward") || direction == QLatin1String("back");
    out->m_direction = isBackward ? csp::TextMessagesInRoomRequest::Previous : csp::TextMessagesInRoomRequest::Next;

    const HttpParameter cursor = query.find(QStringLiteral("cursor"));
    if (cursor.isNull()) {
        // Without a cursor, a backward listing starts past every id (qint64 max) and a forward one
        // before every id (0).
        out->m_cursor = isBackward ? std::numeric_limits<qint64>::max() : 0;
    } else {
        if (isNegativeParameter(cursor))
            return refuseNegative();
        // A cursor that cannot be read becomes 0.
        out->m_cursor = int64ParameterOr0(cursor);
    }
    const HttpParameter parent = query.find(QStringLiteral("parent"));
    if (!parent.isNull() && isNegativeParameter(parent))
        return refuseNegative();
    // parent is 0 when absent or unreadable.
    out->m_parent = parent.isNull() ? 0 : int64ParameterOr0(parent);

    const HttpParameter limit = query.find(QStringLiteral("limit"));
    if (!limit.isNull()) {
        if (isNegativeParameter(limit))
            return refuseNegative();
        qint64 value = int64ParameterOr0(limit);
        // A limit beyond qint32 becomes 0 rather than being clamped: 5000000000 gives 0, while
        // 100000 is clamped below to kMaxClientListLimit.
        if (value > std::numeric_limits<qint32>::max())
            value = 0;
        out->m_limit = qint32(qMin<qint64>(value, network_message_processor_impl::kMaxClientListLimit));
    }
    return true;
}

// A plain-text post of the body's "content" (empty when missing).
std::unique_ptr<csp::Request> newPost(qint64 roomId, qint64 parentTextMessageId, const QJsonObject& body)
{
    // A parent of 0 posts into the room itself; a non-zero parent makes the post a comment on that
    // message.
    return std::make_unique<csp::CreateTextMessageRequest>(
        csp::Request::nextRequestId(), roomId, parentTextMessageId, TextMessageType::Regular,
        TextMarkupType::TextPlain, body.value(QStringLiteral("content")).toString(), QByteArray());
}

// The error of a post the engine refused (an id in use), as the text of a
// 500: never answered as posted. Null when the message was stored.
QString postRefusal(const csp::Response& response)
{
    // A response of any other type yields null, so it is not taken as a refusal.
    if (response.type() != csp::CreateTextMessageResponse::kType)
        return QString();
    const csp::ResponseError error = static_cast<const csp::CreateTextMessageResponse&>(response).error();
    // A default ResponseError means the message was stored; any other error gives its text.
    return error == csp::ResponseError() ? QString() : error.toString();
}

// The page of a listing as JSON: the messages in or out of discussions.
// The listing's messages (or its comments) as the "messages" member.
void writeListingMessages(JsonTextWriter& writer, const csp::TextMessagesInRoomResponse& response, bool isComments)
{
    // The pointers point into the response's own list, which outlives this call. With isComments
    // true only messages in a discussion are kept; with false only the others.
    QList<const TextMessage*> listed;
    for (const TextMessage& textMessage : response.textMessages()) {
        if (textMessage.isInDiscussion() == isComments)
            listed.append(&textMessage);
    }
    writer.key(QLatin1StringView("messages"));
    writer.beginArray();
    // A page whose binary form fits a frame may still not in JSON (a control
    // character takes six bytes there).
    writeValuesWithinListingBound(
        writer, listed.size(),
        [&](qsizetype i) {
            // A message with no entry in the count map is written with 0 comments.
            writeTextMessage(writer, *listed[i], response.attachments().attachments(),
                             response.commentCountByMessageId().value(listed[i]->textMessageId(), 0));
        },
        "TextMessage",
        (isComments ? QStringLiteral("GET messages/%1/comments").arg(response.parentMessageId())
                    : QStringLiteral("GET rooms/%1/messages").arg(response.roomId())));
    writer.endArray();
}

// The room of a commented message; 0 when the message does not exist.
qint64 roomIdOfTextMessage(Engine* engine, qint64 textMessageId)
{
    // A message that does not exist reads as a null message, whose room id is 0.
    return engine->textMessageEngine()->getTextMessageByTextMessageId(textMessageId).roomId();
}

QList<qint64> chartKeys(const QMap<qint64, qint64>& map)
{
    // Only the ids are kept; the last-modified values of the chart are dropped.
    return map.keys();
}

} // namespace

// --- log-in and log-out ---

std::unique_ptr<csp::Request> PostLoginJsonRequestHandler::createRequest()
{
    QJsonObject body;
    // A body that is not a JSON object gives no request.
    if (!bodyObject(&body))
        return nullptr;
    return std::make_unique<csp::LoginRequest>(csp::Request::nextRequestId(),
                                               body.value(QStringLiteral("userName")).toString(),
                                               body.value(QStringLiteral("password")).toString(), ClientType::Web,
                                               QString(), false);
}

QJsonObject PostLoginJsonRequestHandler::toJson(const csp::Response& response)
{
    QJsonObject object;
    // Any other response type gives an empty object.
    if (response.type() != csp::LoginResponse::kType)
        return object;
    const auto& loginResponse = static_cast<const csp::LoginResponse&>(response);
    object.insert(QStringLiteral("userId"), loginResponse.userId());
    // The session id as hex, the form a Bearer header carries back.
    object.insert(QStringLiteral("userSessionId"), QString::fromLatin1(loginResponse.userSessionId().toHex()));
    return object;
}

JsonResponse PostLoginJsonRequestHandler::createJsonResponse(const csp::Response& response)
{
    // Every status other than Success gets the same 401 text, so a wrong password, an unknown name
    // and a locked-out name cannot be told apart.
    if (response.type() != csp::LoginResponse::kType
        || static_cast<const csp::LoginResponse&>(response).status() != LoginResponseStatus::Success)
        return JsonResponse(401, UserAuthenticator::invalidCredentialsText());
    return JsonRequestHandler::createJsonResponse(response);
}

void PostLoginJsonRequestHandler::onResponseCreated(csp::Response* response)
{
    // Owned until handed on: a storage failure on the way must not leak it.
    std::unique_ptr<csp::Response> owned(response);
    // Only a successful log-in with a live context is checked further or gets a cookie; every
    // other response goes straight to the base handler.
    if (response != nullptr && response->type() == csp::LoginResponse::kType && m_context) {
        const auto* loginResponse = static_cast<const csp::LoginResponse*>(response);
        if (loginResponse->status() == LoginResponseStatus::Success) {
            // The user is read again from storage so that a required password change is seen
            // before the browser gets a session.
            const User user = engine()->userEngine()->getUserByUserId(loginResponse->userId());
            const UserAuthResult result = UserAuthenticator::successUnlessPasswordMustChange(user, loginResponse->userSessionId());
            if (!result.isSuccess()) {
                // The session just made is of no use to the browser.
                if (UserSession* session = server()->userSessionPool()->findByUserSessionId(loginResponse->userSessionId()))
                    session->endAfter(0);
                // The base handler is skipped here, and the owned response is deleted on return.
                finish(JsonResponse(UserAuthResult::toHttpResponseStatusCode(result.errorCode()), result.errorText()));
                return;
            }
            // The cookie is written before the base handler answers, so it goes out with the
            // success body.
            TalmexUserSessionIdCookie(loginResponse->userSessionId()).writeTo(m_context->httpResponse());
        }
    }
    // release() passes ownership to the base handler.
    JsonRequestHandler::onResponseCreated(owned.release());
}

std::unique_ptr<csp::Request> PostLogoutJsonRequestHandler::createRequest()
{
    return std::make_unique<csp::LogoutRequest>(csp::Request::nextRequestId());
}

// --- messages and comments ---

std::unique_ptr<csp::Request> PostTextMessageJsonRequestHandler::createRequest()
{
    qint64 roomId = 0;
    QJsonObject body;
    if (!pathId(api_routes::postTextMessage(), &roomId) || !bodyObject(&body))
        return nullptr;
    return newPost(roomId, 0, body);
}

std::unique_ptr<csp::Request> PostCommentJsonRequestHandler::createRequest()
{
    qint64 textMessageId = 0;
    QJsonObject body;
    if (!pathId(api_routes::postComment(), &textMessageId) || !bodyObject(&body))
        return nullptr;
    // The room comes from the commented message; a message that does not exist gives room 0.
    return newPost(roomIdOfTextMessage(engine(), textMessageId), textMessageId, body);
}

JsonResponse PostTextMessageJsonRequestHandler::createJsonResponse(const csp::Response& response)
{
    const QString refusal = postRefusal(response);
    // A null refusal means the post was stored and the usual answer is written.
    return refusal.isNull() ? JsonRequestHandler::createJsonResponse(response)
                            : JsonResponse::internalServerError(refusal);
}

JsonResponse PostCommentJsonRequestHandler::createJsonResponse(const csp::Response& response)
{
    const QString refusal = postRefusal(response);
    return refusal.isNull() ? JsonRequestHandler::createJsonResponse(response)
                            : JsonResponse::internalServerError(refusal);
}

std::unique_ptr<csp::Request> GetTextMessagesJsonRequestHandler::createRequest()
{
    qint64 roomId = 0;
    ListingParameters listing;
    // A negative parameter leaves its text in m_requestRefusal. A missing path id leaves it
    // unchanged; either way no request is made.
    if (!pathId(api_routes::getTextMessages(), &roomId) || !readListingParameters(request(), &listing, &m_requestRefusal))
        return nullptr;
    return std::make_unique<csp::TextMessagesInRoomRequest>(csp::Request::nextRequestId(), roomId, listing.m_parent,
                                                            listing.m_cursor, listing.m_limit, listing.m_direction);
}

JsonResponse GetTextMessagesJsonRequestHandler::createJsonResponse(const csp::Response& response)
{
    // A response of another type gets a default JsonResponse.
    if (response.type() != csp::TextMessagesInRoomResponse::kType)
        return JsonResponse();
    const auto& listing = static_cast<const csp::TextMessagesInRoomResponse&>(response);
    // With a parent, the page is of that message's comments, as the
    // comments call answers it.
    const bool isComments = listing.parentMessageId() != 0;
    return JsonResponse::written([&](JsonTextWriter& writer) {
        writeListingMessages(writer, listing, isComments);
        // parentMessageId is written only for comment pages; roomId always.
        if (isComments)
            writer.member(QLatin1StringView("parentMessageId"), listing.parentMessageId());
        writer.member(QLatin1StringView("roomId"), listing.roomId());
    });
}

std::unique_ptr<csp::Request> GetCommentsJsonRequestHandler::createRequest()
{
    qint64 textMessageId = 0;
    ListingParameters listing;
    if (!pathId(api_routes::getComments(), &textMessageId) || !readListingParameters(request(), &listing, &m_requestRefusal))
        return nullptr;
    // The room is looked up from the message; a message that does not exist gives room 0.
    return std::make_unique<csp::TextMessagesInRoomRequest>(csp::Request::nextRequestId(),
                                                            roomIdOfTextMessage(engine(), textMessageId),
                                                            textMessageId, listing.m_cursor, listing.m_limit,
                                                            listing.m_direction);
}

JsonResponse GetCommentsJsonRequestHandler::createJsonResponse(const csp::Response& response)
{
    if (response.type() != csp::TextMessagesInRoomResponse::kType)
        return JsonResponse();
    const auto& listing = static_cast<const csp::TextMessagesInRoomResponse&>(response);
    return JsonResponse::written([&](JsonTextWriter& writer) {
        // Always written as comments, whatever the parent id.
        writeListingMessages(writer, listing, true);
        writer.member(QLatin1StringView("parentMessageId"), listing.parentMessageId());
        writer.member(QLatin1StringView("roomId"), listing.roomId());
    });
}

void ReadTextMessageJsonRequestHandler::start()
{
    // The mark names one message, which the caller must be able to read: one
    // that does not exist (or no longer), or one of a room the caller is not
    // in, is answered 404 like any other id the web API cannot serve.
    qint64 textMessageId = 0;
    // Without an engine or a path id the check is skipped and the base start runs as usual.
    if (Engine* storageEngine = engine(); storageEngine != nullptr && pathId(api_routes::readTextMessage(), &textMessageId)) {
        const TextMessage textMessage = storageEngine->textMessageEngine()->getTextMessageByTextMessageId(textMessageId);
        if (textMessage.isNull()
            || storageEngine->userToRoomRelationEngine()->getUserToRoomRelation(m_userId, textMessage.roomId()).isNull()) {
            finish(JsonResponse::notFoundOrDenied(QStringLiteral("room, message or attachment")));
            return;
        }
    }
    JsonRequestHandler::start();
}

std::unique_ptr<csp::Request> ReadTextMessageJsonRequestHandler::createRequest()
{
    qint64 textMessageId = 0;
    if (!pathId(api_routes::readTextMessage(), &textMessageId))
        return nullptr;
    // Marks one message read; the second list is left empty.
    return std::make_unique<csp::SetTextMessagesReadTimestampsRequest>(csp::Request::nextRequestId(),
                                                                       QList<qint64>{textMessageId}, QList<qint64>());
}

std::unique_ptr<csp::Request> DeleteTextMessageJsonRequestHandler::createRequest()
{
    qint64 textMessageId = 0;
    if (!pathId(api_routes::deleteTextMessage(), &textMessageId))
        return nullptr;
    return std::make_unique<csp::DeleteTextMessageRequest>(csp::Request::nextRequestId(), textMessageId);
}

// --- health, rooms, users and status ---

std::unique_ptr<csp::Request> GetServerHealthJsonRequestHandler::createRequest()
{
    return std::make_unique<csp::ServerHealthRequest>(csp::Request::nextRequestId());
}

QJsonObject GetServerHealthJsonRequestHandler::toJson(const csp::Response& response)
{
    QJsonObject object;
    if (response.type() != csp::ServerHealthResponse::kType)
        return object;
    const auto& healthResponse = static_cast<const csp::ServerHealthResponse&>(response);
    const TalmexServerHealth& health = healthResponse.talmexServerHealth();
    // The getters give times in milliseconds, sizes in bytes and usage in percent; the JSON names
    // drop the units.
    object.insert(QStringLiteral("uptime"), health.serverUptimeInMillis());
    object.insert(QStringLiteral("timestamp"), health.samplingTimestampInMillis());
    object.insert(QStringLiteral("totalDiskSpace"), health.totalDiskSpaceInBytes());
    object.insert(QStringLiteral("diskSpaceUsedByDatabase"), health.diskSpaceUsedByDatabaseInBytes());
    object.insert(QStringLiteral("diskSpaceUsedByAttachments"), health.diskSpaceUsedByAttachmentsInBytes());
    object.insert(QStringLiteral("totalRam"), health.totalRamInBytes());
    object.insert(QStringLiteral("freeRam"), health.freeRamInBytes());
    object.insert(QStringLiteral("ramUsedByCurrentProcess"), health.ramUsedByCurrentProcessInBytes());
    object.insert(QStringLiteral("totalCpuUsage"), health.totalCpuUsageInPercents());
    object.insert(QStringLiteral("cpuUsageByCurrentProcess"), health.cpuUsageByCurrentProcessInPercents());
    object.insert(QStringLiteral("cpuUsageByMainThread"), health.cpuUsageByMainThreadInPercents());
    object.insert(QStringLiteral("serverVersion"), healthResponse.talmexServerVersion());
    object.insert(QStringLiteral("minProtocolVersion"), healthResponse.talmexServerMinProtocolVersion());
    object.insert(QStringLiteral("maxProtocolVersion"), healthResponse.talmexServerMaxProtocolVersion());
    return object;
}

std::unique_ptr<csp::Request> GetRoomsJsonRequestHandler::createRequest()
{
    // Rooms and users send the same chart request; each reads a different map of it.
    return std::make_unique<csp::UsersToRoomsChartRequest>(csp::Request::nextRequestId(), QByteArray());
}

JsonResponse GetRoomsJsonRequestHandler::createJsonResponse(const csp::Response& response)
{
    return JsonResponse::written([&](JsonTextWriter& writer) {
        writer.key(QLatin1StringView("rooms"));
        writer.beginArray();
        // A response of another type still answers an empty "rooms" array, not an error.
        if (response.type() == csp::UsersToRoomsChartResponse::kType) {
            const UsersToRoomsChart& chart = static_cast<const csp::UsersToRoomsChartResponse&>(response).chart();
            const RoomSet roomSet =
                engine()->roomEngine()->getRoomsByRoomIds(chartKeys(chart.roomIdToLastModifiedPairs()));
            const UnreadTextMessagesSummary unread =
                engine()->textMessageEngine()->getUnreadTextMessagesSummary(m_userId);
            RoomsDisplayNamesWatcher* displayNames = RoomsDisplayNamesWatcher::instance(engine());
            // A room's shown name may join the names of all its members.
            const QList<Room>& rooms = roomSet.rooms();
            writeValuesWithinListingBound(
                writer, rooms.size(),
                [&](qsizetype i) {
                    writeRoom(writer, rooms[i], displayNames->roomDisplayName(rooms[i].roomId(), m_userId),
                              unread.unreadCountInRoom(rooms[i].roomId()));
                },
                "Room", QStringLiteral("GET rooms"));
        }
        writer.endArray();
    });
}

std::unique_ptr<csp::Request> GetUsersJsonRequestHandler::createRequest()
{
    return std::make_unique<csp::UsersToRoomsChartRequest>(csp::Request::nextRequestId(), QByteArray());
}

JsonResponse GetUsersJsonRequestHandler::createJsonResponse(const csp::Response& response)
{
    return JsonResponse::written([&](JsonTextWriter& writer) {
        writer.key(QLatin1StringView("users"));
        writer.beginArray();
        if (response.type() == csp::UsersToRoomsChartResponse::kType) {
            const UsersToRoomsChart& chart = static_cast<const csp::UsersToRoomsChartResponse&>(response).chart();
            // The chart's keys are user ids; the users are read from the engine.
            const UserSet userSet =
                engine()->userEngine()->getUsersByUserIds(chartKeys(chart.userIdToLastModifiedPairs()));
            const QList<User>& users = userSet.users();
            writeValuesWithinListingBound(
                writer, users.size(), [&](qsizetype i) { writeUser(writer, users[i]); }, "User",
                QStringLiteral("GET users"));
        }
        writer.endArray();
    });
}

// No protocol request is made: the answer comes from the handler's own user and session. With
// Basic credentials or a web API token the session id is empty, so "userSessionId" is "".
void GetStatusJsonRequestHandler::start()
{
    QJsonObject object;
    object.insert(QStringLiteral("userId"), m_userId);
    object.insert(QStringLiteral("userSessionId"), QString::fromLatin1(m_userSessionId.toHex()));
    finish(JsonResponse(object));
}

} // namespace http_request_processor_impl
