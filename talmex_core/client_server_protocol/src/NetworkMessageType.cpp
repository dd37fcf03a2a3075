/*
 * Keeps a compile-time table of every message type's number, compressibility and family, generated
 * from the TALMEX_NETWORK_MESSAGE_TYPES list, and answers lookups against it. Rows are kept
 * ascending by number, so typeRow can binary-search them; fromInt, isCompressible and family all
 * go through it. nameLiteral instead uses a switch generated from the same list. Values outside
 * the list fall back to Unknown, compressible, Special, or their decimal text.
 */
#include "NetworkMessageType.h"

#include <QDebug>

#include <algorithm>

namespace client_server_protocol {

namespace {

// Gives the list's compressibility column named values that convert into the row's bool.
enum TypeCompressibility : bool { NotCompressible = false, Compressible = true };

struct TypeRow {
    qint16 value;
    bool compressible;
    NetworkMessageType::Family family;
};

constexpr TypeRow kTypeRows[] = {
#define TALMEX_TYPE_ROW(name, number, compressibility, typeFamily) \
    {qint16(number), compressibility, NetworkMessageType::Family::typeFamily},
    TALMEX_NETWORK_MESSAGE_TYPES(TALMEX_TYPE_ROW)
#undef TALMEX_TYPE_ROW
};

// Fails the build when rows are added or removed without updating the count.
static_assert(std::size(kTypeRows) == 297, "the protocol has 297 message type values");

// The row of a listed value, else nullptr. Rows are ascending by value.
const TypeRow* typeRow(qint16 value)
{
    // lower_bound finds the first row not below the value; a value falling in a gap lands on a
    // later row, and the equality test then rejects it.
    const auto it = std::lower_bound(std::begin(kTypeRows), std::end(kTypeRows), value,
                                     [](const TypeRow& row, qint16 v) { return row.value < v; });
    return it != std::end(kTypeRows) && it->value == value ? it : nullptr;
}

constexpr bool typeRowsAscending()
{
    // Requires a strictly ascending order, so a repeated number also fails the static_assert
    // below; the binary search depends on this.
    for (std::size_t i = 1; i < std::size(kTypeRows); ++i) {
        if (kTypeRows[i - 1].value >= kTypeRows[i].value)
            return false;
    }
    return true;
}
static_assert(typeRowsAscending(), "the type table is kept in ascending order of value");

} // namespace

NetworkMessageType NetworkMessageType::fromInt(int intValue)
{
    // The range check comes before the narrowing cast, so a larger int cannot wrap onto a listed
    // value.
    if (intValue >= -32768 && intValue <= 32767 && typeRow(qint16(intValue)) != nullptr)
        return NetworkMessageType(qint16(intValue));
    qCritical() << "Unexpected value:" << intValue;
    return NetworkMessageType(Unknown);
}

const char* NetworkMessageType::nameLiteral() const
{
    // One case per row: a number listed twice does not compile.
    switch (m_value) {
#define TALMEX_TYPE_NAME_CASE(name, number, compressibility, family) \
    case number:                                                      \
        return #name;
        TALMEX_NETWORK_MESSAGE_TYPES(TALMEX_TYPE_NAME_CASE)
#undef TALMEX_TYPE_NAME_CASE
    }
    // Reached only for a value with no case, that is, one outside the list.
    return nullptr;
}

QString NetworkMessageType::name() const
{
    if (const char* literal = nameLiteral())
        return QString::fromLatin1(literal);
    const QString number = QString::number(m_value);
    qCritical() << "Unexpected m_value:" << number;
    return number;
}

bool NetworkMessageType::isCompressible() const
{
    const TypeRow* row = typeRow(m_value);
    // An unlisted value counts as compressible.
    return row == nullptr || row->compressible;
}

NetworkMessageType::Family NetworkMessageType::family() const
{
    const TypeRow* row = typeRow(m_value);
    return row == nullptr ? Family::Special : row->family;
}

void NetworkMessageType::sortUnique(QList<qint16>* values)
{
    std::sort(values->begin(), values->end());
    values->erase(std::unique(values->begin(), values->end()), values->end());
}

const QList<qint16>& NetworkMessageType::allValues()
{
    // Built once, on first call; sortUnique leaves the list unchanged because the rows are already
    // strictly ascending.
    static const QList<qint16> values = [] {
        QList<qint16> list;
        list.reserve(qsizetype(std::size(kTypeRows)));
        for (const TypeRow& row : kTypeRows)
            list.append(row.value);
        sortUnique(&list);
        return list;
    }();
    return values;
}

} // namespace client_server_protocol
