#pragma once

#include <QString>

// The state of an attachment upload task.
class AttachmentUploadTaskState {
public:
    enum Value : quint8 {
        Active = 1,
        Paused = 2,
    };

    constexpr AttachmentUploadTaskState(Value value = Active) : m_value(value) {}
    static AttachmentUploadTaskState fromInt(int intValue);

    constexpr Value value() const { return m_value; }
    QString name() const;

    friend constexpr bool operator==(AttachmentUploadTaskState a, AttachmentUploadTaskState b)
    {
        return a.m_value == b.m_value;
    }

private:
    Value m_value;
};
