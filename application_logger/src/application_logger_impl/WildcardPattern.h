#pragma once

#include <QString>

namespace application_logger_impl {

// Translates a wildcard pattern into a regular-expression pattern: "*" is any
// run of characters, "?" any one character, "[...]" one character of a set
// ("[^...]" of its complement, a "]" right after the opening bracket belongs
// to the set); every other character, and a "[" without its "]", matches
// itself. The result is unanchored.
QString wildcardToRegularExpressionPattern(const QString& wildcard);

} // namespace application_logger_impl
