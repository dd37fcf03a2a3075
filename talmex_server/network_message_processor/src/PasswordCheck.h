#pragma once

#include <QString>

class TalmexServer;
class User;

// The one password check of every log-in road against the local user table:
// the binary log-in, the web log-in and the Basic credentials of each web
// call. Clients send either the password or its stored hash. Whatever is to
// guard all these roads at once (a throttle of failed attempts) belongs here.
bool isPasswordAccepted(TalmexServer* server, const User& user, const QString& password);
