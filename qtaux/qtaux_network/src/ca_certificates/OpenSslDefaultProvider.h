#pragma once

// Loads OpenSSL's "default" provider once per process; safe from any thread.
void loadOpenSslDefaultProvider();
