#pragma once

#include <md4c.h>

// MD_DIALECT_GITHUB: permissive URL, e-mail and www autolinks, tables,
// strike-through and task lists; everything else off.
inline constexpr unsigned kMarkdownParserFlags = MD_FLAG_PERMISSIVEURLAUTOLINKS | MD_FLAG_PERMISSIVEEMAILAUTOLINKS
    | MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_PERMISSIVEWWWAUTOLINKS | MD_FLAG_TASKLISTS;
static_assert(kMarkdownParserFlags == 0x0F0C);
