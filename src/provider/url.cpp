/*
 * Splits an address into scheme, userinfo, host, path, query and fragment, or fails with a message
 * naming the rule that was broken. After the scheme, ParseURL cuts the fragment, then the query,
 * the path and the userinfo off the remaining text, so that each search sees only what the earlier
 * cuts left. The small helpers ahead of it judge single characters and percent escapes.
 */
#include "provider/url.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <fmt/format.h>

namespace velisk::provider {

namespace {
bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool ValidEscapes(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    // Two characters must follow the percent sign: "%41" passes, "%4" ends too early and fails.
    if (i + 2 >= s.size()) return false;
    if (!IsHex(s[i + 1]) || !IsHex(s[i + 2])) return false;
    i += 2;
  }
  return true;
}

// strchr also finds the terminating NUL of its list, so a NUL would count as a host character.
// ParseURL turns control characters away before it gets here.
bool HostChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || std::strchr(".-_~%!$&'()*+,;=[]:", c) != nullptr;
}
}  // namespace

std::string URL::WithoutQuery() const {
  std::string out = scheme + "://";
  if (!userinfo.empty()) out += userinfo + "@";
  return out + host + path;
}

base::Result<URL> ParseURL(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return base::Fail("parse url: invalid control character in URL");
    }
  }
  size_t sep = text.find("://");
  if (sep == std::string_view::npos) return base::Fail("parse url: missing protocol scheme");
  std::string_view scheme = text.substr(0, sep);
  if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme[0])) ||
      !std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
      })) {
    return base::Failf("parse url: invalid scheme {:?}", std::string(scheme));
  }
  URL u;
  u.scheme = std::string(scheme);
  std::transform(u.scheme.begin(), u.scheme.end(), u.scheme.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  std::string_view rest = text.substr(sep + 3);
  // The fragment goes first because it may itself hold a "?": "a?b#c?d" gives the query "b" and
  // the fragment "c?d".
  size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    u.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  size_t q = rest.find('?');
  if (q != std::string_view::npos) {
    u.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  if (slash != std::string_view::npos) u.path = std::string(rest.substr(slash));
  // The last "@" divides, so "a@b@host" has the userinfo "a@b" and the host "host".
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    u.userinfo = std::string(authority.substr(0, at));
    authority = authority.substr(at + 1);
  }
  if (!std::all_of(authority.begin(), authority.end(), HostChar)) {
    return base::Failf("parse url: invalid character in host name {:?}", std::string(authority));
  }
  // A port, when given, is digits only (an IPv6 literal keeps its colons).
  size_t close = authority.rfind(']');
  // Only a colon behind the closing bracket starts a port. "[::1]:8080" checks "8080", while
  // "[::1]" has its last colon inside the brackets and skips the check. An empty port, as in
  // "host:", passes.
  size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos && (close == std::string_view::npos || colon > close)) {
    std::string_view port = authority.substr(colon + 1);
    if (!std::all_of(port.begin(), port.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
      return base::Failf("parse url: invalid port {:?} after host", std::string(port));
    }
  }
  u.host = std::string(authority);
  if (!ValidEscapes(u.path) || !ValidEscapes(u.host)) return base::Fail("parse url: invalid URL escape");
  return u;
}

}  // namespace velisk::provider
