#pragma once

// The real server binary on a prepared database in a temporary folder,
// listening on a free loopback port, and desktop clients of the binary
// protocol that talk to it; shared by the end-to-end tests.

#include "BinaryProtocolClient.h"
#include "../ServerProcess.h"

#include "messages/LoginResponseAndSyncMessages.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

class Engine;

namespace talmex_server_app_test {

// The protocol version the server speaks.
constexpr qint32 kEndToEndProtocolVersion = 21;
// The users of every end-to-end database; each one's password is its name
// followed by "-password".
constexpr qint64 kAlice = 1;
constexpr qint64 kBob = 2;
constexpr qint64 kCarol = 3; // in no room

quint16 freeLoopbackPort();

// Users made before the server starts, each with its own password; then
// whatever else the test puts in place.
void createEndToEndUsers(const QString& storageDir, const std::function<void(Engine*)>& prepare);

class EndToEndServerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // What a test puts in the database besides the users.
    virtual void prepareStorage(Engine*) {}

    // A connected client that has shaken hands.
    std::unique_ptr<BinaryProtocolClient> newClient();

    QSharedPointer<client_server_protocol::LoginResponse> logIn(BinaryProtocolClient& client, const QString& userName,
                                                                const QString& password);

    QTemporaryDir m_dir;
    quint16 m_port = 0;
    ServerProcess m_server{m_dir.filePath(QStringLiteral("xdg"))};
};

} // namespace talmex_server_app_test
