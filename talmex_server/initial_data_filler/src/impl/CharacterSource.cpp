/*
 * Builds the list of user characters from picture files and hands them out in a rotating order.
 * The constructor loads every matching file found by DirectoryWalker and then shuffles the list
 * once. next walks the list by m_nextIndex and wraps to the start, so characters repeat after the
 * list is used up. A Character reads its picture bytes only on demand.
 */
#include "impl/CharacterSource.h"

#include "misc/DirectoryWalker.h"
#include "impl/FillerFiles.h"

#include <QDateTime>

#include <random>

namespace initial_data_filler_impl {

QByteArray Character::readPicture() const
{
    QByteArray bytes;
    // A character without a picture (the administrator) reads nothing.
    if (!m_pictureFilePath.isEmpty())
        readRegularFile(m_pictureFilePath, kMaxPictureFileBytes, &bytes);
    return bytes;
}

CharacterSource::CharacterSource(const QStringList& charactersDirs, const std::function<bool()>& quitRequest)
{
    // The shuffle runs after the load because it permutes whatever the load collected.
    load(charactersDirs, quitRequest);
    shuffle();
}

Character CharacterSource::next()
{
    if (m_characters.isEmpty())
        return Character();
    // Wrapping here makes the source endless. With 3 characters, the fourth call returns the first
    // again.
    if (m_nextIndex < 0 || m_nextIndex >= m_characters.size())
        m_nextIndex = 0;
    return m_characters.at(m_nextIndex++);
}

void CharacterSource::load(const QStringList& charactersDirs, const std::function<bool()>& quitRequest)
{
    m_characters.clear();
    DirectoryWalker walker(charactersDirs, quitRequest);
    // The walker signals its end with an entry whose path is empty.
    for (QFileInfo entry = walker.next(); !entry.filePath().isEmpty(); entry = walker.next()) {
        if (!isMaterialFile(entry, QStringLiteral("jpg")))
            continue;
        // baseName stops at the first dot. "Alpha_Beta.jpg" gives parts Alpha and Beta, so the
        // user is "alpha" and the display name is "Alpha Beta".
        const QStringList parts = entry.baseName().split(QLatin1Char('_'), Qt::KeepEmptyParts, Qt::CaseSensitive);
        m_characters.append(
            Character(parts.first().toLower(), parts.join(QLatin1Char(' ')), entry.absoluteFilePath()));
    }
}

void CharacterSource::shuffle()
{
    // The seed comes from the clock, so each run hands characters out in a different order.
    std::mt19937 generator(quint32(QDateTime::currentMSecsSinceEpoch()));
    // Each position i is swapped with a random j from 0 to i. The first element takes part only as
    // a swap target.
    for (qsizetype i = 1; i < m_characters.size(); ++i) {
        const qsizetype j = qsizetype(std::uniform_int_distribution<qsizetype>(0, i)(generator));
        if (i != j)
            m_characters.swapItemsAt(i, j);
    }
}

} // namespace initial_data_filler_impl
