/*
 * Answers the user look-up requests by reading the engine's user, picture and server-property
 * stores and building one response per request. Users bound for a client pass first through
 * protectUsers, which strips password hashes and hides other users' personal details unless the
 * requester's permission allows them, then through usersFittingOneResponse, which keeps only the
 * leading users that fit one response. Setting a picture and serving thumbnails are split into
 * steps (answerWithoutDecoding, decoding, answerAfterDecoding; usersWithThumbnailToMake, making,
 * answerWithThumbnails) so that a caller can run the middle step elsewhere. The single-call answer
 * overloads for those two requests run the steps in order on the calling thread.
 */
#include "handlers/users/UserLookupRequests.h"

#include "engine/Engine.h"
#include "engine/EngineUtil.h"
#include "engine/ServerPropertyEngine.h"
#include "engine/UserEngine.h"
#include "engine/UserPictureDecoding.h"
#include "engine/UserPictureEngine.h"
#include "engine/UserThumbnail.h"
#include "engine/UserToRoomRelationEngine.h"
#include "impl/EntitySerializers.h"
#include "misc/RandomUtil.h"
#include "permission_watchers/UserPermissionWatchers.h"
#include "user/UserPicture.h"
#include "user/UserSet.h"
#include "web_api/WebApiAccessTokens.h"

#include <QCryptographicHash>
#include <QDebug>

