#pragma once

#include <QString>

// One frame of a stack walk.
struct StackFrame {
    quint64 m_address = 0;
    QString m_symbolName;
    QString m_moduleName;
    QString m_fileName;
    int m_lineNumber = 0;

    QString toString() const;
};
