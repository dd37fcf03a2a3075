#pragma once

#include <QObject>

class QThread;

namespace qtaux_core_file_hash_calculator_impl {

class FileHashCalculatorTask;
class TaskCarousel;

// The process-wide file-hashing thread and its carousel.
class TaskManager : public QObject {
    Q_OBJECT
public:
    // Created at the first call, safely against concurrent first calls; lives
    // until the application object goes, and is created afresh by a call
    // after that.
    static TaskManager* instance();
    ~TaskManager() override;

    // Moves the task to the worker thread and lists it for service.
    void addTask(FileHashCalculatorTask* task);

private:
    TaskManager();

    QThread* m_workerThread;
    TaskCarousel* m_carousel;
};

} // namespace qtaux_core_file_hash_calculator_impl
