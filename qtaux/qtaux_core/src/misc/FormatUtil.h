#pragma once

#include <QString>

// Progress text with two decimals: 1 of 8 gives "12.50%"; a total of 0 gives "00.00%".
QString formatPercent(double part, double total);

// The UTC time in the given Qt date-time format, with English month and day names.
QString formatUtcMillis(qint64 utcMillis, const QString& format);

// 0x0A010203 gives "10.1.2.3".
QString ipV4AddressToString(quint32 address);
