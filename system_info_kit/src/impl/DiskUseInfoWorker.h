#pragma once

#include "DiskUseInfo.h"
#include "impl/SamplingWorker.h"

#include <QString>

namespace system_info_kit_impl {

// The disk sampling thread of one path, shared by every monitor of that path.
// A child of the application object.
class DiskUseInfoWorker : public SamplingWorker {
    Q_OBJECT
public:
    // The application object's worker of exactly this path, or a new one.
    static DiskUseInfoWorker* findOrCreate(const QString& path);
    ~DiskUseInfoWorker() override;

    const QString& path() const { return m_path; }

    // One sample of the path; null when it names neither a file nor a
    // directory. The directory walk gives up when interrupted() returns true.
    static DiskUseInfo sample(const QString& path, const std::function<bool()>& interrupted);

Q_SIGNALS:
    void diskUseInfoChanged(const DiskUseInfo& diskUseInfo);

protected:
    void sampleAndEmit() override;
    bool hasReceivers() const override;
    void stoppedForLackOfReceivers() override;

private:
    explicit DiskUseInfoWorker(const QString& path);

    QString m_path;
};

} // namespace system_info_kit_impl
