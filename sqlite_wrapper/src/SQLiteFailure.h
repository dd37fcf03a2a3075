#pragma once

class QString;

namespace sqlite_wrapper_impl {

// Throws DataLayerException with the location "<operation>:<locationNumber>".
[[noreturn]] void throwFailure(const char* operation, int locationNumber, const QString& message);

} // namespace sqlite_wrapper_impl
