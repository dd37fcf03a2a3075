#pragma once

#include "serialization/ArgList.h"
#include "talmex_server_control_protocol/NetworkMessage.h"

#include <QDebug>
#include <QString>

namespace talmex_server_control_protocol {

// Writes and reads the values a message lists in its visitMembers.
struct ControlMessageCodec {
    struct Writer {
        ArgList args;
        template <typename T>
        void field(const T& value) { args.append(value); }
    };

    struct Reader {
        const ArgList& args;
        qint64 index = 0;
        bool isOk = true;
        void field(qint32& value) { read(&ArgList::getInt32, &value); }
        void field(qint64& value) { read(&ArgList::getInt64, &value); }
        void field(quint16& value) { read(&ArgList::getUInt16, &value); }
        void field(QString& value) { read(&ArgList::getString, &value); }

        template <typename T>
        void read(bool (ArgList::*getter)(qint64, T*) const, T* value)
        {
            if (isOk)
                isOk = (args.*getter)(index++, value);
        }
    };

    template <typename Message>
    static ArgList toArgs(const Message& message)
    {
        Writer writer;
        Message::visitMembers(message, writer);
        return writer.args;
    }

    // Values after the last one listed are ignored; a missing or mistyped
    // value gives the null message.
    template <typename Message>
    static void fromArgs(Message& message, const ArgList& args)
    {
        Reader reader{args};
        Message::visitMembers(message, reader);
        if (!reader.isOk) {
            // A message that carries a credential never prints its values.
            if constexpr (Message::kArgsHoldSecrets)
                qCritical().noquote() << "Wrong args:" << args.size() << "values";
            else
                qCritical().noquote() << "Wrong args:" << args.toString();
            message = Message();
            return;
        }
        message.m_isNull = false;
    }

    template <typename Message>
    static void markNotNull(Message& message) { message.m_isNull = false; }
};

// The shared part of every control message class: the type, the ArgList
// form from the class's visitMembers list, and the reading of it.
template <typename Derived, typename Base, NetworkMessageType::Value kType>
class ControlMessage : public Base {
public:
    // A class whose values include a credential sets this to true.
    static constexpr bool kArgsHoldSecrets = false;

    ArgList toArgs() const override { return ControlMessageCodec::toArgs(static_cast<const Derived&>(*this)); }

protected:
    ControlMessage() : Base(kType) {}
    void readArgs(const ArgList& args) { ControlMessageCodec::fromArgs(static_cast<Derived&>(*this), args); }
    void markNotNull() { ControlMessageCodec::markNotNull(static_cast<Derived&>(*this)); }
};

} // namespace talmex_server_control_protocol
