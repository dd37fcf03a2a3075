#pragma once

#include "email_kit/SmtpClient.h"

namespace email_kit_impl {

// How long the SMTP client waits, and how often it tries. The reply time-outs
// follow the stages of RFC 5321 4.5.3.2, each well below the minimum given
// there (5 min for the greeting and MAIL/RCPT, 2 min for DATA, 10 min for the
// reply to the end of the mail data): the messages sent here are small, and a
// stalled server must not hold a message for long. A reply that is late ends
// the connection like a loss of it: the message in transfer goes back to the
// queue and the client connects again.
struct SmtpTimings {
    // After a loss of the connection (a time-out included), before the next
    // connection attempt.
    int m_reconnectDelayMillis = 5000;
    // The TCP connection to come up.
    int m_connectTimeoutMillis = 30000;
    // The whole reply to one command of the set-up or the mail transaction:
    // the greeting (with the TLS handshake of SMTPS), EHLO, STARTTLS with its
    // TLS handshake, AUTH, RSET, MAIL FROM, RCPT TO and DATA.
    int m_commandReplyTimeoutMillis = 60000;
    // The reply to the mail data, counted from the moment it was handed to
    // the connection (its transfer included).
    int m_mailDataReplyTimeoutMillis = 180000;
    // A message the server refused for now (a 4xx reply) waits this long
    // before it is tried again; other messages go first meanwhile.
    int m_retryDelayMillis = SmtpClient::kDefaultRetryDelayMillis;
    // Tries of one message, counting every transfer the server refused for
    // now or the connection cut short; the last failed one reports the
    // message as failed, so a server that keeps closing the connection
    // mid-transfer does not hold it for ever.
    int m_maxTransferAttempts = 5;
    // A connection that fails or is lost also ends the messages waiting for
    // it, as a failed try of each, instead of letting them wait for the next
    // connection (SmtpClient::Tries::One).
    bool m_isLostConnectionFinal = false;

    // The timings of a client that tries each message once.
    static SmtpTimings singleTry()
    {
        SmtpTimings timings;
        timings.m_maxTransferAttempts = 1;
        timings.m_isLostConnectionFinal = true;
        return timings;
    }
};

} // namespace email_kit_impl
