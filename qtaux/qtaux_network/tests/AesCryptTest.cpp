/*
 * Tests AesCrypt: each encryption puts a fresh 16-byte vector in front of a ciphertext exactly as
 * long as the message, and decryption strips it again. The tests also check that a wrong key
 * yields wrong bytes with no log record, that wrong sizes yield an empty result with one record,
 * and that generated keys are 32 bytes. Log records are collected through
 * test_support::LogCapture.
 */
#include "aes_crypt/AesCrypt.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

namespace {

// Length of the vector in front of every ciphertext; each size check adds or removes it, e.g.
// "hello, world" (12 bytes) encrypts to 28.
constexpr int kIvSize = 16;

TEST(AesCryptTest, RoundTripsWithVectorInFront)
{
    AesCrypt crypt;
    const QByteArray key = AesCrypt::generateKey();
    // Lengths run from one byte to 70000 zero bytes, and none is padded: 1000 bytes encrypt to
    // 1016, 70000 to 70016.
    for (const QByteArray& message : {QByteArray("x"), QByteArray("hello, world"), QByteArray(1000, 'a'),
                                      QByteArray(70000, '\0')}) {
        const QByteArray encrypted = crypt.encrypt(message, key);
        // ASSERT ends the test here, so a result of the wrong size is never decrypted.
        ASSERT_EQ(encrypted.size(), message.size() + kIvSize);
        // A stream cipher: one byte comes out unchanged once in 256 keys, so
        // only longer messages must differ.
        if (message.size() >= 8)
            EXPECT_NE(encrypted.mid(kIvSize), message);
        const QByteArray decrypted = crypt.decrypt(encrypted, key);
        EXPECT_EQ(decrypted.size(), encrypted.size() - kIvSize);
        EXPECT_EQ(decrypted, message);
        // A fresh object decrypts what another one encrypted.
        EXPECT_EQ(AesCrypt().decrypt(encrypted, key), message);
    }
}

TEST(AesCryptTest, EveryEncryptionHasItsOwnVector)
{
    AesCrypt crypt;
    const QByteArray key = AesCrypt::generateKey();
    const QByteArray message(64, 'm');
    const QByteArray first = crypt.encrypt(message, key);
    const QByteArray second = crypt.encrypt(message, key);
    // Both the vector and the ciphertext must differ, so the same key and message never give the
    // same output twice in a row.
    EXPECT_NE(first.left(kIvSize), second.left(kIvSize));
    EXPECT_NE(first.mid(kIvSize), second.mid(kIvSize));
}

TEST(AesCryptTest, PaddingChangesNoOutputOfTheStreamCipher)
{
    AesCrypt crypt;
    // The message is 17 bytes, not a multiple of 16, yet with padding off it still encrypts to 17
    // + 16 = 33 bytes. Decrypting it with padding back on gives the message back.
    EXPECT_TRUE(crypt.setPaddingEnabled(false));
    const QByteArray key = AesCrypt::generateKey();
    const QByteArray message("17 bytes of data!");
    const QByteArray encrypted = crypt.encrypt(message, key);
    EXPECT_EQ(encrypted.size(), message.size() + kIvSize);
    EXPECT_TRUE(crypt.setPaddingEnabled(true));
    EXPECT_EQ(crypt.decrypt(encrypted, key), message);
}

TEST(AesCryptTest, WrongKeyGivesWrongBytesSilently)
{
    AesCrypt crypt;
    const QByteArray message("secret message");
    const QByteArray encrypted = crypt.encrypt(message, AesCrypt::generateKey());
    // Captures only the decryption: a wrong key must not add any log record.
    test_support::LogCapture log;
    const QByteArray decrypted = crypt.decrypt(encrypted, AesCrypt::generateKey());
    // Same length as the message but other bytes: decrypt cannot tell that the key was wrong.
    EXPECT_EQ(decrypted.size(), message.size());
    EXPECT_NE(decrypted, message);
    EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join(QLatin1Char('\n')).toStdString();
}

TEST(AesCryptTest, RefusesWrongSizes)
{
    struct Case {
        const char* name;
        bool encrypt;
        QByteArray data;
        qsizetype keySize;
        const char* record; // nullptr: empty result without a record
    };
    // Data below 16 bytes, empty data included, is refused with a record; exactly 16 bytes (the
    // vector alone) gives an empty result with no record; any key length other than 32 is refused.
    const Case cases[] = {
        {"encrypt empty", true, QByteArray(), 32, "Insufficient input data"},
        {"decrypt 15 bytes", false, QByteArray(15, 'x'), 32, "Insufficient input data"},
        {"decrypt empty", false, QByteArray(), 32, "Insufficient input data"},
        {"decrypt vector only", false, QByteArray(16, 'x'), 32, nullptr},
        {"encrypt key 31", true, QByteArray("data"), 31, "Invalid crypt key size."},
        {"encrypt key 33", true, QByteArray("data"), 33, "Invalid crypt key size."},
        {"decrypt key 31", false, QByteArray(40, 'x'), 31, "Invalid crypt key size."},
        {"encrypt empty key", true, QByteArray("data"), 0, "Invalid crypt key size."},
    };
    AesCrypt crypt;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::LogCapture log;
        // The key is filled with 'k'; only its length matters to these checks.
        const QByteArray key(c.keySize, 'k');
        const QByteArray result = c.encrypt ? crypt.encrypt(c.data, key) : crypt.decrypt(c.data, key);
        EXPECT_TRUE(result.isEmpty());
        if (c.record)
            EXPECT_EQ(log.messages(), QStringList{QString::fromLatin1(c.record)});
        else
            EXPECT_TRUE(log.messages().isEmpty());
    }
}

TEST(AesCryptTest, GeneratesDistinctFullLengthKeys)
{
    const QByteArray first = AesCrypt::generateKey();
    const QByteArray second = AesCrypt::generateKey();
    // 32 bytes, the only key length the RefusesWrongSizes cases accept.
    EXPECT_EQ(first.size(), 32);
    EXPECT_EQ(second.size(), 32);
    EXPECT_NE(first, second);
}

} // namespace
