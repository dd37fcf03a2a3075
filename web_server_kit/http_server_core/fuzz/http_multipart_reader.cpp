// A multipart/form-data body from a client, after a fixed request head with
// the boundary XyZ; delimiters may be split across arrivals.
// Input: [chunk size selector: 1 byte][body bytes]
#include "FuzzReaderDriver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    http_fuzz::runReader(QByteArrayLiteral("POST /upload HTTP/1.1\r\n"
                                           "Content-Type: multipart/form-data; boundary=XyZ\r\n\r\n"),
                         data, size);
    return 0;
}
