/*
 * Wraps one OpenSSL cipher context that is set up for AES-256-CTR when the object is made. Encrypt
 * and decrypt both go through cipherData, which re-keys that context with the caller's key and an
 * IV on every call. Encryption writes a random IV in front of its output, and decryption takes the
 * IV from the front of its input. Each failure is logged through printError or qCritical and
 * leaves the output untouched, so the caller gets an empty array.
 */
#include "aes_crypt/AesCryptImpl.h"

#include "ca_certificates/OpenSslDefaultProvider.h"

#include <QDebug>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>

namespace qtaux_network_impl {

namespace {

const EVP_CIPHER* cipher()
{
    return EVP_aes_256_ctr();
}

} // namespace

AesCryptImpl::AesCryptImpl()
{
    // The provider is loaded before the first context is created.
    loadOpenSslDefaultProvider();
    m_ctx = EVP_CIPHER_CTX_new();
    if (!m_ctx) {
        printError("Failed to create cipher context.");
        return;
    }
    // Only the cipher is set here, with no key or IV, so cipherData can later pass a null cipher
    // and supply just the key and IV.
    if (EVP_CipherInit_ex(m_ctx, cipher(), nullptr, nullptr, nullptr, 0) != 1)
        printError("Failed to init cipher context.");
}

AesCryptImpl::~AesCryptImpl()
{
    if (m_ctx)
        EVP_CIPHER_CTX_free(m_ctx);
}

void AesCryptImpl::printError(const char* message)
{
    const unsigned long code = ERR_peek_last_error();
    // ERR_peek_last_error reads the last error without removing it from the queue. A code of 0
    // means nothing is queued, and the record then shows an empty reason.
    const char* reason = code ? ERR_reason_error_string(code) : nullptr;
    qCritical("%s: %s (0x%08lx)", message, reason ? reason : "", code);
}

void AesCryptImpl::cipherData(const QByteArray& input, const QByteArray& key, QByteArray* output, int direction)
{
    if (!m_ctx) {
        qCritical() << "m_ctx == nullptr";
        return;
    }
    const int ivLength = EVP_CIPHER_get_iv_length(cipher());
    // AES-256 needs exactly a 32-byte key. A shorter or longer key is refused here rather than
    // being read past its end or cut short.
    if (key.size() != EVP_CIPHER_get_key_length(cipher())) {
        qCritical() << "Invalid crypt key size.";
        return;
    }
    const bool encrypting = direction != 0;
    // Empty input is refused in both directions. Decryption needs at least a whole IV, so 16 bytes
    // of input decrypt to an empty result.
    if (input.isEmpty() || (!encrypting && input.size() < ivLength)) {
        qCritical() << "Insufficient input data";
        return;
    }
    // OpenSSL takes int lengths; larger input would be cut short silently.
    if (input.size() > INT_MAX - ivLength - EVP_MAX_BLOCK_LENGTH) {
        qCritical() << "Input data too large";
        return;
    }

    // The buffer has room for the IV, the data and one cipher block of slack. For 100 bytes of
    // input it holds 100 + 16 + EVP_MAX_BLOCK_LENGTH bytes.
    QByteArray buffer(input.size() + ivLength + EVP_MAX_BLOCK_LENGTH, '\0');
    auto* bufferBytes = reinterpret_cast<unsigned char*>(buffer.data());
    const auto* inputBytes = reinterpret_cast<const unsigned char*>(input.constData());
    const unsigned char* iv = nullptr;
    const unsigned char* data = nullptr;
    int dataLength = 0;
    unsigned char* out = nullptr;
    if (encrypting) {
        if (RAND_bytes(bufferBytes, ivLength) != 1) {
            printError("Failed to generate IV");
            return;
        }
        iv = bufferBytes;
        data = inputBytes;
        dataLength = int(input.size());
        out = bufferBytes + ivLength;
    } else {
        iv = inputBytes;
        data = inputBytes + ivLength;
        dataLength = int(input.size()) - ivLength;
        out = bufferBytes;
    }

    // The null cipher keeps the one chosen in the constructor. Passing the key and IV on each call
    // restarts the counter, so one call never depends on an earlier one.
    if (EVP_CipherInit_ex(m_ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()), iv,
                          direction)
        != 1) {
        printError("Failed to init context with key and IV.");
        return;
    }
    int updateLength = 0;
    if (EVP_CipherUpdate(m_ctx, out, &updateLength, data, dataLength) != 1) {
        printError("Failed to process data.");
        return;
    }
    int finalLength = 0;
    if (EVP_CipherFinal_ex(m_ctx, out + updateLength, &finalLength) != 1) {
        printError("Failed to pad data.");
        return;
    }
    // Trims the buffer to the bytes actually written. Encrypting 100 bytes gives 16 + 100 + 0 =
    // 116, because CTR adds nothing in the final step. Decrypting those 116 bytes gives back 100.
    buffer.resize((encrypting ? ivLength : 0) + updateLength + finalLength);
    *output = buffer;
}

QByteArray AesCryptImpl::encrypt(const QByteArray& data, const QByteArray& key)
{
    QByteArray result;
    // 1 selects encryption in cipherData.
    cipherData(data, key, &result, 1);
    return result;
}

QByteArray AesCryptImpl::decrypt(const QByteArray& data, const QByteArray& key)
{
    QByteArray result;
    // 0 selects decryption; the IV is read from the first 16 bytes of data.
    cipherData(data, key, &result, 0);
    return result;
}

bool AesCryptImpl::setPaddingEnabled(bool enabled)
{
    if (!m_ctx) {
        qCritical() << "m_ctx == nullptr";
        return false;
    }
    if (EVP_CIPHER_CTX_set_padding(m_ctx, enabled ? 1 : 0) != 1) {
        printError("Failed to set padding mode.");
        return false;
    }
    return true;
}

QByteArray AesCryptImpl::generateKey()
{
    // The key length comes from the cipher, which gives 32 bytes for AES-256.
    QByteArray key(EVP_CIPHER_get_key_length(cipher()), '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), int(key.size())) != 1) {
        printError("Failed to generate crypt key.");
        return {};
    }
    return key;
}

} // namespace qtaux_network_impl
