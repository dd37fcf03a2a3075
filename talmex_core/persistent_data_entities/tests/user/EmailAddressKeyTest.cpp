#include "user/EmailAddressKey.h"

#include <gtest/gtest.h>

// Spellings that mail delivery takes to one mailbox share a key: the domain
// by its ASCII form, letter case and compatibility forms folded.
TEST(EmailAddressKeyTest, SpellingsOfOneMailboxShareAKey)
{
    const QString key = emailAddressKey(QString::fromUtf8("victim@b\xc3\xbc" "cher.example"));
    EXPECT_EQ(key, QStringLiteral("victim@xn--bcher-kva.example"));
    for (const char* spelling : {
             "victim@xn--bcher-kva.example",
             "VICTIM@B\xc3\x9c" "CHER.EXAMPLE",
             "victim@XN--BCHER-KVA.example",
             // Fullwidth letters in the local part and in the domain.
             "\xef\xbd\x96\xef\xbd\x89\xef\xbd\x83\xef\xbd\x94\xef\xbd\x89\xef\xbd\x8d@b\xc3\xbc" "cher.example",
             "victim@\xef\xbd\x82\xc3\xbc\xef\xbd\x83\xef\xbd\x88\xef\xbd\x85\xef\xbd\x92.example",
             // u and a combining diaeresis.
             "victim@bu\xcc\x88" "cher.example",
         }) {
        EXPECT_EQ(emailAddressKey(QString::fromUtf8(spelling)), key) << spelling;
    }
    for (const char* other : {"victim@bucher.example", "victim2@b\xc3\xbc" "cher.example", "victim@b\xc3\xbc" "cher.exampl"})
        EXPECT_NE(emailAddressKey(QString::fromUtf8(other)), key) << other;
}

// Text longer than a mailbox can be names none: its key is null (and made
// without reading it), equal to no other; an empty address has a key.
TEST(EmailAddressKeyTest, TextLongerThanAMailboxHasTheNullKey)
{
    const QString longest = QString(kMaxEmailAddressLength - 6, u'a') + QStringLiteral("@x.org");
    EXPECT_EQ(emailAddressKey(longest), longest);
    EXPECT_TRUE(emailAddressKey(u'b' + longest).isNull());
    EXPECT_TRUE(emailAddressKey(QString(100000, QChar(0x0F73)) + QStringLiteral("@x.org")).isNull());
    EXPECT_FALSE(emailAddressKey(QString()).isNull());
    EXPECT_TRUE(emailAddressKey(QString()).isEmpty());
}
