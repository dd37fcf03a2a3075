/*
 * Gives each test a real database and engine in a fresh temporary folder, with a FillerHost
 * pointing at that folder's attachments directory.
 */
#include "FillerFixture.h"

#include "engine/Engine.h"
#include "engine_impl/EngineImpl.h"
#include "storage_cache/StorageCache.h"
#include "storage_impl/StorageImpl.h"
#include "TestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

void FillerFixture::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    auto* storage = new storage_impl::StorageImpl(m_dir.filePath(QStringLiteral("db/talmex_server_database_v9.db")));
    m_engine = std::make_unique<engine_impl::EngineImpl>(newStorageCacheImpl(storage), nullptr);
    m_host = std::make_unique<FillerHost>(m_dir.filePath(QStringLiteral("db/attachments")), m_engine.get());
}

void FillerFixture::TearDown()
{
    // Waits for pending writes to commit, then destroys the host before the engine whose pointer
    // it holds.
    test_support::waitUntil([&] { return !m_engine->hasUncommittedWrites(); });
    m_host.reset();
    m_engine.reset();
}

QString FillerFixture::writeFile(const QString& relativePath, const QByteArray& content) const
{
    const QString filePath = m_dir.filePath(relativePath);
    // Creates any missing parent folders first. An existing file is truncated, so a test can
    // rewrite its configuration.
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    QFile file(filePath);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << filePath.toStdString();
    file.write(content);
    return filePath;
}
