/*
 * Hands a libFuzzer input to an HttpRequestStreamReader through a hand-fed device, then aborts the
 * process when any emitted request breaks the small limits, which is how a finding is recorded.
 * Each entry point calls runReader with an optional fixed prefix; one QCoreApplication is made on
 * first use and reused across calls.
 */
#pragma once

#include "ChunkFeedDevice.h"
#include "HttpRequest.h"
#include "HttpServerLimits.h"
#include "impl/HttpRequestStreamReader.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

// Feeds bytes to a request stream reader in chunks of a size taken from the
// input's first byte and checks what comes out against the limits.
namespace http_fuzz {

inline HttpServerLimits smallLimits()
{
    HttpServerLimits limits;
    limits.m_maxLineLength = 200;
    limits.m_maxHeaderBlockLength = 400;
    limits.m_maxMessageBodyLength = 1000;
    limits.m_maxMultipartBodyLength = 3000;
    limits.m_maxMultipartParts = 4;
    return limits;
}

inline void ensureApplication()
{
    static int argc = 1;
    static char name[] = "http_fuzz";
    static char* argv[] = {name, nullptr};
    // Created once per process and only when no application exists yet; it is never deleted, as
    // the fuzzer calls in repeatedly.
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

inline void runReader(const QByteArray& prefix, const uint8_t* data, size_t size)
{
    ensureApplication();
    if (size < 1)
        return;
    // The first byte picks a chunk size from 1 to 32; for example 70 gives 1 + 70 % 32 = 7.
    const int chunk = 1 + data[0] % 32;
    const QByteArray input = prefix + QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const HttpServerLimits limits = smallLimits();

    ChunkFeedDevice device;
    http_server_core_impl::HttpRequestStreamReader reader(&device, limits, nullptr);
    std::vector<std::unique_ptr<HttpRequest>> requests;
    bool failed = false;
    QObject::connect(&reader, &http_server_core_impl::HttpRequestStreamReader::httpRequestReady,
                     [&](HttpRequest* request) { requests.emplace_back(request); });
    QObject::connect(&reader, &http_server_core_impl::HttpRequestStreamReader::error, [&] { failed = true; });
    // Frees the head-only request the reader hands over and admits the body only when no refusal
    // status is given.
    reader.setBodyAdmission([](HttpRequest* headersOnly, int refusalStatus) {
        delete headersOnly;
        return refusalStatus == 0;
    });
    for (qsizetype offset = 0; offset < input.size() && !failed; offset += chunk) {
        device.feed(input.mid(offset, chunk));
        // Pipelined requests are read on later passes.
        for (qint64 before = -1; before != device.bytesAvailable() && !failed;) {
            // Reads again while the last pass consumed bytes; before starts at -1, so at least one
            // pass runs per chunk.
            before = device.bytesAvailable();
            reader.readAvailable();
        }
    }
    for (const auto& request : requests) {
        if (request->messageBody().size() > limits.m_maxMessageBodyLength)
            std::abort();
        if (request->multipartParts().size() > limits.m_maxMultipartParts)
            std::abort();
        qint64 total = 0;
        for (const HttpMultipartFormBodyPart& part : request->multipartParts()) {
            // Each part must hold a device rewound to 0, as setDevice leaves it.
            if (part.device() == nullptr || part.device()->pos() != 0)
                std::abort();
            total += part.device()->size();
        }
        if (total > limits.m_maxMultipartBodyLength)
            std::abort();
    }
}

} // namespace http_fuzz
