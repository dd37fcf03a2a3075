#pragma once

#include <QtGlobal>

namespace storage_impl {

// The id counter's key per entity kind (there is no 4).
enum class EntityType : quint8 {
    User = 1,
    Room = 2,
    TextMessage = 3,
    Attachment = 5,
    LocalDataItem = 6,
};

} // namespace storage_impl
