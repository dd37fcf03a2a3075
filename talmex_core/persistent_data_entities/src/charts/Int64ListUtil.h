#pragma once

#include <QList>
#include <QString>

// The numbers written in the base and joined by "," without blanks; empty for
// an empty list. Writes the id lists of SQL IN clauses.
QString joinInt64List(const QList<qint64>& values, int base);
