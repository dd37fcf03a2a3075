#include "impl/MessageCodec.h"

#include <algorithm>

namespace client_server_protocol {

QString argsTextWithoutSecrets(const ArgList& args, std::span<const qint64> secretIndexes)
{
    // A list's bytes are its values' bytes one after another, so the byte
    // range of a value lies between the lengths of the prefixes that end
    // before and after it. Only the prefix up to the last secret is walked.
    qint64 headCount = 0;
    for (const qint64 index : secretIndexes)
        headCount = std::max(headCount, std::min(index + 1, args.size()));
    ArgList head = args;
    while (head.size() > headCount)
        head.removeLast();
    QList<qsizetype> prefixLengths(headCount + 1);
    for (qint64 count = headCount; count >= 0; --count) {
        prefixLengths[count] = head.toByteArray().size();
        head.removeLast();
    }

    const QByteArray bytes = args.toByteArray();
    QByteArray maskedBytes;
    maskedBytes.reserve(bytes.size());
    for (qint64 index = 0; index < headCount; ++index) {
        QByteArray valueBytes = bytes.mid(prefixLengths[index], prefixLengths[index + 1] - prefixLengths[index]);
        if (std::find(secretIndexes.begin(), secretIndexes.end(), index) != secretIndexes.end()) {
            // A secret keeps its place and tells its size, never its content.
            QString text;
            QByteArray secretBytes;
            ArgList placeholder;
            if (args.getString(index, &text))
                placeholder.append(QStringLiteral("(hidden, %1 characters)").arg(text.size()));
            else if (args.getByteArray(index, &secretBytes))
                placeholder.append(QStringLiteral("(hidden QByteArray, %1 bytes)").arg(secretBytes.size()));
            if (placeholder.size() == 1)
                valueBytes = placeholder.toByteArray();
        }
        maskedBytes += valueBytes;
    }
    maskedBytes += bytes.mid(prefixLengths[headCount]);

    ArgList masked;
    if (!ArgList::fromByteArray(maskedBytes, &masked))
        return QStringLiteral("ArgList[]");
    return masked.toString();
}

} // namespace client_server_protocol
