#pragma once

#include <QString>

class TalmexServer;
class User;

// The one password check of every log-in road against the local user table:
// the binary log-in, the web log-in and the Basic credentials of each web
// call. Whatever is to guard all these roads at once (a throttle of failed
// attempts) belongs here.
//
// Binary clients may keep the stored hash and send it in place of the
// password; the web road takes the password only, so that a leaked hash
// opens no browser session.
enum class PasswordForm { PasswordOrStoredHash, PasswordOnly };

// Which form the given text matched, if any.
enum class PasswordMatch { None, Password, StoredHash };

PasswordMatch matchPassword(TalmexServer* server, const User& user, const QString& password, PasswordForm form);
bool isPasswordAccepted(TalmexServer* server, const User& user, const QString& password, PasswordForm form);

// Whether the directory server, not the local user table, judges a password
// given for the user found by the typed name (null: no local user of that
// name): directory log-in is on and the user is unknown locally or comes
// from the directory. Every road that takes a password chooses so.
bool isPasswordForDirectory(TalmexServer* server, const User& user);
