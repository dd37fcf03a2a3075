#pragma once

#include <QString>

class QHostAddress;

// The key under which every per-address count of the server (connections
// that have not logged in, failed log-ins, self-registration checks, HTTP
// connections, records about peers) counts a peer, so that no client escapes
// a cap by changing its address within what it holds:
// - an IPv4 address, also one mapped into IPv6 (how a dual-stack socket sees
//   an IPv4 peer), is itself: "192.0.2.1";
// - a global, unique-local or other IPv6 address counts as its /64 network,
//   the least one client is handed, 2^64 addresses: "2001:db8:1:2::/64";
// - a loopback or link-local IPv6 address is itself: each stands for one
//   machine;
// - a null address is empty.
QString peerAddressKey(const QHostAddress& address);

// The range a peer address counts in where many addresses of one site or
// provider's customer are to count together: "192.0.2.0/24" for an IPv4
// address (also one mapped into IPv6), "2001:db8:1::/48" for a global or
// unique-local IPv6 one; a loopback or link-local IPv6 address is itself; a
// null one is empty.
QString peerRangeKey(const QHostAddress& address);
