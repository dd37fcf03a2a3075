#pragma once

#include <QDebug>
#include <QMessageLogger>

// The engine's log records carry the category "default" and no source
// location: a record names what failed, not where in the engine.
namespace engine_impl::log {

inline QDebug critical()
{
    return QMessageLogger().critical();
}

inline QDebug warning()
{
    return QMessageLogger().warning();
}

inline QDebug debug()
{
    return QMessageLogger().debug();
}

} // namespace engine_impl::log
