#pragma once

// A table-built class whose debug text is written by hand (fields in another
// order than the wire, extra or renamed entries): defines its generic
// visitMembers, fromArgs and toArgs, leaving toString to the family's source.
// Included only by the sources of the message families, after
// impl/MessageCodec.h.

#include "impl/MessageCodec.h"

#define TALMEX_DEFINE_MESSAGE_WITH_OWN_TEXT(Name, MEMBERS, flags)                                        \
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
