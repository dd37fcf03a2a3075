// The two handler factories against the request lists, the handler life
// cycle (answer, deletion, no connection for the web interface), the
// password-hash scrubbing of responses, the processing statistics and the
// thread-pool tasks.
#include "ProcessorServerFixture.h"

#include "NetworkMessageProcessor.h"
#include "RequestHandler.h"
#include "TestUtil.h"
#include "messages/ByIdPictureAndIntercomResponseMessages.h"
#include "messages/ConnectionUpkeepMessages.h"
#include "messages/CreationAndSyncResponseMessages.h"
#include "messages/HandshakeAndUdpKeyMessages.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "messages/LoginResponseAndSyncMessages.h"
#include "messages/SearchPicturePresenceMessages.h"
#include "impl/MessageRegistry.h"
#include "messages/TextMessagePagingMessages.h"
#include "network_message_processor_impl/NetworkMessageProcessorStats.h"
#include "network_message_processor_impl/PasswordHashScrubber.h"
#include "network_message_processor_impl/RequestHandlerFactory.h"
#include "network_message_processor_impl/tasks/CreateTextMessagePagesResponseTask.h"
#include "network_message_processor_impl/tasks/CreateUsersToRoomsChartResponseTask.h"
#include "pages/EntityPageList.h"
#include "pages/UsersToRoomsChart.h"
#include "prime/HostPort.h"
#include "user/User.h"
#include "user/UserSet.h"

#include <QPointer>

#include <algorithm>
#include <QThreadPool>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace {

namespace csp = client_server_protocol;
namespace impl = network_message_processor_impl;

// The handler's class name without its namespace.
QString handlerClassName(const RequestHandler& handler)
{
    // On failure the demangler returns null and sets status; the mangled name is then used
    // instead.
    int status = 0;
    char* demangled = abi::__cxa_demangle(typeid(handler).name(), nullptr, nullptr, &status);
    const QString name = QString::fromLatin1(demangled != nullptr ? demangled : typeid(handler).name());
    // The demangled buffer is allocated with malloc, and freeing null does nothing.
    std::free(demangled);
    // Keeps the text after the last "::", so "a::b::PingRequestHandler" gives
    // "PingRequestHandler".
    return name.section(QStringLiteral("::"), -1);
}

// The request of a type as the factory would get it from a client.
std::unique_ptr<csp::NetworkMessage> sampleOf(qint16 type)
{
    csp::NetworkMessage* sample = nullptr;
    // A type with no registry entry gives a null sample, and the loop below skips it.
    if (const auto* info = csp::MessageRegistry::find(csp::NetworkMessageType(type)))
        sample = info->sample();
    // The caller owns the sample through the unique_ptr.
    return std::unique_ptr<csp::NetworkMessage>(sample);
}

