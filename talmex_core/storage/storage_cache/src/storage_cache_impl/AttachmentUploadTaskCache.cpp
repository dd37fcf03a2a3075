/*
 * Keeps the upload tasks in a TransferTaskMap filled from the whole table when first needed; each
 * write reaches the database before the map is changed.
 */
#include "storage_cache_impl/AttachmentUploadTaskCache.h"

#include "prime/StringUtil.h"

namespace storage_cache_impl {

AttachmentUploadTaskCache::AttachmentUploadTaskCache(AttachmentUploadTaskDao* dao)
    : m_dao(dao)
    , m_tasks([dao] { return dao->selectAllAttachmentUploadTasks(); })
{
}

void AttachmentUploadTaskCache::insertOrReplaceAttachmentUploadTask(const AttachmentUploadTask& task)
{
    // If the database write throws, the map is left unchanged.
    m_dao->insertOrReplaceAttachmentUploadTask(task);
    m_tasks.insertOrReplace(task);
}

void AttachmentUploadTaskCache::deleteAttachmentUploadTaskByAttachmentId(qint64 attachmentId)
{
    m_dao->deleteAttachmentUploadTaskByAttachmentId(attachmentId);
    m_tasks.remove(attachmentId);
}

AttachmentUploadTask AttachmentUploadTaskCache::selectAttachmentUploadTaskByAttachmentId(qint64 attachmentId)
{
    return m_tasks.get(attachmentId);
}

QList<AttachmentUploadTask> AttachmentUploadTaskCache::selectAllAttachmentUploadTasks()
{
    return m_tasks.all();
}

void AttachmentUploadTaskCache::clear()
{
    m_tasks.clear();
}

QString AttachmentUploadTaskCache::toString() const
{
    return m_tasks.toString(StringUtil::shortClassNameFromFullMethodName(
        QStringLiteral("storage_cache_impl::AttachmentUploadTaskCache::toString")));
}

} // namespace storage_cache_impl
