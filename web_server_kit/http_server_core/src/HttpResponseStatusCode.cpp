/*
 * Maps a status code to its reason phrase. It first searches the table of known codes front to
 * back. For a code within 100..599 that is not in the table, it falls back to the name of the
 * code's hundreds class.
 */
#include "HttpResponseStatusCode.h"

#include <QDebug>

namespace {
struct ReasonPhraseEntry {
    int code;
    const char* phrase;
};
constexpr ReasonPhraseEntry kReasonPhrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Time-out"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request-URI Too Large"},
    {415, "Unsupported Media Type"},
    {416, "Requested range not satisfiable"},
    {417, "Expectation Failed"},
    {426, "Upgrade Required"},
    {429, "Too Many Requests"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Time-out"},
    {505, "HTTP Version not supported"},
    {507, "Insufficient Storage"},
};
// Indexed by the hundreds digit minus one: 1xx is at 0 and 5xx is at 4.
const char* const kStatusClassPhrases[] = {"Informational", "Success", "Redirection", "Client-Error", "Server-Error"};
} // namespace

QString HttpResponseStatusCode::reasonPhrase() const
{
    for (const ReasonPhraseEntry& entry : kReasonPhrases) {
        if (entry.code == m_value)
            return QLatin1String(entry.phrase);
    }
    // For example, 418 is not listed, and 418 / 100 - 1 = 3 gives Client-Error. The range check
    // keeps the index within the five entries.
    if (m_value >= 100 && m_value <= 599)
        return QLatin1String(kStatusClassPhrases[m_value / 100 - 1]);
    // A code such as 600 or 42 is logged and comes back as its own digits.
    qCritical() << "Unexpected m_value:" << m_value;
    return QString::number(m_value);
}
