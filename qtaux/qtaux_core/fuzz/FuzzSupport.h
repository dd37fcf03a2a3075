#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Shared bits of the serialization fuzz targets: quiet logging and a hard stop
// on a broken invariant, so that libFuzzer records the input as a crash.
namespace fuzz_support {

inline void silentHandler(QtMsgType, const QMessageLogContext&, const QString&) {}

inline QByteArray bytesOf(const uint8_t* data, size_t size)
{
    static const bool quiet = (qInstallMessageHandler(silentHandler), true);
    Q_UNUSED(quiet);
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

inline void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

} // namespace fuzz_support
