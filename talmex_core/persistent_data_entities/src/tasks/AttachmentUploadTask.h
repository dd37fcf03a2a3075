#pragma once

#include "tasks/AttachmentTransferTask.h"
#include "tasks/AttachmentUploadTaskState.h"

struct AttachmentUploadTaskTraits {
    using State = AttachmentUploadTaskState;
    static constexpr const char* kToStringName = "AttachmentUploadTask::toString";
};

// A local file to be uploaded as the file of one attachment.
class AttachmentUploadTask : public AttachmentTransferTask<AttachmentUploadTaskTraits> {
public:
    using AttachmentTransferTask::AttachmentTransferTask;
};
