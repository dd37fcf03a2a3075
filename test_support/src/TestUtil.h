#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace test_support {

// Pumps the event loop until pred() holds or timeoutMs passes; returns pred().
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 30000);

// Path of a program built beside the running test executable. Helper
// programs are passed to the tests by file name only, so no build folder is
// compiled into a test and a clone in another folder hits the compiler cache.
QString besideTestProgram(const char* fileName);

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
