// Drives ArgReader over arbitrary bytes. The first byte gives the number of
// reads (low nibble), the next bytes pick the read of each step, and the rest is
// the list's byte form. Checks the reader's error and index rules.
#include "FuzzSupport.h"
#include "serialization/ArgReader.h"

using fuzz_support::require;

namespace {

// Runs one read chosen by selector; true when it returned the type's default.
bool readOne(ArgReader* reader, quint8 selector)
{
    switch (selector % 12) {
    case 0: return reader->readBool() == false;
    case 1: return reader->readInt8() == 0;
    case 2: return reader->readInt16() == 0;
    case 3: return reader->readUInt16() == 0;
    case 4: return reader->readInt32() == 0;
    case 5: return reader->readUInt32() == 0;
    case 6: return reader->readInt64() == 0;
    case 7: return reader->readInt16List().isEmpty();
    case 8: return reader->readInt64List().isEmpty();
    case 9: return reader->readByteArray().isEmpty();
    case 10: return reader->readString().isEmpty();
    default: return reader->readSize() == QSize(-1, -1);
    }
}

void drive(ArgReader* reader, const QByteArray& script)
{
    for (const char step : script) {
        const QString errorBefore = reader->errorText();
        const bool failedBefore = reader->hasError();
        const bool isDefault = readOne(reader, quint8(step));
        if (failedBefore) {
            require(isDefault, "failed reader returned a value");
            require(reader->errorText() == errorBefore, "first error overwritten");
        }
        require(!reader->hasError() || !reader->hasNext(), "hasNext after an error");
    }
    (void)reader->toString();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzz_support::bytesOf(data, size);
    if (input.isEmpty())
        return 0;
    const int steps = quint8(input[0]) & 0x0F;
    const QByteArray script = input.mid(1, steps);
    const QByteArray bytes = input.mid(1 + steps);

    ArgReader fromBytes(bytes);
    drive(&fromBytes, script);

    ArgList list;
    if (ArgList::fromByteArray(bytes, &list)) {
        ArgReader overList(&list);
        drive(&overList, script);
        require(overList.errorText() == fromBytes.errorText(), "readers over the same list disagree");
    } else {
        require(fromBytes.errorText() == "Cannot create ArgList from QByteArray", "wrong error for bad bytes");
    }
    return 0;
}
