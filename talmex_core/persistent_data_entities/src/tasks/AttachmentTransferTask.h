#pragma once

#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"

#include <QString>

// The shape shared by the upload and the download task: that the file of one
// attachment is to be moved between a local file and the server. Traits give
// the state enumeration and the printing method's qualified name; each task
// is a class of its own (so it can be declared ahead) built on this one.
template <typename Traits>
class AttachmentTransferTask {
public:
    using State = typename Traits::State;

    AttachmentTransferTask() = default;
    AttachmentTransferTask(qint64 attachmentId, const QString& filePathName, State state)
        : m_isNull(false), m_attachmentId(attachmentId), m_filePathName(filePathName), m_state(state)
    {
    }

    bool isNull() const { return m_isNull; }
    qint64 attachmentId() const { return m_attachmentId; }
    const QString& filePathName() const { return m_filePathName; }
    State state() const { return m_state; }

    QString toString() const
    {
        ToStringBuilder builder(StringUtil::shortClassNameFromFullMethodName(QLatin1String(Traits::kToStringName)));
        builder.add(QStringLiteral("m_isNull"), m_isNull);
        builder.add(QStringLiteral("m_attachmentId"), m_attachmentId);
        builder.add(QStringLiteral("m_filePathName"), m_filePathName);
        builder.add(QStringLiteral("m_state.name()"), m_state.name());
        return builder.toString();
    }

    friend bool operator==(const AttachmentTransferTask& a, const AttachmentTransferTask& b)
    {
        return a.m_isNull == b.m_isNull && a.m_attachmentId == b.m_attachmentId
            && a.m_filePathName == b.m_filePathName && a.m_state == b.m_state;
    }

private:
    bool m_isNull = true;
    qint64 m_attachmentId = 0;
    QString m_filePathName;
    State m_state;
};
