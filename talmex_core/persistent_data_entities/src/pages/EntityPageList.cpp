/*
 * Splits an id-to-time map into consecutive pages, each hashed with SHA-1 over its entries, then
 * hashes the page digests into one list digest; it also prints the list.
 */
#include "pages/EntityPageList.h"

#include "pages/EntityIdToLastModifiedMap.h"
#include "serialization/RawBytes.h"

#include <QCryptographicHash>
#include <QStringList>

EntityPageList EntityPageList::fromEntityIdToLastModifiedMap(const EntityIdToLastModifiedMap& map, qint64 pageSize)
{
    // A pageSize of 0 or below becomes 1, so each page takes at least one entry and the outer loop
    // always advances.
    const qint64 entriesPerPage = qMax<qint64>(pageSize, 1);
    EntityPageList pages;
    auto it = map.cbegin();
    while (it != map.cend()) {
        QCryptographicHash hash(QCryptographicHash::Sha1);
        const qint64 firstEntityId = it.key();
        qint64 lastEntityId = firstEntityId;
        // Five entries with pageSize 2 give pages of 2, 2 and 1 entries; each page's lastEntityId
        // is the last key it took.
        for (qint64 count = 0; count < entriesPerPage && it != map.cend(); ++count, ++it) {
            QByteArray entry;
            // Id first, then time, so swapping the two changes the digest.
            RawBytes::appendInt64(&entry, it.key());
            RawBytes::appendInt64(&entry, it.value());
            hash.addData(entry);
            lastEntityId = it.key();
        }
        pages.append(EntityPage(firstEntityId, lastEntityId, hash.result()));
    }
    return pages;
}

QByteArray EntityPageList::checksum() const
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const EntityPage& page : *this)
        hash.addData(page.checksum());
    return hash.result();
}

QString EntityPageList::toString() const
{
    QStringList pages;
    pages.reserve(size());
    for (const EntityPage& page : *this) {
        pages.append(QLatin1Char('{') + QString::number(page.firstEntityId()) + QLatin1Char('-')
                     + QString::number(page.lastEntityId()) + QLatin1Char(':')
                     + QString::fromLatin1(page.checksum().toHex()) + QLatin1Char('}'));
    }
    return QStringLiteral("EntityPageList[") + pages.join(QStringLiteral(", ")) + QLatin1Char(']');
}
