// The whole type table against the registry: every message type has its
// class, which round-trips through the factory's bytes, clones, and answers
// with an error response where the protocol core builds one.
// Two values of the type table are not messages: Unknown and the mark that
// announces compressed arguments.
#include "NetworkMessage.h"
#include "NetworkMessageType.h"
#include "impl/MessageRegistry.h"

#include "TestUtil.h"
#include "serialization/ArgList.h"

#include <gtest/gtest.h>

#include <memory>

using namespace client_server_protocol;

namespace {
constexpr int kMessageClassCount = 295;
} // namespace

namespace {

// The factory, clone and error-response paths of one registered class.
void sweepRegisteredType(const NetworkMessageType& type, const MessageClassInfo& info)
{
    const std::unique_ptr<NetworkMessage> sample(info.sample());
    const QByteArray args = sample->toArgs().toByteArray();
    for (const bool compressed : {false, true}) {
        const std::unique_ptr<NetworkMessage> read(NetworkMessage::createFromByteArray(sample->toByteArray(compressed)));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->type(), type);
        EXPECT_EQ(read->toArgs().toByteArray(), args);
    }
    // Types that are never compressed give the same bytes either way.
    if (!type.isCompressible())
        EXPECT_EQ(sample->toByteArray(true), sample->toByteArray(false));

    const std::unique_ptr<NetworkMessage> clone(sample->clone());
    EXPECT_EQ(clone->toArgs().toByteArray(), args);

    if (sample->isRequest()) {
        const auto& request = static_cast<const Request&>(*sample);
        const QSharedPointer<Response> refusal =
            Response::createErrorResponse(request, ResponseError(QStringLiteral("no")));
        if (refusal) {
            EXPECT_EQ(refusal->requestId(), request.requestId());
            EXPECT_TRUE(refusal->isResponse());
            EXPECT_FALSE(refusal->isNull());
        }
        // A failure is answered in the request's own response type, wherever
        // a refusal is and beyond.
        const QSharedPointer<Response> failure =
            Response::createFailureResponse(request, ResponseError(QStringLiteral("no")));
        if (refusal) {
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->type(), refusal->type());
        }
        if (failure) {
            EXPECT_EQ(failure->requestId(), request.requestId());
            EXPECT_TRUE(failure->isResponse());
            EXPECT_FALSE(failure->isNull());
            EXPECT_EQ(failure->type().name().chopped(8), type.name().chopped(7));
        }
    }
}

} // namespace

// What is registered on this branch already passes the sweep.
TEST(MessageRegistrySweepTest, EveryRegisteredTypeSweeps)
{
    for (const qint16 number : NetworkMessageType::allValues()) {
        const NetworkMessageType type(NetworkMessageType::fromInt(number));
        if (const MessageClassInfo* info = MessageRegistry::find(type)) {
            SCOPED_TRACE(type.name().toStdString());
            sweepRegisteredType(type, *info);
        }
    }
}

TEST(MessageRegistrySweepTest, EveryTypeHasItsClass)
{
    EXPECT_TRUE(MessageRegistry::registrationErrors().isEmpty())
        << MessageRegistry::registrationErrors().join('|').toStdString();
    EXPECT_EQ(MessageRegistry::all().size(), kMessageClassCount);
    for (const qint16 number : NetworkMessageType::allValues()) {
        const NetworkMessageType type(NetworkMessageType::fromInt(number));
        if (type == NetworkMessageType::Unknown || type == NetworkMessageType::NetworkMessageWithCompressedArgsDataMark)
            continue;
        SCOPED_TRACE(type.name().toStdString());
        const MessageClassInfo* info = MessageRegistry::find(type);
        EXPECT_NE(info, nullptr);
        if (info)
            sweepRegisteredType(type, *info);
    }
}