TEST(RequestHandlerFactoryTest, ListsAndHandlersMatchTheRequestTypes)
{
    const QList<qint16>& preLogin = impl::preLoginRequestTypes();
    const QList<qint16>& session = impl::sessionRequestTypes();
    // The pre-login list is pinned exactly and in order; the session list is pinned only by its
    // count of 113.
    EXPECT_EQ(preLogin, (QList<qint16>{1, 3, 7, 78, 212, 348, 350, 352, 354}));
    EXPECT_EQ(session.size(), 113);
    for (const qint16 type : session) {
        // The two lists share no type, and every session type belongs to the request family.
        EXPECT_FALSE(preLogin.contains(type)) << type;
        EXPECT_EQ(csp::NetworkMessageType(type).family(), csp::NetworkMessageType::Family::Request) << type;
    }
    // The invitations have no handler.
    for (const qint16 type : {248, 251, 254})
        EXPECT_FALSE(session.contains(type));

    // Every listed type has its handler in the tables, and nothing else has
    // one: each gets its request's handler from its own factory only.
    const QList<qint16> handled = impl::handledRequestTypes();
    // handledRequestTypes is compared with the sorted union, so a duplicate, a gap or an extra
    // handler would all fail the check.
    QList<qint16> listed = preLogin + session;
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(handled, listed);
    // Every message type is tried, including responses and events, which neither factory may
    // accept.
    for (const qint16 type : csp::NetworkMessageType::allValues()) {
        const std::unique_ptr<csp::NetworkMessage> message = sampleOf(type);
        if (!message)
            continue;
        SCOPED_TRACE(csp::NetworkMessageType(type).name().toStdString());
        // Both factories get a null processor, user 5, session "s" and connection "c"; they differ
        // only in which types they accept.
        std::unique_ptr<RequestHandler> fromPreLogin(impl::createPreLoginRequestHandler(*message, nullptr, "c"));
        std::unique_ptr<RequestHandler> fromSession(impl::createRequestHandler(*message, 5, "s", nullptr, "c"));
        // A factory makes a handler exactly for the handled types in its own list.
        EXPECT_EQ(fromPreLogin != nullptr, handled.contains(type) && preLogin.contains(type));
        EXPECT_EQ(fromSession != nullptr, handled.contains(type) && session.contains(type));
        RequestHandler* handler = fromPreLogin ? fromPreLogin.get() : fromSession.get();
        // A handler's class is the type's name plus "Handler", for example PingRequest gives
        // PingRequestHandler.
        if (handler != nullptr)
            EXPECT_EQ(handlerClassName(*handler), csp::NetworkMessageType(type).name() + QStringLiteral("Handler"));
    }
}

TEST(RequestHandlerFactoryTest, PreLogInHandlersHaveNoUserNorSession)
{
    // The handshake uses protocol 21, the same protocol the fixture's clients use.
    const csp::HandshakeRequest handshake(1, 21, HostPort(), {});
    // The session factory refuses a pre-login request.
    EXPECT_EQ(impl::createRequestHandler(handshake, 5, "session", nullptr, "connection"), nullptr);
    const std::unique_ptr<RequestHandler> handler(impl::createPreLoginRequestHandler(handshake, nullptr, "connection"));
    ASSERT_TRUE(handler);
    // A pre-login handler has user -1 and an empty session but keeps its connection id.
    EXPECT_EQ(handler->userId(), -1);
    EXPECT_TRUE(handler->userSessionId().isEmpty());
    EXPECT_EQ(handler->connectionId(), QByteArray("connection"));

    const std::unique_ptr<RequestHandler> logout(
        impl::createRequestHandler(csp::LogoutRequest(2), 5, "session", nullptr, "connection"));
    ASSERT_TRUE(logout);
    EXPECT_EQ(logout->userId(), 5);
    EXPECT_EQ(logout->userSessionId(), QByteArray("session"));
}

// A handler that answers nothing.
class SilentRequestHandler : public RequestHandlerOf<csp::LogoutRequest> {
public:
    using RequestHandlerOf::RequestHandlerOf;
};

TEST(RequestHandlerLifeTest, HandlerWithoutAnswerSendsNothingAndIsDeleted)
{
    // The QPointer turns null when the handler deletes itself.
    QPointer<RequestHandler> handler = new SilentRequestHandler(csp::LogoutRequest(1));
    int answers = 0;
    // Any response is counted and deleted, so nothing leaks even if the test fails.
    QObject::connect(handler, &RequestHandler::responseCreated, [&answers](csp::Response* response) {
        ++answers;
        delete response;
    });
    handler->start();
    // The deletion is deferred, so the event loop must run before the pointer is checked.
    ProcessorServerFixture::passEventLoop();
    EXPECT_TRUE(handler.isNull());
    EXPECT_EQ(answers, 0);
}

TEST(RequestHandlerLifeTest, ResponseWithoutReceiverIsFreedUnsent)
{
    // Under the address sanitizer a response kept by nobody would be a leak.
    QPointer<RequestHandler> handler = new SilentRequestHandler(csp::LogoutRequest(1));
    // Nothing is connected to responseCreated, so the response has no receiver.
    handler->finalize(new csp::LogoutResponse(1, csp::ResponseError()));
    ProcessorServerFixture::passEventLoop();
    EXPECT_TRUE(handler.isNull());
}

