#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>

namespace storage_cache_impl {

// The whole table of one kind of transfer task, keyed by attachment id:
// absent until first needed, then loaded whole and kept current by the
// owner after each successful write.
template <typename Task>
class TransferTaskMap {
public:
    using Loader = std::function<QList<Task>()>;

    explicit TransferTaskMap(Loader loader) : m_load(std::move(loader)) {}

    void insertOrReplace(const Task& task) { tasks().insert(task.attachmentId(), task); }
    void remove(qint64 attachmentId) { tasks().remove(attachmentId); }
    // The null task when absent.
    Task get(qint64 attachmentId) { return tasks().value(attachmentId); }
    // Ascending attachment id.
    QList<Task> all() { return tasks().values(); }

    void clear() { m_taskMapPtr.reset(); }
    // "ShortClassName[count]", with 0 while nothing is loaded.
    QString toString(const QString& shortClassName) const
    {
        return shortClassName + QLatin1Char('[') + QString::number(m_taskMapPtr ? m_taskMapPtr->size() : 0)
            + QLatin1Char(']');
    }

private:
    QMap<qint64, Task>& tasks()
    {
        if (!m_taskMapPtr) {
            auto loaded = std::make_unique<QMap<qint64, Task>>();
            for (const Task& task : m_load())
                loaded->insert(task.attachmentId(), task);
            m_taskMapPtr = std::move(loaded);
        }
        return *m_taskMapPtr;
    }

    Loader m_load;
    std::unique_ptr<QMap<qint64, Task>> m_taskMapPtr;
};

} // namespace storage_cache_impl
