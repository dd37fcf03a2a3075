/*
 * Constructs the abstract attachment-file store and hands creation of the shared instance to the
 * implementation class.
 */
#include "attachment_file_storage/AttachmentFileStorage.h"

#include "attachment_file_storage_impl/AttachmentFileStorageImpl.h"

AttachmentFileStorage::AttachmentFileStorage(QObject* parent) : QObject(parent)
{
}

AttachmentFileStorage* AttachmentFileStorage::instance(QObject* parent)
{
    return attachment_file_storage_impl::AttachmentFileStorageImpl::instance(parent);
}
