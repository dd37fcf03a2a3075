#include "impl/MessageCodec.h"

#include <algorithm>

namespace client_server_protocol {

QString argsTextWithoutSecrets(const ArgList& args, std::span<const qint64> secretIndexes)
{
    qint64 headCount = 0;
    for (const qint64 index : secretIndexes)
        headCount = std::max(headCount, std::min(index + 1, args.size()));

    // A list's bytes are its values' bytes one after another: taking the
    // values of the head off the front one by one gives each one's bytes.
    // The rest of the list is printed as it is, without copying it value by
    // value (a peer's list may hold millions).
    const QByteArray bytes = args.toByteArray();
    ArgList rest = args;
    QByteArray maskedHeadBytes;
    for (qint64 index = 0; index < headCount; ++index) {
        const qsizetype begin = bytes.size() - rest.toByteArray().size();
        rest.remove(0);
        const qsizetype end = bytes.size() - rest.toByteArray().size();
        QByteArray valueBytes = bytes.mid(begin, end - begin);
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
        maskedHeadBytes += valueBytes;
    }
    ArgList maskedHead;
    if (!ArgList::fromByteArray(maskedHeadBytes, &maskedHead))
        maskedHead = ArgList();

    // Both texts have the form "ArgList[...]": join their insides.
    const QString headText = maskedHead.toString().chopped(1);
    const QString restText = rest.toString().mid(headText.indexOf(QLatin1Char('[')) + 1);
    if (maskedHead.size() > 0 && rest.size() > 0)
        return headText + QLatin1String(", ") + restText;
    return headText + restText;
}

} // namespace client_server_protocol
