/*
 * Builds the server-option message classes declared in its header. Two local macros add the
 * responses' error-carrying constructors and the round-trip samples. TALMEX_DEFINE_MESSAGE
 * generates each class's reading, writing and text from its member list, and the test-push request
 * gets a hand-written toString. Each option record travels as a single value through wire::Record,
 * while the test-push target goes through TestPushTargetWire as one Int32. All 22 classes sit in
 * one static array that serverOptionMessageFamily hands out as a span.
 */
#include "messages/ServerOptionMessages.h"

#include "impl/MessageCodec.h"
#include "impl/MessageFamilies.h"
#include "impl/MessageRegistry.h"

namespace client_server_protocol {

namespace {
// Options that are not null, with the record's default field values.
template <typename Options>
Options nonNullOptionsSample()
{
    // Writing default-constructed options and reading the bytes back gives options that are not
    // null but keep the default field values. A null sample would read back as not null and so
    // would not match itself after a round trip.
    return Options::fromByteArray(Options().toByteArray());
}

TestPushNotificationRequest::Target castToTestPushTarget(qint32 value)
{
    // Any qint32 is accepted because Target's underlying type is qint32: a read 5 stays 5, and
    // targetName later prints it as "Unknown".
    return TestPushNotificationRequest::Target(value);
}

// The test-push target as one Int32, kept as read.
struct TestPushTargetWire {
    static constexpr int kWidth = 1;
    static void write(ArgList& args, const TestPushNotificationRequest::Target& value) { args.append(qint32(value)); }
    static bool read(const ArgList& args, qint64 index, TestPushNotificationRequest::Target* value,
                     ReadFailure* failure)
    {
        qint32 number = 0;
        // When the slot does not read as an Int32, false is returned and *value is left untouched.
        if (!wire::Int32::read(args, index, &number, failure))
            return false;
        *value = castToTestPushTarget(number);
        return true;
    }
};
} // namespace

// Each response gets a constructor that passes kType, the request id and the error to Response and
// stores the options in the named member. It also gets a sample with request id 7, an empty
// ResponseError and non-null options.
#define TALMEX_OPTIONS_RESPONSE_DEFINE(Name, Options, member)                                            \
    Name::Name(qint32 requestId, const ResponseError& error, const Options& options)                     \
        : Response(kType, requestId, error), member(options)                                              \
    {                                                                                                     \
    }                                                                                                     \
    Name Name::sample() { return Name(7, ResponseError(), nonNullOptionsSample<Options>()); }
// Extra arguments follow the options in the sample's constructor call. The TLS and directory uses
// pass an empty argument and then true, so the expansion ends in ", true" and fills the flag their
// set requests carry after the record.
#define TALMEX_OPTIONS_REQUEST_SAMPLE(Name, Options, ...) \
    Name Name::sample() { return Name(7, nonNullOptionsSample<Options>() __VA_ARGS__); }

TALMEX_OPTIONS_RESPONSE_DEFINE(UserSelfRegistrationOptionsResponse, UserSelfRegistrationOptions,
                               m_userSelfRegistrationOptions)
TALMEX_OPTIONS_REQUEST_SAMPLE(SetUserSelfRegistrationOptionsRequest, UserSelfRegistrationOptions)
TALMEX_OPTIONS_RESPONSE_DEFINE(SmtpServerOptionsResponse, SmtpServerOptions, m_smtpServerOptions)
TALMEX_OPTIONS_REQUEST_SAMPLE(SetSmtpServerOptionsRequest, SmtpServerOptions)
TALMEX_OPTIONS_RESPONSE_DEFINE(PushNotificationOptionsResponse, PushNotificationOptions, m_pushNotificationOptions)
TALMEX_OPTIONS_REQUEST_SAMPLE(SetPushNotificationOptionsRequest, PushNotificationOptions)
TALMEX_OPTIONS_RESPONSE_DEFINE(ServerSslOptionsResponse, ServerSslOptions, m_serverSslOptions)
TALMEX_OPTIONS_REQUEST_SAMPLE(SetServerSslOptionsRequest, ServerSslOptions, , true)
TALMEX_OPTIONS_RESPONSE_DEFINE(DirectoryServerOptionsResponse, DirectoryServerOptions, m_directoryServerOptions)
TALMEX_OPTIONS_REQUEST_SAMPLE(SetDirectoryServerOptionsRequest, DirectoryServerOptions, , true)

#undef TALMEX_OPTIONS_RESPONSE_DEFINE
#undef TALMEX_OPTIONS_REQUEST_SAMPLE

QString TestPushNotificationRequest::targetName(Target target)
{
    // Only the two named values have names; with no default case, any other number falls through
    // to the return below.
    switch (target) {
    case SenderOnly:
        return QStringLiteral("SenderOnly");
    case AllUsers:
        return QStringLiteral("AllUsers");
    }
    return QStringLiteral("Unknown");
}

// Get requests and set responses carry no members. Set requests pass NoNullEntry, which keeps the
// null entry out of their debug text; every other class passes NoFlags.
TALMEX_DEFINE_MESSAGE(UserSelfRegistrationOptionsRequest, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(UserSelfRegistrationOptionsResponse, TALMEX_UserSelfRegistrationOptions_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SetUserSelfRegistrationOptionsRequest, TALMEX_UserSelfRegistrationOptions_MEMBERS, NoNullEntry)
TALMEX_DEFINE_MESSAGE(SetUserSelfRegistrationOptionsResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SmtpServerOptionsRequest, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SmtpServerOptionsResponse, TALMEX_SmtpServerOptions_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SetSmtpServerOptionsRequest, TALMEX_SmtpServerOptions_MEMBERS, NoNullEntry)
TALMEX_DEFINE_MESSAGE(SetSmtpServerOptionsResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(TestPushNotificationResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(PushNotificationOptionsRequest, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(PushNotificationOptionsResponse, TALMEX_PushNotificationOptions_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SetPushNotificationOptionsRequest, TALMEX_PushNotificationOptions_MEMBERS, NoNullEntry)
TALMEX_DEFINE_MESSAGE(SetPushNotificationOptionsResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(ServerSslOptionsRequest, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(ServerSslOptionsResponse, TALMEX_ServerSslOptionsResponse_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SetServerSslOptionsRequest, TALMEX_SetServerSslOptionsRequest_MEMBERS, NoNullEntry)
TALMEX_DEFINE_MESSAGE(SetServerSslOptionsResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(DirectoryServerOptionsRequest, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(DirectoryServerOptionsResponse, TALMEX_DirectoryServerOptionsResponse_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SetDirectoryServerOptionsRequest, TALMEX_SetDirectoryServerOptionsRequest_MEMBERS, NoNullEntry)
TALMEX_DEFINE_MESSAGE(SetDirectoryServerOptionsResponse, TALMEX_NO_MEMBERS, NoFlags)

// The test-push request prints "isNull", "requestId" and the target's name.
TALMEX_DEFINE_MESSAGE_WITHOUT_TEXT(TestPushNotificationRequest, TALMEX_TestPushNotificationRequest_MEMBERS, NoFlags)

QString TestPushNotificationRequest::toString() const
{
    // The class label is cut from the qualified method-name string down to its short class name.
    ToStringBuilder builder(StringUtil::shortClassNameFromFullMethodName(
        QStringLiteral("client_server_protocol::TestPushNotificationRequest::toString")));
    builder.add(QStringLiteral("isNull"), isNull());
    builder.add(QStringLiteral("requestId"), requestId());
    // Uses the name rather than the raw number, so a target other than 0 or 1 shows as "Unknown".
    builder.add(QStringLiteral("target"), targetName(m_target));
    return builder.toString();
}

namespace {
// 22 entries, each request followed by its response, with the test-push pair between the SMTP and
// push-notification groups.
const MessageClassInfo kServerOptionFamily[] = {
    messageClassInfo<UserSelfRegistrationOptionsRequest>(),
    messageClassInfo<UserSelfRegistrationOptionsResponse>(),
    messageClassInfo<SetUserSelfRegistrationOptionsRequest>(),
    messageClassInfo<SetUserSelfRegistrationOptionsResponse>(),
    messageClassInfo<SmtpServerOptionsRequest>(),
    messageClassInfo<SmtpServerOptionsResponse>(),
    messageClassInfo<SetSmtpServerOptionsRequest>(),
    messageClassInfo<SetSmtpServerOptionsResponse>(),
    messageClassInfo<TestPushNotificationRequest>(),
    messageClassInfo<TestPushNotificationResponse>(),
    messageClassInfo<PushNotificationOptionsRequest>(),
    messageClassInfo<PushNotificationOptionsResponse>(),
    messageClassInfo<SetPushNotificationOptionsRequest>(),
    messageClassInfo<SetPushNotificationOptionsResponse>(),
    messageClassInfo<ServerSslOptionsRequest>(),
    messageClassInfo<ServerSslOptionsResponse>(),
    messageClassInfo<SetServerSslOptionsRequest>(),
    messageClassInfo<SetServerSslOptionsResponse>(),
    messageClassInfo<DirectoryServerOptionsRequest>(),
    messageClassInfo<DirectoryServerOptionsResponse>(),
    messageClassInfo<SetDirectoryServerOptionsRequest>(),
    messageClassInfo<SetDirectoryServerOptionsResponse>(),
};
} // namespace

// The span points into the static array, so it stays valid for the whole run and nothing is
// copied.
std::span<const MessageClassInfo> serverOptionMessageFamily()
{
    return kServerOptionFamily;
}

} // namespace client_server_protocol
