#pragma once
// Who may use the page: only the tab the technician opened from the printed
// address. Another page in the same browser (any other origin, a name that
// someone's DNS points at 127.0.0.1, a frame) must neither read the panel nor
// press its keys; on a live unit a key can reboot it.
//
//   - Host must be 127.0.0.1:PORT, localhost:PORT or [::1]:PORT (403 else,
//     naming the host): a rebound name never reaches the page.
//   - An Origin other than http:// and one of those three is refused (403).
//   - Each run has a random 128-bit token. GET /?token=HEX sets it as the
//     cookie kestrim7_PORT (HttpOnly, SameSite=Strict; named for the port,
//     since cookies ignore ports and two pages may run at once) and sends the
//     browser to /. Every other request needs that cookie or
//     "Authorization: Bearer HEX" (401 else).
//   - A POST without the Bearer header must carry the page's own Origin
//     (403), and every POST's body is application/json (415), so no
//     cross-site form or "simple" request passes.
#include <cstdint>
#include <string>

#include "tools/virtual-unit/http_server.h"

namespace vunit {

// A fresh token: 16 random bytes from the kernel as 32 lower-case hex
// digits; "" with the reason in *error when the kernel gave none.
std::string panel_web_token(std::string* error);

class PageAccess {
public:
    PageAccess(uint16_t port, std::string token);

    // The address to open: http://127.0.0.1:PORT/?token=HEX.
    std::string address() const;
    // True when `request` may go on to the page; otherwise it has been
    // answered here (the refusal, or the redirect that sets the cookie).
    bool admit(const HttpRequest& request, HttpReply& reply) const;

private:
    bool own_host(const std::string& host) const;
    bool own_origin(const std::string& origin) const;
    bool has_cookie(const std::string& cookies) const;
    bool has_bearer(const std::string& authorization) const;

    const uint16_t port_;
    const std::string token_;
    const std::string cookie_name_;
};

}  // namespace vunit
