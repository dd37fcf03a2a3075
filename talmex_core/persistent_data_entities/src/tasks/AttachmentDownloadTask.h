#pragma once

#include "tasks/AttachmentDownloadTaskState.h"
#include "tasks/AttachmentTransferTask.h"

struct AttachmentDownloadTaskTraits {
    using State = AttachmentDownloadTaskState;
    static constexpr const char* kToStringName = "AttachmentDownloadTask::toString";
};

// An attachment's file to be downloaded into a local file.
class AttachmentDownloadTask : public AttachmentTransferTask<AttachmentDownloadTaskTraits> {
public:
    using AttachmentTransferTask::AttachmentTransferTask;
};
