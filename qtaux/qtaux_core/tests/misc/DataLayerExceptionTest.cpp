/*
 * Checks that DataLayerException, caught as a std::exception, returns its message from what() as
 * UTF-8, keeps its location, formats both into toString, and that a copy keeps both parts.
 */
#include "misc/DataLayerException.h"

#include <gtest/gtest.h>

TEST(DataLayerExceptionTest, CarriesLocationAndUtf8Message)
{
    const QString message = QString::fromUtf8("constraint failed: \xc3\xa9t\xc3\xa9");
    try {
        throw DataLayerException("SQLiteStatement::exec:37", message);
    } catch (const std::exception& e) {
        // The non-ASCII letters come back intact because what() returns the UTF-8 encoding of the
        // message.
        EXPECT_EQ(QByteArray(e.what()), message.toUtf8());
        const auto* dle = dynamic_cast<const DataLayerException*>(&e);
        ASSERT_NE(dle, nullptr);
        EXPECT_EQ(dle->location(), "SQLiteStatement::exec:37");
        EXPECT_EQ(dle->toString(),
                  QString::fromUtf8("DataLayerException at SQLiteStatement::exec:37 - constraint failed: \xc3\xa9t\xc3\xa9"));
    }
}

TEST(DataLayerExceptionTest, CopiesKeepBothParts)
{
    const DataLayerException original("SQLiteDatabase::exec:74", "no such table: X");
    const DataLayerException copy = original;
    EXPECT_EQ(copy.toString(), "DataLayerException at SQLiteDatabase::exec:74 - no such table: X");
}
