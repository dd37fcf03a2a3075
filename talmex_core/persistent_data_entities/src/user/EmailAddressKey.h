#pragma once

#include <QString>

// RFC 5321: no mailbox's path holds more than 254 characters.
constexpr qsizetype kMaxEmailAddressLength = 254;

// The mailbox an e-mail address names, as mail delivery sees it: the domain
// in its ASCII form (IDNA, with the mapping of UTS #46: letter case, the
// compatibility forms of NFKC such as fullwidth letters, and ignored
// characters folded), the local part in NFKC and case-folded. Two spellings
// of one mailbox share a key. A domain without an ASCII form (no mail can be
// delivered there) is folded as the local part is. Whatever asks whether an
// address is known compares these keys, never the stored text, which stays
// as it was given. Text longer than kMaxEmailAddressLength names no mailbox:
// its key is the null string, made without reading the text (normalisation
// and IDNA cost the square of a run of combining marks), and equal to no
// other key; every other key is not null, that of an empty address too.
QString emailAddressKey(const QString& emailAddress);
