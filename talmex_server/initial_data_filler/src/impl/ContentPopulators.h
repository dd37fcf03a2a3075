#pragma once

#include "impl/Populator.h"
#include "impl/TextSource.h"

#include <QHash>
#include <QList>

#include <memory>

class TextMessage;

namespace initial_data_filler_impl {

// Exactly the configured number of text messages (none for 0 or less, or when
// there is no room), stamped evenly over the year before now, the last one at
// now; about half are comments gathered in discussions, one top-level message
// in five is an issue, and most members have read each message.
class TextMessagePopulator : public Populator {
    Q_OBJECT
public:
    explicit TextMessagePopulator(TestDataFillerContext* context);
    ~TextMessagePopulator() override;

protected:
    void prepare() override;
    bool isDone() const override;
    bool createItem() override;

private:
    bool createTextMessage(const QString& text);
    qint64 pickRandomRoomId() const;
    qint64 pickParentTextMessageId(qint64 roomId);
    void rememberTopLevelTextMessage(qint64 roomId, qint64 textMessageId);
    QList<qint64> pickRandomMemberIds(qint64 roomId, int minCount, int maxCount) const;
    void makeIssue(TextMessage* textMessage) const;

    std::unique_ptr<TextSource> m_textSource;
    int m_createdCount = 0;
    QHash<qint64, QList<qint64>> m_recentTopLevelTextMessageIds;
    QHash<qint64, QList<qint64>> m_recentDiscussionTextMessageIds;
    QList<qint64> m_roomIds;
};

// Exactly the configured number of attachments on random messages, each a
// file of the attachments directories in turn, stored with its SHA-1 and
// ready for download.
class AttachmentPopulator : public Populator {
    Q_OBJECT
public:
    explicit AttachmentPopulator(TestDataFillerContext* context);

protected:
    void prepare() override;
    bool isDone() const override;
    bool createItem() override;

private:
    // -1 (logged) when no room holds a message.
    qint64 randomTextMessageId();
    bool createAttachment(qint64 textMessageId);

    AttachmentFileList m_attachmentFiles;
    QList<qint64> m_roomIds;
};

} // namespace initial_data_filler_impl
