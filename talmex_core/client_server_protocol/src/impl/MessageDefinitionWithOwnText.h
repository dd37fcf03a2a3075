/*
 * Defines a macro that emits three pieces of one table-built message class: the member visitor,
 * the reader from an argument list and the writer back to one. toString is left to the family's
 * own source. The reader and writer both go through MessageCodec with the same flags. visitMembers
 * expands the MEMBERS table with TALMEX_MSG_VISIT, so one visit is written for each listed member.
 */
#pragma once

// For a table-built class whose debug text cannot be said by labels (entries
// named after map keys, ids printed in brackets, a ".count()" entry): defines
// everything TALMEX_DEFINE_MESSAGE does except toString, which the family's
// source then writes by hand.

#include "impl/MessageCodec.h"

#define TALMEX_DEFINE_MESSAGE_WITHOUT_TEXT(Name, MEMBERS, flags)                                         \
    template <typename Self, typename Visitor>                                                           \
    void Name::visitMembers([[maybe_unused]] Self& self, [[maybe_unused]] Visitor& visitor)              \
    {                                                                                                    \
        MEMBERS(TALMEX_MSG_VISIT)                                                                        \
    }                                                                                                    \
    Name Name::fromArgs(const ArgList& args)                                                             \
    {                                                                                                    \
        ::client_server_protocol::ReadFailure failure;                                                   \
        Name message = ::client_server_protocol::MessageCodec::read<Name>(args, (flags), &failure);      \
        if (failure.typeName != nullptr) {                                                               \
            if ((flags) & ::client_server_protocol::LogReaderError)                                      \
                qCritical().noquote() << failure.readerText();                                           \
            else                                                                                         \
                qCritical() << "Wrong args:" << args.toString();                                         \
        }                                                                                                \
        return message;                                                                                  \
    }                                                                                                    \
    ArgList Name::toArgs() const { return ::client_server_protocol::MessageCodec::toArgs(*this, (flags)); }
