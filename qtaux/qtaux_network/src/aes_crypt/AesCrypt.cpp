/*
 * Each call is forwarded to the one AesCryptImpl this object creates and owns for its whole life.
 * Key generation needs no object and goes straight to the static of the implementation.
 */
#include "aes_crypt/AesCrypt.h"

#include "aes_crypt/AesCryptImpl.h"

AesCrypt::AesCrypt()
    : m_impl(std::make_unique<qtaux_network_impl::AesCryptImpl>())
{
}

AesCrypt::~AesCrypt() = default;

QByteArray AesCrypt::encrypt(const QByteArray& data, const QByteArray& key)
{
    return m_impl->encrypt(data, key);
}

QByteArray AesCrypt::decrypt(const QByteArray& data, const QByteArray& key)
{
    return m_impl->decrypt(data, key);
}

bool AesCrypt::setPaddingEnabled(bool enabled)
{
    return m_impl->setPaddingEnabled(enabled);
}

QByteArray AesCrypt::generateKey()
{
    return qtaux_network_impl::AesCryptImpl::generateKey();
}
