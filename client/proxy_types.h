#pragma once
// Proxy_TYPES: the proxy choice of the login and settings windows, kept as
// the item data of their proxy combo boxes, and its mapping to the stored
// PROXY_TYPE parameter (-1 none, 0 HTTP, 1 SOCKS4, 2 SOCKS5, 3 the system's).
#include <QMetaType>

enum Proxy_TYPES { PROXY_NONE = 0, PROXY_BROWSER = 1, PROXY_HTTP = 2, PROXY_SOCKS4 = 3, PROXY_SOCKS5 = 4 };
Q_DECLARE_METATYPE(Proxy_TYPES)

// The stored PROXY_TYPE of a choice; anything but 0..4 is "no proxy" (-1).
inline int proxyTypeToStored(int choice) {
  switch (choice) {
    case PROXY_BROWSER: return 3;
    case PROXY_HTTP: return 0;
    case PROXY_SOCKS4: return 1;
    case PROXY_SOCKS5: return 2;
    default: return -1;
  }
}

// The choice of a stored PROXY_TYPE; -1 and anything outside -1..3 is "no proxy".
inline Proxy_TYPES proxyTypeFromStored(long long stored) {
  switch (stored) {
    case 0: return PROXY_HTTP;
    case 1: return PROXY_SOCKS4;
    case 2: return PROXY_SOCKS5;
    case 3: return PROXY_BROWSER;
    default: return PROXY_NONE;
  }
}
