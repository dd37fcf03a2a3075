#pragma once

#include "server_property/ServerPropertyType.h"

#include <QObject>

class Engine;
class EngineEvent;

// Tells its owner that one server setting has been written: one signal per
// engine event that changes a property of the watched type. The owner reads
// the new value itself. Main thread only.
class ServerPropertyWatcher : public QObject {
    Q_OBJECT
public:
    ServerPropertyWatcher(ServerPropertyType serverPropertyType, Engine* engine, QObject* parent);

Q_SIGNALS:
    void serverPropertyChanged();

public Q_SLOTS:
    void onEngineEvent(const EngineEvent& engineEvent);

private:
    const ServerPropertyType m_serverPropertyType;
};
