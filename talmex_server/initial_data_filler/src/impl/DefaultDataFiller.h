#pragma once

#include <QByteArray>

#include <array>

class Engine;

namespace initial_data_filler_impl {

// The first content of a new server without a test-data configuration: the
// administrator and two test users (each with its login as initial password,
// to be changed at the first log-in), a private room between the
// administrator and each test user, the public room "Welcome!" and three
// welcome messages.
class DefaultDataFiller {
public:
    DefaultDataFiller(Engine* engine, bool isCloud) : m_engine(engine), m_isCloud(isCloud) {}

    void fill();

    // Logs a warning naming each default account that still has its login
    // as password; nothing when none has. Run at every start.
    static void warnOfInitialPasswords(Engine* engine);

private:
    qint64 createDefaultUser(const QString& login, const QString& displayName, bool isAdmin, qint64 createdUtcMillis,
                             const QByteArray& picture);

    Engine* m_engine;
    bool m_isCloud;
};

// The pictures of the administrator, the first and the second test user,
// read from the resources once per process.
const std::array<QByteArray, 3>* defaultUserPictures();

} // namespace initial_data_filler_impl
