#pragma once

#include "HttpMethod.h"

#include <QRegularExpression>
#include <QString>

class HttpRequest;

namespace http_request_processor_impl {

// One entry of the web API's route table: a method and a pattern matched,
// case-sensitively, against the path after "/api/v1/" (the query takes no
// part). A GET route takes HEAD as well.
class ApiRoute {
public:
    ApiRoute(HttpMethod method, const QString& pattern);

    // The path after "/api/v1/" when method and path match, else a null
    // string.
    QString match(const HttpRequest* request) const;
    bool matches(const HttpRequest* request) const { return !match(request).isNull(); }

    HttpMethod method() const { return m_method; }
    QString pattern() const { return m_pattern.pattern(); }

private:
    HttpMethod m_method;
    QRegularExpression m_pattern;
};

// The routes, each built once on first use; shared by the router and by the
// handlers that read an id from their path.
namespace api_routes {
const ApiRoute& login();
const ApiRoute& serverHealth();
const ApiRoute& rooms();
const ApiRoute& users();
const ApiRoute& postTextMessage();
const ApiRoute& getTextMessages();
const ApiRoute& deleteTextMessage();
const ApiRoute& readTextMessage();
const ApiRoute& logout();
const ApiRoute& status();
const ApiRoute& getComments();
const ApiRoute& postComment();
const ApiRoute& getAttachment();
const ApiRoute& getUserThumbnail();
const ApiRoute& shareFiles();
} // namespace api_routes

} // namespace http_request_processor_impl
