#pragma once

#include "attachment_file_storage/AttachmentFileStorageHost.h"

#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class Engine;

// Stands in for the server: the attachments folder and the engine of a real
// database in a temporary folder.
class FillerHost : public QObject, public AttachmentFileStorageHost {
public:
    FillerHost(const QString& attachmentsDir, Engine* engine) : m_attachmentsDir(attachmentsDir), m_engine(engine) {}

    QString attachmentsDir() const override { return m_attachmentsDir; }
    Engine* engine() const override { return m_engine; }
    void sendToClientsOfRoom(qint64, const client_server_protocol::NetworkMessage&) override {}

private:
    QString m_attachmentsDir;
    Engine* m_engine;
};

class FillerFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A file below the temporary folder, with its folders.
    QString writeFile(const QString& relativePath, const QByteArray& content) const;
    QString path(const QString& relativePath) const { return m_dir.filePath(relativePath); }

    QTemporaryDir m_dir;
    std::unique_ptr<Engine> m_engine;
    std::unique_ptr<FillerHost> m_host;
};
