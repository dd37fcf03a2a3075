// Bytes from a client through the request reader: request lines, header
// blocks, bodies of declared length, multipart bodies, pipelined requests.
// Input: [chunk size selector: 1 byte][bytes of the connection]
#include "FuzzReaderDriver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    http_fuzz::runReader(QByteArray(), data, size);
    return 0;
}
