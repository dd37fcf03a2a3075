#pragma once

#include "handlers/HandlerScope.h"

#include "messages/BasicPermissionAndCallMessages.h"
#include "messages/ByIdPictureAndIntercomResponseMessages.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "messages/PermissionTokenAndPingResponses.h"
#include "messages/RemoteControlVideoAndCallMessages.h"
#include "messages/SearchPicturePresenceMessages.h"
#include "messages/ServerErrorAndLookupMessages.h"


#include <QByteArray>
#include <QHash>
#include <QList>

#include <memory>

// The answers to the requests that find users, read them by id, keep the
// clients' copies of the users' pictures current, set a picture, and renew a
// user's web-API access token.
namespace network_message_processor_impl {

using client_server_protocol::RenewWebApiAccessTokenRequest;
using client_server_protocol::RenewWebApiAccessTokenResponse;
using client_server_protocol::SearchUserRequest;
using client_server_protocol::SearchUserResponse;
using client_server_protocol::SetUserPictureRequest;
using client_server_protocol::SetUserPictureResponse;
using client_server_protocol::UserPictureRequest;
using client_server_protocol::UserPictureResponse;
using client_server_protocol::UserPicturesChecksumRequest;
using client_server_protocol::UserPicturesChecksumResponse;
using client_server_protocol::UsersByUserIdsRequest;
using client_server_protocol::UsersByUserIdsResponse;
using client_server_protocol::UserThumbnailsRequest;
using client_server_protocol::UserThumbnailsResponse;


// At most five users whose name or display name holds the phrase, in the
// order of the match.
std::unique_ptr<SearchUserResponse> answer(const HandlerScope& scope, const SearchUserRequest& request);
// The users of the ids that exist, ascending by id.
std::unique_ptr<UsersByUserIdsResponse> answer(const HandlerScope& scope, const UsersByUserIdsRequest& request);
std::unique_ptr<UserPictureResponse> answer(const HandlerScope& scope, const UserPictureRequest& request);
std::unique_ptr<UserPicturesChecksumResponse> answer(const HandlerScope& scope,
                                                     const UserPicturesChecksumRequest& request);
// Empty data removes the picture; anything else must decode as an image
// within the limits above, or nothing is stored. The server's handler runs
// the three steps apart, the decoding off the main thread; this answers them
// in one go.
std::unique_ptr<SetUserPictureResponse> answer(const HandlerScope& scope, const SetUserPictureRequest& request);
// The answer that needs no decoding (an unknown user, or empty data, which
// removes the picture); null when the picture must be decoded first.
std::unique_ptr<SetUserPictureResponse> answerWithoutDecoding(const HandlerScope& scope,
                                                              const SetUserPictureRequest& request);
// After decodeUserPicture: stores the picture, with the thumbnail made from
// it, when refusal is empty and its user still exists, or answers why not.
std::unique_ptr<SetUserPictureResponse> answerAfterDecoding(const HandlerScope& scope,
                                                            const SetUserPictureRequest& request,
                                                            const QString& refusal, const QByteArray& thumbnail);
// One entry per asked id, empty for users without a usable picture. The
// server's handler makes the thumbnails not kept yet on the pictures' pool
// first; this makes them in place.
std::unique_ptr<UserThumbnailsResponse> answer(const HandlerScope& scope, const UserThumbnailsRequest& request);
// The asked users whose thumbnails must be made from their stored pictures
// before the request can be answered.
QList<qint64> usersWithThumbnailToMake(const HandlerScope& scope, const UserThumbnailsRequest& request);
// Once the missing thumbnails are made (user id to thumbnail): one entry per
// asked id, the engine's kept thumbnail or else the one made.
std::unique_ptr<UserThumbnailsResponse> answerWithThumbnails(const HandlerScope& scope,
                                                             const UserThumbnailsRequest& request,
                                                             const QHash<qint64, QByteArray>& made);
// A new token of 16 random bytes, answered once; the server keeps only its
// SHA-1 digest. An unknown user gets an empty token and nothing is stored.
std::unique_ptr<RenewWebApiAccessTokenResponse> answer(const HandlerScope& scope,
                                                       const RenewWebApiAccessTokenRequest& request);

} // namespace network_message_processor_impl