TEST(PasswordHashScrubberTest, ResponsesCarryingUsersLoseTheirHashes)
{
    // The user carries a real password hash that the scrubber must remove.
    const User user(3, QStringLiteral("user3"), User::hashPassword(QStringLiteral("p")), UserStatus::Active, false,
                    UserProperties(), 1, 2);
    const auto scrub = [](csp::Response* response) {
        // The unique_ptr owns whatever comes back; for the ping that is the very object passed in.
        return std::unique_ptr<csp::Response>(impl::withoutPasswordHashes(response));
    };
    // Besides the hash, the user name and the request id survive the scrubbing.
    const auto created = scrub(new csp::CreateUserResponse(4, csp::ResponseError(), user));
    const auto& createdUser = static_cast<const csp::CreateUserResponse&>(*created).createdUser();
    EXPECT_TRUE(createdUser.passwordHash().isEmpty());
    EXPECT_EQ(createdUser.userName(), user.userName());
    EXPECT_EQ(created->requestId(), 4);

    const auto byIds = scrub(new csp::UsersByUserIdsResponse(5, UserSet({user})));
    EXPECT_TRUE(static_cast<const csp::UsersByUserIdsResponse&>(*byIds).users().users().at(0).passwordHash().isEmpty());

    // The same user appears twice, and both copies lose their hashes.
    const auto found = scrub(new csp::SearchUserResponse(6, csp::FoundUserList({user, user})));
    for (const User& foundUser : static_cast<const csp::SearchUserResponse&>(*found).foundUsers())
        EXPECT_TRUE(foundUser.passwordHash().isEmpty());

    // Anything else passes as it is.
    auto* ping = new csp::PingResponse(7, 1, 2);
    const auto same = scrub(ping);
    EXPECT_EQ(same.get(), ping);
}

TEST(NetworkMessageProcessorStatsTest, DumpListsTypesByTotalTimeAndStartsOver)
{
    impl::NetworkMessageProcessorStats stats(nullptr);
    EXPECT_EQ(stats.dumpText(), QStringLiteral("NetworkMessageProcessorStats[]"));
    // Three pings of 3,400,000 each add up to 10,200,000, which the dump shows as count 3 and 10.
    for (int i = 0; i < 3; ++i)
        stats.add(csp::NetworkMessageType::PingRequest, 3'400'000);
    stats.add(csp::NetworkMessageType::LoginRequest, 20'000'000);
    {
        test_support::LogCapture log;
        // 51,900,000 is logged as "51 millis": the logged value is the truncated quotient by
        // 1,000,000.
        stats.add(csp::NetworkMessageType::LogoutRequest, 51'900'000);
        EXPECT_TRUE(log.contains(QStringLiteral("51 millis elapsed by \"LogoutRequest\"")));
    }
    // Types are listed by total time, largest first: 51, 20, 10.
    EXPECT_EQ(stats.dumpText(),
              QStringLiteral("NetworkMessageProcessorStats[LogoutRequest:1:51, LoginRequest:1:20, PingRequest:3:10]"));
    test_support::LogCapture log;
    stats.dump();
    EXPECT_TRUE(log.contains(QStringLiteral("NetworkMessageProcessorStats[LogoutRequest:1:51")));
    // dump starts the counts over, so the text is empty again afterwards.
    EXPECT_EQ(stats.dumpText(), QStringLiteral("NetworkMessageProcessorStats[]"));
}

