/*
 * Out-of-line constructor and destructor for the abstract Storage QObject base.
 */
#include "storage_api/Storage.h"

Storage::Storage(QObject* parent)
    : QObject(parent)
{
}

Storage::~Storage() = default;
