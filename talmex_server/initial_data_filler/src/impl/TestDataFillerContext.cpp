/*
 * Builds the shared context of one configured fill: it keeps the server and engine pointers as
 * given and loads the configuration file once, recording the outcome in m_isLoaded.
 */
#include "impl/TestDataFillerContext.h"

#include <QDebug>
#include <QFileInfo>

namespace initial_data_filler_impl {

TestDataFillerContext::TestDataFillerContext(const QString& configFilePath, QObject* server, Engine* engine)
    : m_server(server)
    , m_engine(engine)
{
    const QFileInfo fileInfo(configFilePath);
    if (!fileInfo.exists()) {
        qCritical() << "Test data filler config not found:" << fileInfo.absoluteFilePath();
        return;
    }
    m_isLoaded = TestDataFillerConfig::fromJsonConfigFile(fileInfo.absoluteFilePath(), &m_config);
}

} // namespace initial_data_filler_impl
