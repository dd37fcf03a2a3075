#pragma once

#include <QList>
#include <QString>

#include <concepts>
#include <utility>

class QSize;

// Builds the one debug text form shared by every toString() of the system:
// ClassName[label=value, label=value], or ClassName[Null] for a null object.
class ToStringBuilder {
public:
    // A non-empty baseText (the finished text of a printing base class)
    // becomes an unlabelled first field holding the part between its brackets.
    explicit ToStringBuilder(const QString& className, const QString& baseText = QString());

    void add(const QString& label, const QString& value);
    void add(const QString& label, const QSize& value);
    void add(const QString& label, const char* value);
    void add(const QString& label, bool value);
    // "{1,2,3}", "{}" for an empty list.
    void add(const QString& label, const QList<qint64>& value);

    // Integers print in decimal. Without this an int would silently pick the
    // bool overload.
    template<typename T>
        requires(std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char>)
    void add(const QString& label, T value)
    {
        add(label, QString::number(value));
    }

    QString toString() const;

private:
    QString m_className;
    QList<std::pair<QString, QString>> m_fields;
};
