// What one web connection costs and how fast it answers, on the real server
// core over TLS: answers leave at once, and bodies are read only where the
// credentials let them.
#include "WebInterfaceFixture.h"

#include <QElapsedTimer>

namespace {

class WebConnectionTest : public WebInterfaceFixture {};

} // namespace

TEST_F(WebConnectionTest, SequentialKeepAliveRequestsAreAnsweredWithoutWaitingForAcknowledgements)
{
    // A client that waits for each answer before its next request: a small
    // last segment held back until the client acknowledges the one before
    // (which it delays by some 40 ms) would make 50 requests take seconds.
    WebTestClient* client = connectWebClient();
    ASSERT_EQ(client->request("GET", "/").m_status, 200);
    QElapsedTimer elapsed;
    elapsed.start();
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(client->request("GET", "/styles.css").m_status, 200) << i;
    EXPECT_LT(elapsed.elapsed(), 1500);
}
