#pragma once

#include "SlapdServer.h"
#include "engine/Engine.h"
#include "options/DirectoryFieldMapping.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace storage_impl {
class StorageImpl;
}
class User;

// An engine on a real SQLite storage and a real slapd loaded with the given
// people, with the directory options pointing at that slapd. Engine events
// are recorded by name and user id.
class DirectoryFixture : public ::testing::Test {
protected:
    void TearDown() override;

    // Starts slapd with the people and stores directory options for it
    // (administrator bind, base ou=people, user name attribute uid).
    void startDirectory(const QString& peopleLdif);
    void setOptions(bool isUserSyncEnabled = true, const QString& adminDn = QString::fromLatin1(SlapdServer::kAdminDn),
                    const QString& adminPassword = QString::fromLatin1(SlapdServer::kAdminPassword),
                    const QString& baseDn = QStringLiteral("ou=people,dc=example,dc=org"),
                    const QString& userNameAttribute = QStringLiteral("uid"), bool ssl = false,
                    const DirectoryFieldMapping& mapping = DirectoryFieldMapping::defaultMapping());

    User userNamed(const QString& userName);
    QStringList takeEvents();

    // The default mapping plus the given keys mapped to attribute names.
    static DirectoryFieldMapping mappingWith(const QList<std::pair<UserPropertyKey, QString>>& extra);

    QTemporaryDir m_dir;
    SlapdServer m_slapd;
    Engine* m_engine = nullptr;
    QStringList m_events;
    // The period of the synchronisation runs that setOptions stores.
    qint64 m_userSyncIntervalMillis = 3600000;
};
