/*
 * Decides, for each request, whether it reaches the page's handler, and makes the token that
 * decision rests on. The token is drawn once by panel_web_token and given to PageAccess, which
 * puts it in the printed address and compares it with what clients send back. A browser's first
 * visit trades the token in the query for a cookie, and later requests show that cookie or a
 * Bearer header. PageAccess changes nothing after construction, so admit can run on several
 * connection threads at once.
 */
#include "tools/virtual-unit/panel_web_access.h"

#include <boost/algorithm/string.hpp>

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace vunit {

namespace {

constexpr size_t kTokenBytes = 16;

std::string trimmed(const std::string& text)
{
    return boost::algorithm::trim_copy_if(text, boost::algorithm::is_any_of(" \t"));
}

// Equal without an early return, so the time taken tells nothing of how much
// of a guess was right. The length is no secret.
bool same_token(const std::string& given, const std::string& token)
{
    if (given.size() != token.size()) return false;
    unsigned char differ = 0;
    // XOR leaves a bit set wherever two bytes differ and OR keeps it, so differ ends at zero only
    // if all bytes matched: 'a' (0x61) against 'b' (0x62) leaves 0x03.
    for (size_t i = 0; i < token.size(); ++i)
        differ |= static_cast<unsigned char>(given[i] ^ token[i]);
    return differ == 0;
}

// A value sent by a client, as a refusal quotes it: printable and short.
std::string quoted(const std::string& value)
{
    std::string out = "\"";
    for (size_t i = 0; i < value.size() && i < 120; ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        out += (c >= 0x20 && c < 0x7F && c != '"') ? static_cast<char>(c) : '?';
    }
    return out + "\"";
}

}  // namespace

std::string panel_web_token(std::string* error)
{
    unsigned char bytes[kTokenBytes];
    size_t got = 0;
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop
    // continues from the bytes already filled.
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *error = std::string("getrandom: ") + std::strerror(errno);
            return "";
        }
        got += static_cast<size_t>(n);
    }
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char b : bytes) {
        // High half first, so the byte 0x3A becomes "3a" and 16 bytes give 32 digits.
        hex += digits[b >> 4];
        hex += digits[b & 0xF];
    }
    return hex;
}

PageAccess::PageAccess(uint16_t port, std::string token)
    : port_(port), token_(std::move(token)), cookie_name_("kestrim7_" + std::to_string(port))
{
}

std::string PageAccess::address() const
{
    return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_;
}

bool PageAccess::own_host(const std::string& host) const
{
    using boost::algorithm::iequals;
    const std::string port = ":" + std::to_string(port_);
    return iequals(host, "127.0.0.1" + port) || iequals(host, "localhost" + port) || iequals(host, "[::1]" + port);
}

bool PageAccess::own_origin(const std::string& origin) const
{
    const std::string scheme = "http://";
    // An Origin of "null" lacks the scheme and fails here; so does an empty one, which admit
    // relies on for POST.
    return boost::algorithm::istarts_with(origin, scheme) && own_host(origin.substr(scheme.size()));
}

bool PageAccess::has_cookie(const std::string& cookies) const
{
    size_t pos = 0;
    while (pos < cookies.size()) {
        size_t end = cookies.find(';', pos);
        if (end == std::string::npos) end = cookies.size();
        const std::string pair = trimmed(cookies.substr(pos, end - pos));
        const size_t eq = pair.find('=');
        // A pair of the right name with another value doesn't end the search; a later pair may
        // still match.
        if (eq != std::string::npos && pair.substr(0, eq) == cookie_name_ && same_token(pair.substr(eq + 1), token_))
            return true;
        pos = end + 1;
    }
    return false;
}

bool PageAccess::has_bearer(const std::string& authorization) const
{
    const std::string scheme = "bearer ";
    return boost::algorithm::istarts_with(authorization, scheme) &&
           same_token(trimmed(authorization.substr(scheme.size())), token_);
}

// On false the reply has already been sent, so the caller must not answer again.
bool PageAccess::admit(const HttpRequest& request, HttpReply& reply) const
{
    const std::string host = request.header("host");
    if (!own_host(host)) {
        reply.send(403, "text/plain", "host " + quoted(host) + " refused: this page answers as 127.0.0.1:" +
                                          std::to_string(port_) + " only\n");
        return false;
    }
    const std::string origin = request.header("origin");
    // A missing Origin passes here, since browsers leave it out of ordinary navigation; the POST
    // check below is stricter.
    if (!origin.empty() && !own_origin(origin)) {
        reply.send(403, "text/plain", "origin " + quoted(origin) + " refused: only the page itself may use it\n");
        return false;
    }
    const std::string given = http_query_value(request.query, "token");
    // This comes before the cookie check because a first visit has no cookie yet.
    if (request.method == "GET" && request.path == "/" && !given.empty()) {
        if (!same_token(given, token_)) {
            reply.send(401, "text/plain", "this is not the token of this run: open the address it printed last\n");
            return false;
        }
        // The redirect also takes the token out of the address shown by the browser.
        reply.send(303, "", "",
                   {"Location: /", "Set-Cookie: " + cookie_name_ + "=" + token_ + "; HttpOnly; SameSite=Strict; Path=/"});
        return false;
    }
    const bool bearer = has_bearer(request.header("authorization"));
    if (!bearer && !has_cookie(request.header("cookie"))) {
        reply.send(401, "text/plain",
                   "open the address kestrim7-panel-web printed (panel page: http://127.0.0.1:" + std::to_string(port_) +
                       "/?token=...)\n",
                   {"WWW-Authenticate: Bearer"});
        return false;
    }
    if (request.method == "POST") {
        if (!bearer && !own_origin(origin)) {
            reply.send(403, "text/plain", "a POST needs the page's own Origin or the token as a Bearer header\n");
            return false;
        }
        const std::string type = request.header("content-type");
        // Parameters are cut off first, so "application/json; charset=utf-8" passes; without a ';'
        // find gives npos and substr keeps the whole value.
        if (!boost::algorithm::iequals(trimmed(type.substr(0, type.find(';'))), "application/json")) {
            reply.send(415, "text/plain", "inputs are application/json\n");
            return false;
        }
    }
    return true;
}

}  // namespace vunit
