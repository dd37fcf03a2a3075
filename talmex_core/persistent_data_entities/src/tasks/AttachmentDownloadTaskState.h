#pragma once

#include <QString>

// The state of an attachment download task.
class AttachmentDownloadTaskState {
public:
    enum Value : quint8 {
        Active = 1,
        Paused = 2,
        Completed = 3,
    };

    constexpr AttachmentDownloadTaskState(Value value = Active) : m_value(value) {}
    static AttachmentDownloadTaskState fromInt(int intValue);

    constexpr Value value() const { return m_value; }
    QString name() const;

    friend constexpr bool operator==(AttachmentDownloadTaskState a, AttachmentDownloadTaskState b)
    {
        return a.m_value == b.m_value;
    }

private:
    Value m_value;
};
