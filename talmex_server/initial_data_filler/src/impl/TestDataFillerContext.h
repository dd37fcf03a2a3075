#pragma once

#include "impl/TestDataFillerConfig.h"

#include <QObject>

#include <functional>

class Engine;

namespace initial_data_filler_impl {

// What the populators of one configured fill share: the configuration and
// the server (an attachment-file-storage host) with its engine.
class TestDataFillerContext : public QObject {
public:
    // Loads the configuration; see isLoaded.
    TestDataFillerContext(const QString& configFilePath, QObject* server, Engine* engine);

    // False when no file is at the path (logged with the path's absolute
    // form) or it could not be read or parsed.
    bool isLoaded() const { return m_isLoaded; }
    const TestDataFillerConfig& config() const { return m_config; }
    QObject* server() const { return m_server; }
    Engine* engine() const { return m_engine; }
    // Whether a quit was asked for: the walks of the material folders stop
    // then. Empty: never.
    const std::function<bool()>& quitRequest() const { return m_quitRequest; }
    void setQuitRequest(std::function<bool()> quitRequest) { m_quitRequest = std::move(quitRequest); }

private:
    std::function<bool()> m_quitRequest;
    QObject* m_server;
    Engine* m_engine;
    TestDataFillerConfig m_config;
    bool m_isLoaded = false;
};

} // namespace initial_data_filler_impl
