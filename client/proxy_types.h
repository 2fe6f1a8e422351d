#pragma once
// Proxy_TYPES: the proxy choice of the login and settings windows, kept as
// the item data (Qt::UserRole) of their proxy combo boxes, and its mapping to
// the stored PROXY_TYPE (parameter 8):
//
//   Proxy_TYPES        item   stored PROXY_TYPE
//   0 PROXY_NONE       none      -1
//   1 PROXY_BROWSER    browser    3 (the system's proxy settings)
//   2 PROXY_HTTP       http       0
//   3 PROXY_SOCKS4     socks4     1
//   4 PROXY_SOCKS5     socks5     2
//
// Storing maps any other choice to -1; reading maps -1 and anything outside
// -1 to 3 to no proxy. The stored PROXY is "address:port" (split at the last
// ":"), PROXYUSERPWD "user:password" (split at the first ":").
#include <QMetaType>
#include <QString>
#include <cstdint>
#include <string>

enum Proxy_TYPES { PROXY_NONE = 0, PROXY_BROWSER = 1, PROXY_HTTP = 2, PROXY_SOCKS4 = 3, PROXY_SOCKS5 = 4 };
Q_DECLARE_METATYPE(Proxy_TYPES)

// Registers the type under the name "Proxy_TYPES"; safe to call more than once.
inline void registerProxyTypes() { qRegisterMetaType<Proxy_TYPES>("Proxy_TYPES"); }

// The texts the combo items are built with, in Proxy_TYPES order; each window
// replaces them with its translations.
inline const char* proxyItemName(int choice) {
  static const char* const names[] = {"none", "browser", "http", "socks4", "socks5"};
  return choice >= 0 && choice <= 4 ? names[choice] : "";
}

// The stored PROXY_TYPE of a choice.
inline int proxyTypeToStored(int choice) {
  switch (choice) {
    case PROXY_BROWSER: return 3;
    case PROXY_HTTP: return 0;
    case PROXY_SOCKS4: return 1;
    case PROXY_SOCKS5: return 2;
    default: return -1;
  }
}

// The choice of a stored PROXY_TYPE.
inline Proxy_TYPES proxyTypeFromStored(int64_t stored) {
  switch (stored) {
    case 0: return PROXY_HTTP;
    case 1: return PROXY_SOCKS4;
    case 2: return PROXY_SOCKS5;
    case 3: return PROXY_BROWSER;
    default: return PROXY_NONE;
  }
}

// The choice of a stored PROXY_TYPE text: blanks trimmed, an empty text reads
// as 0 (HTTP), a text that is not an integer as -1 (no proxy).
inline Proxy_TYPES proxyTypeFromStoredText(const std::string& stored) {
  QString text = QString::fromStdString(stored).trimmed();
  if (text.isEmpty()) text = "0";
  bool ok = false;
  const qlonglong value = text.toLongLong(&ok);
  return proxyTypeFromStored(ok ? value : -1);
}

// Whether a choice has address, port, user and password of its own.
inline bool proxyTypeHasFields(int choice) {
  return choice == PROXY_HTTP || choice == PROXY_SOCKS4 || choice == PROXY_SOCKS5;
}

// "address:port" split at the last ":"; false (outputs untouched) without ":".
inline bool splitProxyAddress(const QString& stored, QString& address, QString& port) {
  const int at = stored.lastIndexOf(':');
  if (at < 0) return false;
  address = stored.left(at);
  port = stored.mid(at + 1);
  return true;
}

// "user:password" split at the first ":"; false (outputs untouched) without ":".
inline bool splitProxyAccount(const QString& stored, QString& user, QString& password) {
  const int at = stored.indexOf(':');
  if (at < 0) return false;
  user = stored.left(at);
  password = stored.mid(at + 1);
  return true;
}