TEST(ResponseTaskTest, PagesOfAnEmptyRoomAndChartsComparedByChecksum)
{
    QObject receiver;
    std::unique_ptr<csp::TextMessagePagesResponse> pages;
    // The request has id 3 and room 10; with an empty list no pages come back.
    auto* pagesTask = new impl::CreateTextMessagePagesResponseTask(csp::TextMessagePagesRequest(3, 10, 5), {});
    QObject::connect(pagesTask, &impl::CreateTextMessagePagesResponseTask::done, &receiver,
                     [&pages](csp::TextMessagePagesResponse* response) { pages.reset(response); });
    // The task runs on the global pool; done is delivered to the lambda in the test thread, whose
    // context object is receiver.
    QThreadPool::globalInstance()->start(pagesTask, 0);
    ASSERT_TRUE(test_support::waitUntil([&pages] { return pages != nullptr; }));
    EXPECT_EQ(pages->requestId(), 3);
    EXPECT_EQ(pages->roomId(), 10);
    EXPECT_TRUE(pages->textMessagePages().isEmpty());

    const UsersToRoomsChart chart(3, EntityIdToLastModifiedMap({{3, 100}}), EntityIdToLastModifiedMap({{10, 200}}), {});
    // The first pass gives a stale checksum and the second the chart's own checksum.
    for (const bool isClientCopyCurrent : {false, true}) {
        std::unique_ptr<csp::UsersToRoomsChartResponse> answer;
        auto* chartTask = new impl::CreateUsersToRoomsChartResponseTask(
            csp::UsersToRoomsChartRequest(4, isClientCopyCurrent ? chart.checksum() : QByteArray("old")), chart,
            !isClientCopyCurrent);
        QObject::connect(chartTask, &impl::CreateUsersToRoomsChartResponseTask::done, &receiver,
                         [&answer](csp::UsersToRoomsChartResponse* response) { answer.reset(response); });
        QThreadPool::globalInstance()->start(chartTask, 0);
        ASSERT_TRUE(test_support::waitUntil([&answer] { return answer != nullptr; }));
        // When the client's copy is current, the answer's chart is null.
        EXPECT_EQ(answer->chart().isNull(), isClientCopyCurrent);
        if (!isClientCopyCurrent)
            EXPECT_EQ(answer->chart().checksum(), chart.checksum());
        // Written ahead or not, the answer's bytes are the same.
        const csp::UsersToRoomsChartResponse unwritten(4, isClientCopyCurrent ? UsersToRoomsChart() : chart);
        for (const bool isCompressionAllowed : {false, true})
            EXPECT_EQ(answer->toByteArray(isCompressionAllowed), unwritten.toByteArray(isCompressionAllowed));
        EXPECT_EQ(answer->argsByteSize(), unwritten.argsByteSize());
    }
}

using WebHandlerTest = ProcessorServerFixture;

TEST_F(WebHandlerTest, HandlerForTheWebInterfaceHasNoConnection)
{
    ProcessorTestClient* client = connectClient();
    const QByteArray sessionId = logIn(client, test_db::kMember);
    // A handler made with a user and a session but without a connection is the web interface's
    // path.
    RequestHandler* handler = m_processor->createRequestHandler(csp::LogoutRequest(9), test_db::kMember, sessionId);
    ASSERT_TRUE(handler);
    EXPECT_EQ(handler->connection(), nullptr);
    EXPECT_NE(handler->userSession(), nullptr);
    std::unique_ptr<csp::Response> answer;
    QObject::connect(handler, &RequestHandler::responseCreated, [&answer](csp::Response* response) {
        answer.reset(response);
    });
    handler->start();
    // The answer arrives during start itself, without an event loop run.
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->type(), csp::NetworkMessageType::LogoutResponse);

    // The pre-login overload accepts a ping and also makes a handler without a connection.
    RequestHandler* preLogin = m_processor->createRequestHandler(csp::PingRequest(1, 2, 3));
    ASSERT_TRUE(preLogin);
    EXPECT_EQ(preLogin->connection(), nullptr);
    // The caller owns a handler that is never started, so the test deletes it itself.
    delete preLogin;
    // Logout is not a pre-login request, so this overload gives null.
    EXPECT_EQ(m_processor->createRequestHandler(csp::LogoutRequest(1)), nullptr);
    // A stateless logout is refused with the error text "Unsupported".
    EXPECT_EQ(m_processor->handleStatelessRequest(csp::LogoutRequest(1), 3).m_errorText, QStringLiteral("Unsupported"));
}

} // namespace
