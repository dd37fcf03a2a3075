#pragma once

#include <QString>

// The mailbox an e-mail address names, as mail delivery sees it: the domain
// in its ASCII form (IDNA, with the mapping of UTS #46: letter case, the
// compatibility forms of NFKC such as fullwidth letters, and ignored
// characters folded), the local part in NFKC and case-folded. Two spellings
// of one mailbox share a key. A domain without an ASCII form (no mail can be
// delivered there) is folded as the local part is. Whatever asks whether an
// address is known compares these keys, never the stored text, which stays
// as it was given.
QString emailAddressKey(const QString& emailAddress);
