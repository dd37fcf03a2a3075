#pragma once

#include "prime/HostPort.h"
#include "options/DirectoryFieldMapping.h"
#include "serialization/ArgList.h"
#include "serialization/ArgReader.h"
#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"

#include <QByteArray>
#include <QDebug>
#include <QString>

// The shared byte form, reader and debug text of the server option records.
//
// A record lists its members once, in declaration order, in a static
// visitMembers(self, visitor) template; the visitors below turn that list into
// the positional ArgList, read it back and print it. A record declares
// `friend struct OptionRecordCodec;` so that the codec may set its members, and
// `static constexpr bool kIsEmptyFormNull`, true for the records whose null
// value is written as (and read back from) empty bytes.
//
// visitMembers calls visitor.field(label, member) for plain members and
// visitor.sizeOnly(label, member) for passwords, keys and certificates, which
// print only their length, under the label "<member>.size()".
struct OptionRecordCodec {
    template <typename Record>
    static QByteArray toByteArray(const Record& record)
    {
        if (Record::kIsEmptyFormNull && record.m_isNull)
            return {};
        Writer writer;
        Record::visitMembers(record, writer);
        return writer.args.toByteArray();
    }

    // Reads the members in order; any missing or mistyped value logs the
    // reader's error and gives the null record. Values after the last member
    // are ignored.
    template <typename Record>
    static Record fromByteArray(const QByteArray& bytes)
    {
        if (Record::kIsEmptyFormNull && bytes.isEmpty())
            return Record();
        ArgReader argReader(bytes);
        Record record;
        Reader reader{argReader};
        Record::visitMembers(record, reader);
        if (argReader.hasError()) {
            qCritical().noquote() << argReader.errorText();
            return Record();
        }
        record.m_isNull = false;
        return record;
    }

    template <typename Record>
    static QString toString(const Record& record, const char* fullMethodName)
    {
        ToStringBuilder builder(StringUtil::shortClassNameFromFullMethodName(QString::fromLatin1(fullMethodName)),
                                QString());
        builder.add(QStringLiteral("m_isNull"), record.m_isNull);
        Printer printer{builder};
        Record::visitMembers(record, printer);
        return builder.toString();
    }

private:
    struct Writer {
        ArgList args;
        template <typename T>
        void field(const char*, const T& value) { args.append(value); }
        void field(const char*, const HostPort& value)
        {
            args.append(value.host());
            args.append(value.port());
        }
        void field(const char*, const DirectoryFieldMapping& value) { args.append(value.toByteArray()); }
        template <typename T>
        void sizeOnly(const char* label, const T& value) { field(label, value); }
    };

    struct Reader {
        ArgReader& reader;
        void field(const char*, bool& value) { value = reader.readBool(); }
        void field(const char*, quint16& value) { value = reader.readUInt16(); }
        void field(const char*, qint64& value) { value = reader.readInt64(); }
        void field(const char*, QString& value) { value = reader.readString(); }
        void field(const char*, QByteArray& value) { value = reader.readByteArray(); }
        void field(const char*, HostPort& value)
        {
            const QString host = reader.readString();
            const quint16 port = reader.readUInt16();
            value = HostPort(host, port);
        }
        void field(const char*, DirectoryFieldMapping& value)
        {
            value = DirectoryFieldMapping::fromByteArray(reader.readByteArray());
        }
        template <typename T>
        void sizeOnly(const char* label, T& value) { field(label, value); }
    };

    struct Printer {
        ToStringBuilder& builder;
        void field(const char* label, bool value) { builder.add(QString::fromLatin1(label), value); }
        void field(const char* label, quint16 value) { builder.add(QString::fromLatin1(label), QString::number(value)); }
        void field(const char* label, qint64 value) { builder.add(QString::fromLatin1(label), QString::number(value)); }
        void field(const char* label, const QString& value) { builder.add(QString::fromLatin1(label), value); }
        void field(const char* label, const HostPort& value) { builder.add(QString::fromLatin1(label), value.toString()); }
        void field(const char* label, const DirectoryFieldMapping& value)
        {
            builder.add(QString::fromLatin1(label), value.toString());
        }
                template <typename T>
        void sizeOnly(const char* label, const T& value)
        {
            builder.add(QString::fromLatin1(label) + QStringLiteral(".size()"), QString::number(value.size()));
        }
    };
};
