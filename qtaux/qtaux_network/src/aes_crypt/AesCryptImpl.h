#pragma once

#include <QByteArray>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace qtaux_network_impl {

// Holds one OpenSSL AES-256-CTR cipher context, re-keyed on every call.
class AesCryptImpl {
public:
    AesCryptImpl();
    ~AesCryptImpl();
    AesCryptImpl(const AesCryptImpl&) = delete;
    AesCryptImpl& operator=(const AesCryptImpl&) = delete;

    // direction: non-zero encrypts, zero decrypts. *output is set only on success.
    void cipherData(const QByteArray& input, const QByteArray& key, QByteArray* output, int direction);
    QByteArray encrypt(const QByteArray& data, const QByteArray& key);
    QByteArray decrypt(const QByteArray& data, const QByteArray& key);
    bool setPaddingEnabled(bool enabled);

    static QByteArray generateKey();
    // Critical record "<message>: <reason> (0x<code>)" of the thread's last OpenSSL error.
    static void printError(const char* message);

private:
    EVP_CIPHER_CTX* m_ctx = nullptr;
};

} // namespace qtaux_network_impl
