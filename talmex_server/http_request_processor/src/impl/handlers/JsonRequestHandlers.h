#pragma once

#include "impl/JsonRequestHandler.h"

namespace http_request_processor_impl {

// The handlers of the web API's routes. Each turns its call into one protocol
// request and its protocol response into JSON; only the status call answers
// from the authentication alone.

// POST login: no authentication; user name and password from the JSON body.
class PostLoginJsonRequestHandler final : public JsonRequestHandler {
protected:
    std::unique_ptr<client_server_protocol::Request> createRequest() override;
    QJsonObject toJson(const client_server_protocol::Response& response) override;
    // Any refusal is 401 "The username or password is invalid.".
    JsonResponse createJsonResponse(const client_server_protocol::Response& response) override;
    // A successful log-in also sets the session cookie; a refused one leaves
    // the browser's cookie as it is. The log-in of a user who must first
    // change its password is refused after all (401 with the text saying
    // so), and the session it made ends.
    void onResponseCreated(client_server_protocol::Response* response) override;
};

class PostLogoutJsonRequestHandler final : public JsonRequestHandler {
protected:
    std::unique_ptr<client_server_protocol::Request> createRequest() override;
};

// POST rooms/<id>/messages and POST messages/<id>/comments: a plain-text post
// of the body's "content", into the room or into the message's discussion.
class PostTextMessageJsonRequestHandler final : public JsonRequestHandler {
protected:
    std::unique_ptr<client_server_protocol::Request> createRequest() override;
    JsonResponse createJsonResponse(const client_server_protocol::Response& response) override;
};

class PostCommentJsonRequestHandler final : public JsonRequestHandler {
protected:
    std::unique_ptr<client_server_protocol::Request> createRequest() override;
    JsonResponse createJsonResponse(const client_server_protocol::Response& response) override;
};

// GET rooms/<id>/messages and GET messages/<id>/comments: a page of the
// room's messages, or of the message's comments.
class GetTextMessagesJsonRequestHandler final : public JsonRequestHandler {
protected:
    std::unique_ptr<client_server_protocol::Request> createRequest() override;
    JsonResponse createJsonResponse(const client_server_protocol::Response& response) override;    bool writesJsonResponseAside() const override { return true; }
};

class GetCommentsJsonRequestHandler final : public JsonRequestHandler {
protected:
    std::unique_ptr<client_server_protocol::Request> createRequest() override;
    JsonResponse createJsonResponse(const client_server_protocol::Response& response) override;    bool writesJsonResponseAside() const override { return true; }
};

class ReadTextMessageJsonRequestHandler final : public JsonRequestHandler {
public:
    void start() override;

protected:
    std::unique_ptr<client_server_protocol::Request> createRequest() override;
};

class DeleteTextMessageJsonRequestHandler final : public JsonRequestHandler {
protected:
    std::unique_ptr<client_server_protocol::Request> createRequest() override;
};

class GetServerHealthJsonRequestHandler final : public JsonRequestHandler {
protected:
    std::unique_ptr<client_server_protocol::Request> createRequest() override;
    QJsonObject toJson(const client_server_protocol::Response& response) override;
};

// GET rooms and GET users: the records of the requester's users-to-rooms chart.
class GetRoomsJsonRequestHandler final : public JsonRequestHandler {
protected:
    std::unique_ptr<client_server_protocol::Request> createRequest() override;
    JsonResponse createJsonResponse(const client_server_protocol::Response& response) override;
};

class GetUsersJsonRequestHandler final : public JsonRequestHandler {
protected:
    std::unique_ptr<client_server_protocol::Request> createRequest() override;
    JsonResponse createJsonResponse(const client_server_protocol::Response& response) override;
};

// GET attachments/<id> answers the attachment's JSON form; GET
// attachments/<id>/<name> its file, when the name is the file's and the
// attachment is ready for download.
class GetAttachmentJsonRequestHandler final : public JsonRequestHandler {
protected:
    std::unique_ptr<client_server_protocol::Request> createRequest() override;
    void onResponseCreated(client_server_protocol::Response* response) override;
};

// GET users/<id>/thumbnail.jpg: the user's small JPEG picture.
class GetUserThumbnailRequestHandler final : public JsonRequestHandler {
protected:
    std::unique_ptr<client_server_protocol::Request> createRequest() override;
    void onResponseCreated(client_server_protocol::Response* response) override;
};

class GetStatusJsonRequestHandler final : public JsonRequestHandler {
public:
    void start() override;
};

} // namespace http_request_processor_impl
