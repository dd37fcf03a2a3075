#pragma once

#include "email_kit/MailMessage.h"

#include <QList>

namespace email_kit_impl {

// The file of unsent mail: the session name followed by ".mail.backup"
// (used as a path, so a bare name lands in the current directory), holding
// one ArgList of the queued messages without their tags.
namespace SmtpBackup {

QString filePath(const QString& sessionName);

// Replaces the file of the session with the queue; nothing for an empty
// queue or an empty session name.
void write(const QString& sessionName, const QList<MailQueueEntry>& queue);

// The messages of the session's file, oldest first, with empty tags; the
// file is removed once read. A file that cannot be read or parsed restores
// nothing and stays.
QList<MailQueueEntry> read(const QString& sessionName);

// The byte form of the file and its parser (false on any layout error).
QByteArray toByteArray(const QList<MailQueueEntry>& queue);
bool fromByteArray(const QByteArray& bytes, QList<MailQueueEntry>* queue);

} // namespace SmtpBackup

} // namespace email_kit_impl
