#pragma once

#include <functional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace initial_data_filler_impl {

// One person of the generated users, made from a picture file name:
// "Alpha_Beta.jpg" is the user alpha shown as "Alpha Beta".
class Character {
public:
    // The null character: no name, no picture.
    Character() = default;
    Character(const QString& userName, const QString& displayName, const QString& pictureFilePath)
        : m_isNull(false)
        , m_userName(userName)
        , m_displayName(displayName)
        , m_pictureFilePath(pictureFilePath)
    {
    }

    bool isNull() const { return m_isNull; }
    const QString& userName() const { return m_userName; }
    const QString& displayName() const { return m_displayName; }
    const QString& pictureFilePath() const { return m_pictureFilePath; }

    // The picture's bytes; empty (and logged) when it cannot be read.
    QByteArray readPicture() const;

private:
    bool m_isNull = true;
    QString m_userName;
    QString m_displayName;
    QString m_pictureFilePath;
};

// Every ".jpg" picture below the directories as a character, shuffled, handed
// out in turn and again from the first after the last.
class CharacterSource {
public:
    explicit CharacterSource(const QStringList& charactersDirs, const std::function<bool()>& quitRequest = {});

    // The null character when there is none.
    Character next();
    int size() const { return int(m_characters.size()); }

private:
    void load(const QStringList& charactersDirs, const std::function<bool()>& quitRequest);
    void shuffle();

    QList<Character> m_characters;
    int m_nextIndex = 0;
};

} // namespace initial_data_filler_impl
