#pragma once

#include <QByteArray>

#include <memory>

namespace qtaux_network_impl {
class AesCryptImpl;
}

// AES-256-CTR with a fresh random 16-byte initialisation vector in front of
// every ciphertext. Every failure is logged and gives an empty result. One
// object serves one thread at a time.
class AesCrypt {
public:
    AesCrypt();
    ~AesCrypt();
    AesCrypt(const AesCrypt&) = delete;
    AesCrypt& operator=(const AesCrypt&) = delete;

    QByteArray encrypt(const QByteArray& data, const QByteArray& key);
    QByteArray decrypt(const QByteArray& data, const QByteArray& key);
    bool setPaddingEnabled(bool enabled);

    // 32 random bytes; empty on failure.
    static QByteArray generateKey();

private:
    std::unique_ptr<qtaux_network_impl::AesCryptImpl> m_impl;
};
