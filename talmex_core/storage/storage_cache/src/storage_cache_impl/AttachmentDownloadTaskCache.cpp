/*
 * Keeps the download tasks in a TransferTaskMap that loads the whole table through the DAO when
 * first needed, and writes each change to the database before mirroring it in memory.
 */
#include "storage_cache_impl/AttachmentDownloadTaskCache.h"

#include "prime/StringUtil.h"

namespace storage_cache_impl {

AttachmentDownloadTaskCache::AttachmentDownloadTaskCache(AttachmentDownloadTaskDao* dao)
    : m_dao(dao)
    , m_tasks([dao] { return dao->selectAllAttachmentDownloadTasks(); })
{
}

void AttachmentDownloadTaskCache::insertOrReplaceAttachmentDownloadTask(const AttachmentDownloadTask& task)
{
    // Database first: if it throws, the map keeps the previous task.
    m_dao->insertOrReplaceAttachmentDownloadTask(task);
    m_tasks.insertOrReplace(task);
}

void AttachmentDownloadTaskCache::deleteAttachmentDownloadTaskByAttachmentId(qint64 attachmentId)
{
    m_dao->deleteAttachmentDownloadTaskByAttachmentId(attachmentId);
    m_tasks.remove(attachmentId);
}

AttachmentDownloadTask AttachmentDownloadTaskCache::selectAttachmentDownloadTaskByAttachmentId(qint64 attachmentId)
{
    return m_tasks.get(attachmentId);
}

QList<AttachmentDownloadTask> AttachmentDownloadTaskCache::selectAllAttachmentDownloadTasks()
{
    return m_tasks.all();
}

void AttachmentDownloadTaskCache::clear()
{
    m_tasks.clear();
}

QString AttachmentDownloadTaskCache::toString() const
{
    return m_tasks.toString(StringUtil::shortClassNameFromFullMethodName(
        QStringLiteral("storage_cache_impl::AttachmentDownloadTaskCache::toString")));
}

} // namespace storage_cache_impl
