#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace test_support {

// Pumps the event loop until pred() holds or timeoutMs passes; returns pred().
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 30000);

// Collects every Qt log record while alive (message text only, and the full
// formatted "LEVEL message" form), then restores the previous handler.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList messages() const;
    bool contains(const QString& fragment) const;
    void clear();
};

} // namespace test_support
