#include "ca_certificates/OpenSslDefaultProvider.h"

#include <openssl/provider.h>

namespace {

// Keeps the provider for the whole run. OpenSSL is initialised by the load
// itself, so this object is destroyed before OpenSSL's own clean-up at exit.
class DefaultProvider {
public:
    DefaultProvider()
        : m_provider(OSSL_PROVIDER_load(nullptr, "default"))
    {
    }
    ~DefaultProvider()
    {
        if (m_provider)
            OSSL_PROVIDER_unload(m_provider);
    }
    DefaultProvider(const DefaultProvider&) = delete;
    DefaultProvider& operator=(const DefaultProvider&) = delete;

private:
    OSSL_PROVIDER* m_provider;
};

} // namespace

void loadOpenSslDefaultProvider()
{
    // A function-local static: loaded once, thread-safe.
    static const DefaultProvider provider;
}