namespace network_message_processor_impl {

namespace {

using client_server_protocol::ResponseError;

// The most users one search answers with, passed as the limit to UserSet::search.
constexpr int kMaxFoundUsers = 5;
// Random bytes in a token; the raw bytes go to the client once and only their SHA-1 digest is
// stored.
constexpr int kWebApiAccessTokenLength = 16;
// Stored tokens do not expire; the web interface does not look at the time.
constexpr qint64 kWebApiAccessTokenNeverExpires = -1;

// Users as the requester may see them: never with a password hash, and with
// other users' personal details only for those allowed to see them.
void protectUsers(const HandlerScope& scope, UserSet& users)
{
    // Done on every path and before the permission check, so even a requester allowed to see
    // personal details never receives hashes.
    users.clearPasswordHashes();
    // The watcher only reads the requester's present permission for this one answer.
    const CanSeeOtherUsersPropertiesPersonalDetailsPermissionWatcher watcher(scope.requesterUserId, scope.engine,
                                                                              nullptr);
    // When not granted, only the requester's own record keeps its personal details; every other
    // user's are hidden.
    if (!watcher.permission().isGranted())
        users.hidePersonalDetailsExcept({scope.requesterUserId});
}

// The leading users that fit in one answer; the others are left out with a
// warning (a profile may take tens of kilobytes).
QList<User> usersFittingOneResponse(const UserSet& users, const char* requestName)
{
    // Each user weighs the byte size of its serialized form and counts as one record; the names
    // label the warning for what is left out.
    return leadingRecordsFittingOneResponse(
        users.users(),
        [](const User& user) {
            return std::pair{client_server_protocol_impl::UserSerializer::toByteArray(user).size(), qsizetype(1)};
        },
        "User", requestName);
}

} // namespace

std::unique_ptr<SearchUserResponse> answer(const HandlerScope& scope, const SearchUserRequest& request)
{
    // The search runs on the unprotected set, so hiding details afterwards changes what is sent,
    // not which users match.
    UserSet found = scope.engine->userEngine()->getAllUsers().search(request.searchPhrase(), kMaxFoundUsers);
    protectUsers(scope, found);
    return std::make_unique<SearchUserResponse>(
        request.requestId(), client_server_protocol::FoundUserList(usersFittingOneResponse(found, "SearchUserRequest")));
}

std::unique_ptr<UsersByUserIdsResponse> answer(const HandlerScope& scope, const UsersByUserIdsRequest& request)
{
    UserSet users = scope.engine->userEngine()->getUsersByUserIds(request.userIds().values());
    protectUsers(scope, users);
    // When every user fits, the set is sent as read; otherwise a new set is built from the kept
    // users, e.g. 40 users of which the first 30 fit gives a set of 30.
    const QList<User> kept = usersFittingOneResponse(users, "UsersByUserIdsRequest");
    if (kept.size() == users.size())
        return std::make_unique<UsersByUserIdsResponse>(request.requestId(), users);
    return std::make_unique<UsersByUserIdsResponse>(request.requestId(), UserSet(kept));
}

std::unique_ptr<UserPictureResponse> answer(const HandlerScope& scope, const UserPictureRequest& request)
{
    UserPictureEngine* pictures = scope.engine->userPictureEngine();
    // A last-modified time of -1 from the engine means no picture is stored, answered as not found
    // without reading any picture bytes.
    const qint64 lastModified = pictures->getUserPictureLastModifiedByUserId(request.userId());
    if (lastModified == -1)
        return std::make_unique<UserPictureResponse>(request.requestId(), UserPictureResponse::StatusNotFound,
                                                     request.userId(), UserPicture());
    // The client's own copy is current when its time equals the stored one (e.g. both 1500), so
    // the picture bytes are read and sent only when they differ.
    if (lastModified == request.userPictureLastModifiedUtcMillis())
        return std::make_unique<UserPictureResponse>(request.requestId(), UserPictureResponse::StatusNotModified,
                                                     request.userId(), UserPicture());
    return std::make_unique<UserPictureResponse>(request.requestId(), UserPictureResponse::CreatedOrUpdated,
                                                 request.userId(), pictures->getUserPictureByUserId(request.userId()));
}

std::unique_ptr<UserPicturesChecksumResponse> answer(const HandlerScope& scope,
                                                     const UserPicturesChecksumRequest& request)
{
    UserPictureEngine* pictures = scope.engine->userPictureEngine();
    // The response carries picture modification times twice, for the users sharing a room with the
    // requester and for all users, both from the same engine call over the two id lists.
    const QList<qint64> sharingIds =
        scope.engine->userToRoomRelationEngine()->getUserIdsSharingRoomWithUser(scope.requesterUserId);
    const QList<qint64> allIds = scope.engine->userEngine()->getAllUsers().userIds().values();
    return std::make_unique<UserPicturesChecksumResponse>(request.requestId(),
                                                          pictures->getUserPictureLastModifiedByUserIds(sharingIds),
                                                          pictures->getUserPictureLastModifiedByUserIds(allIds));
}

std::unique_ptr<SetUserPictureResponse> answerWithoutDecoding(const HandlerScope& scope,
                                                              const SetUserPictureRequest& request)
{
    // Checked first so that nothing is deleted or decoded for an unknown user.
    if (scope.engine->userEngine()->getUserByUserId(request.userId()).isNull())
        return std::make_unique<SetUserPictureResponse>(request.requestId(),
                                                        ResponseError(EngineUtil::userNotFoundText(request.userId())));
    // Empty data is a removal, which needs no decoding and is done here.
    if (request.userPictureData().isEmpty()) {
        scope.engine->userPictureEngine()->deleteUserPicture(request.userId());
        return std::make_unique<SetUserPictureResponse>(request.requestId());
    }
    // Null tells the caller that the data must be decoded and answerAfterDecoding called with the
    // result.
    return nullptr;
}

std::unique_ptr<SetUserPictureResponse> answerAfterDecoding(const HandlerScope& scope,
                                                            const SetUserPictureRequest& request,
                                                            const QString& refusal, const QByteArray& thumbnail)
{
    // A decoding refusal is answered with its own text and nothing is stored.
    if (!refusal.isEmpty())
        return std::make_unique<SetUserPictureResponse>(request.requestId(), ResponseError(refusal));
    // The user may have gone while its picture was decoded.
    if (scope.engine->userEngine()->getUserByUserId(request.userId()).isNull())
        return std::make_unique<SetUserPictureResponse>(request.requestId(),
                                                        ResponseError(EngineUtil::userNotFoundText(request.userId())));
    // The thumbnail stored with the picture is the one the caller made from this same data.
    scope.engine->userPictureEngine()->setUserPicture(request.userId(), request.userPictureData(),
                                                      request.userPictureProperties(), thumbnail);
    return std::make_unique<SetUserPictureResponse>(request.requestId());
}

std::unique_ptr<SetUserPictureResponse> answer(const HandlerScope& scope, const SetUserPictureRequest& request)
{
    if (std::unique_ptr<SetUserPictureResponse> response = answerWithoutDecoding(scope, request))
        return response;
    QString refusal;
    // A thumbnail is made even when decoding fails; answerAfterDecoding then answers the refusal
    // and discards it.
    const QImage picture = decodeUserPicture(request.userPictureData(), &refusal);
    return answerAfterDecoding(scope, request, refusal, makeUserThumbnail(picture));
}

std::unique_ptr<UserThumbnailsResponse> answer(const HandlerScope& scope, const UserThumbnailsRequest& request)
{
    QHash<qint64, QByteArray> made;
    // Only users whose thumbnails the engine has not kept are made here, in place and one after
    // another.
    for (qint64 userId : usersWithThumbnailToMake(scope, request))
        made.insert(userId, scope.engine->userPictureEngine()->getUserThumbnail(userId));
    return answerWithThumbnails(scope, request, made);
}

QList<qint64> usersWithThumbnailToMake(const HandlerScope& scope, const UserThumbnailsRequest& request)
{
    QList<qint64> userIds;
    for (qint64 userId : request.userIds().values()) {
        if (!scope.engine->userPictureEngine()->findUserThumbnail(userId).has_value())
            userIds.append(userId);
    }
    return userIds;
}

std::unique_ptr<UserThumbnailsResponse> answerWithThumbnails(const HandlerScope& scope,
                                                             const UserThumbnailsRequest& request,
                                                             const QHash<qint64, QByteArray>& made)
{
    UserPictureEngine* pictures = scope.engine->userPictureEngine();
    QList<std::pair<qint64, QByteArray>> all;
    for (qint64 userId : request.userIds().values()) {
        // A picture set meanwhile without a thumbnail: the one made from the
        // picture before it, which its change event tells clients to renew.
        const std::optional<QByteArray> kept = pictures->findUserThumbnail(userId);
        // Entries follow the order of the asked ids; an id with neither a kept nor a made
        // thumbnail gets an empty byte array from the hash's default.
        all.append({userId, kept.has_value() ? *kept : made.value(userId)});
    }
    // Each entry weighs its thumbnail's byte size and counts as one record; entries past what fits
    // one response are left out.
    const QList<std::pair<qint64, QByteArray>> kept = leadingRecordsFittingOneResponse(
        all, [](const std::pair<qint64, QByteArray>& entry) { return std::pair{entry.second.size(), qsizetype(1)}; },
        "thumbnail", "UserThumbnailsRequest");
    // The kept entries are moved into the protocol's id-to-thumbnail map that the response
    // carries.
    client_server_protocol::UserThumbnailMap thumbnails;
    for (const auto& [userId, thumbnail] : kept)
        thumbnails.insert(userId, thumbnail);
    return std::make_unique<UserThumbnailsResponse>(request.requestId(), thumbnails);
}

std::unique_ptr<RenewWebApiAccessTokenResponse> answer(const HandlerScope& scope,
                                                       const RenewWebApiAccessTokenRequest& request)
{
    const User user = scope.engine->userEngine()->getUserByUserId(request.targetUserId());
    // An unknown user is logged and answered with an empty token, leaving the stored tokens
    // untouched.
    if (user.isNull()) {
        qCritical() << EngineUtil::userNotFoundText(request.targetUserId());
        return std::make_unique<RenewWebApiAccessTokenResponse>(request.requestId(), QByteArray());
    }
    ServerPropertyEngine* properties = scope.engine->serverPropertyEngine();
    // The whole token collection is a server property: read, extended and written back as one
    // value.
    WebApiAccessTokens tokens = properties->getWebApiAccessTokens();
    const QByteArray token = RandomUtil::randomBytes(kWebApiAccessTokenLength);
    // Only the digest is kept with the user's id, so the answer is the sole place the usable token
    // appears.
    tokens.insert(WebApiAccessToken(user.userId(), kWebApiAccessTokenNeverExpires,
                                    QCryptographicHash::hash(token, QCryptographicHash::Sha1)));
    properties->setWebApiAccessTokens(tokens);
    return std::make_unique<RenewWebApiAccessTokenResponse>(request.requestId(), token);
}

} // namespace network_message_processor_impl
